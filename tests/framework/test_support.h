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
    for (int32_t i = 0; i < 2 * frames; ++i) f[i] *= 2.0f;
    return 0;
  }
  int editorConnectedCalls = 0;
  std::vector<int32_t> pushed;
  void EditorConnected() override { ++editorConnectedCalls; }
  void ParameterToEditor(int32_t index, float) override { pushed.push_back(index); }
};

// An editor form that records what is done to it.
class TFakeForm : public TEditorForm {
 public:
  static inline int created = 0;
  static inline int destroyed = 0;
  TFakeForm() { ++created; }
  ~TFakeForm() override { ++destroyed; }
  int32_t ClientWidth() const override { return 828; }
  int32_t ClientHeight() const override { return 423; }
  void SetVisible(bool v) override { visible = v; }
  void SetEnabled(bool e) override { enabled = e; }
  void SetParentWindow(void* p) override { parent = p; }
  void SetTopLeft(int32_t t, int32_t l) override {
    top = t;
    left = l;
  }
  void* WindowHandle() const override { return const_cast<TFakeForm*>(this); }
  int32_t ControlCount() const override { return 3; }
  void InvalidateControl(int32_t index) override { invalidated.push_back(index); }

  bool visible = true, enabled = true;
  void* parent = nullptr;
  int32_t top = -1, left = -1;
  std::vector<int32_t> invalidated;
};

inline TEditorForm* MakeFakeForm() { return new TFakeForm(); }

}  // namespace tw::test
