#pragma once

#include <cstdint>

#include "framework/editor_form.h"

namespace tw {

class tThrongwell;

// The effect registers its editor without knowing the form's class: the
// editor's unit, when it is linked in, hands its factory over here while the
// library loads. Without one the effect has no editor (0 x 0, no window).
void SetThrongwellEditorFactory(EditorFactory factory) noexcept;
TEditorForm* MakeThrongwellEditor();

// What the ensemble needs of its editor window: a slot for the effect, one
// setter per control that shows a value without reporting it back as a user
// change, and the controls' current values. The editor form implements it.
class tThrongwellEditor {
 public:
  virtual ~tThrongwellEditor() = default;

  virtual void SetEffect(tThrongwell* effect) = 0;

  virtual void ShowClones(float v) = 0;
  virtual void ShowTiming(float v) = 0;
  virtual void ShowVibratoDepth(float v) = 0;
  virtual void ShowVibratoRate(float v) = 0;
  virtual void ShowVibratoRandom(bool on) = 0;
  virtual void ShowSplit(int32_t mode) = 0;
  virtual void ShowBassFormants(float v) = 0;
  virtual void ShowBassLevel(float v) = 0;
  virtual void ShowAltoFormants(float v) = 0;
  virtual void ShowAltoLevel(float v) = 0;
  virtual void ShowSection(int32_t section) = 0;
  virtual void ShowFocus(float v) = 0;
  virtual void ShowBalance(float v) = 0;
  virtual void ShowMix(float v) = 0;
  virtual void ShowDryDelay(float v) = 0;
  virtual void ShowDynamicsDepth(float v) = 0;
  virtual void ShowDynamicsRate(float v) = 0;
  virtual void ShowDynamicsRandom(bool on) = 0;
  virtual void ShowUnisonFormants(float v) = 0;
  virtual void ShowUnisonLevel(float v) = 0;
  virtual void ShowGain(float v) = 0;

  // The control values the user has set. Knob[i] is the float of the knob for
  // parameter i (entries 4, 5, 10 and 17 are unused: see the typed fields).
  struct ControlValues {
    float Knob[21] = {};
    bool VibratoRandom = false;
    bool DynamicsRandom = false;
    int32_t Split = 0;
    int32_t Section = 0;
  };
  virtual ControlValues Values() const = 0;
};

}  // namespace tw
