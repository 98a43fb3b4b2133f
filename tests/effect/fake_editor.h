/*
 * Stands in for the effect's window in tests, with no real window behind it. Each Show call passes
 * through the same three steps: the value goes into Controls, a name is appended to ShownNames,
 * and the attached effect is told to read the editor. That last step runs inside the Show call, so
 * the effect is re-entered before its own call returns.
 */
#pragma once

#include <string>
#include <vector>

#include "effect/throngwell.h"
#include "effect/throngwell_editor.h"
#include "framework/editor_form.h"

namespace tw::test {

// An editor that records what the effect shows on it and, like the real
// form, reports every shown value back as a change; the effect must ignore
// those echoes.
class TFakeThrongwellEditor : public TEditorForm, public tThrongwellEditor {
 public:
  // TEditorForm
  int32_t ClientWidth() const override { return 828; }
  int32_t ClientHeight() const override { return 423; }
  void SetVisible(bool) override {}
  void SetEnabled(bool) override {}
  void SetParentWindow(void*) override {}
  void SetTopLeft(int32_t, int32_t) override {}
  void* WindowHandle() const override { return nullptr; }
  int32_t ControlCount() const override { return 0; }
  void InvalidateControl(int32_t) override {}

  // tThrongwellEditor
  void SetEffect(tThrongwell* e) override { Effect = e; }
  void ShowClones(float v) override { Float("Clones", kClones, v); }
  void ShowTiming(float v) override { Float("Timing", kTiming, v); }
  void ShowVibratoDepth(float v) override { Float("VibratoDepth", kVibratoDepth, v); }
  void ShowVibratoRate(float v) override { Float("VibratoRate", kVibratoRate, v); }
  void ShowVibratoRandom(bool on) override {
    Controls.VibratoRandom = on;
    Shown("VibratoRandom");
  }
  void ShowSplit(int32_t mode) override {
    // Kept as the integer mode it was given, outside Knob, which holds the float values.
    Controls.Split = mode;
    Shown("Split");
  }
  void ShowBassFormants(float v) override { Float("BassFormants", kBassFormants, v); }
  void ShowBassLevel(float v) override { Float("BassLevel", kBassLevel, v); }
  void ShowAltoFormants(float v) override { Float("AltoFormants", kAltoFormants, v); }
  void ShowAltoLevel(float v) override { Float("AltoLevel", kAltoLevel, v); }
  void ShowSection(int32_t s) override {
    Controls.Section = s;
    Shown("Section");
  }
  void ShowFocus(float v) override { Float("Focus", kFocus, v); }
  void ShowBalance(float v) override { Float("Balance", kBalance, v); }
  void ShowMix(float v) override { Float("Mix", kMix, v); }
  void ShowDryDelay(float v) override { Float("DryDelay", kDryDelay, v); }
  void ShowDynamicsDepth(float v) override { Float("DynamicsDepth", kDynamicsDepth, v); }
  void ShowDynamicsRate(float v) override { Float("DynamicsRate", kDynamicsRate, v); }
  void ShowDynamicsRandom(bool on) override {
    Controls.DynamicsRandom = on;
    Shown("DynamicsRandom");
  }
  void ShowUnisonFormants(float v) override { Float("UnisonFormants", kUnisonFormants, v); }
  void ShowUnisonLevel(float v) override { Float("UnisonLevel", kUnisonLevel, v); }
  void ShowGain(float v) override { Float("Gain", kGain, v); }
  // Returned by value, so a caller's copy stays as it was when later Show calls change Controls.
  ControlValues Values() const override { return Controls; }

  // Not owned; while it is null, values and names are still recorded but nothing is notified.
  tThrongwell* Effect = nullptr;
  ControlValues Controls;
  // In call order, repeats included; nothing here empties it, so entries accumulate until a test
  // clears them.
  std::vector<std::string> ShownNames;

 private:
  void Float(const char* name, int32_t index, float v) {
    // Stored before the notification, so Values() called from within it already has the new value:
    // ShowMix(0.4f) sets Knob[kMix] to 0.4, then records "Mix".
    Controls.Knob[index] = v;
    Shown(name);
  }
  void Shown(const char* name) {
    ShownNames.push_back(name);
    if (Effect) Effect->ReadEditor();  // the form's change notification
  }
};

}  // namespace tw::test
