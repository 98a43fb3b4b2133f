/*
 * Test doubles for the effect base class and its editor form. Both override virtual hooks and
 * record the calls in public fields, which tests read directly after driving the effect.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/editor_form.h"
#include "common/wave_record.h"
#include "framework/plugin_base.h"

namespace tw::test {

// The smallest effect: the base class with a transform that doubles.
class TBareEffect : public TDelphiDirectXPluginBase {
 public:
  int32_t TransformInPlace(void* buffer, int32_t frames) override {
    auto* f = static_cast<float*>(buffer);
    // Assumes interleaved stereo floats: 3 frames touch 6 samples, and a count of zero or less
    // touches none.
    for (int32_t i = 0; i < 2 * frames; ++i) f[i] *= 2.0f;
    return 0;
  }
  int EditorConnectedCalls = 0;
  std::vector<int32_t> Pushed;
  void EditorConnected() override { ++EditorConnectedCalls; }
  // Keeps the indices in call order and drops the value.
  void ParameterToEditor(int32_t index, float) override { Pushed.push_back(index); }
};

// An editor form that records what is done to it.
class TFakeForm : public TEditorForm {
 public:
  // Shared by every form in the process and not reset here, so compare differences rather than
  // totals.
  static inline int created = 0;
  static inline int destroyed = 0;
  TFakeForm() { ++created; }
  ~TFakeForm() override { ++destroyed; }
  int32_t ClientWidth() const override { return 828; }
  int32_t ClientHeight() const override { return 423; }
  void SetVisible(bool v) override { Visible = v; }
  void SetEnabled(bool e) override { Enabled = e; }
  void SetParentWindow(void* p) override { Parent = p; }
  void SetTopLeft(int32_t t, int32_t l) override {
    Top = t;
    Left = l;
  }
  // The object's own address serves as a non-null handle, distinct for each live form.
  void* WindowHandle() const override { return const_cast<TFakeForm*>(this); }
  int32_t ControlCount() const override { return 3; }
  void InvalidateControl(int32_t index) override { Invalidated.push_back(index); }

  bool Visible = true, Enabled = true;
  void* Parent = nullptr;
  // Starts at -1 so that a move to 0, 0 is noticeable.
  int32_t Top = -1, Left = -1;
  std::vector<int32_t> Invalidated;
};

// The caller receives ownership of a heap object.
inline TEditorForm* MakeFakeForm() { return new TFakeForm(); }

}  // namespace tw::test
