#pragma once

#include <array>
#include <bit>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "editor/throngwell_edit_form.h"
#include "effect/throngwell_editor.h"
#include "framework/editor_form.h"
#include "platform/native/native_window.h"
#include "throngwell/parameters.h"

namespace tw {

// The editor as the exports and the effect see it: owns the form and its
// native window, and carries what other threads send to the form over to the
// form's GUI thread.
//
// Host calls may arrive on any thread. A parameter push from a thread other
// than the GUI thread only records the value and marks it in a dirty mask
// (pushes of one parameter coalesce), then wakes the GUI thread; posting
// never waits, because the effect holds its set-up lock while it pushes and
// the form's ReadEditor takes that lock on the GUI thread. The GUI thread
// drains the mask in the effect's push order with the form's read-back
// switched off, so that showing a queued value never writes the effect's
// other values back. Focus requests travel the same way. On the GUI thread
// itself everything happens at once.
//
// The GUI thread is the native window's (the host's message loop on
// Windows, the window's own event thread on X11); without a window it is the
// thread that made the editor, which drains the queue with RunPendingJobs.
class tThrongwellEditorLink final : public TEditorForm, public tThrongwellEditor, public TNativeClient {
 public:
  // The form takes its fonts from the screen's resolution, which the
  // platform reports; a positive pixelsPerInch is used instead (a picture
  // that must not depend on the display it was made on).
  explicit tThrongwellEditorLink(int32_t pixelsPerInch = 0);
  ~tThrongwellEditorLink() override;

  // TEditorForm: what the exports do with the window.
  int32_t ClientWidth() const override;
  int32_t ClientHeight() const override;
  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  void SetParentWindow(void* parentWindow) override;
  void SetTopLeft(int32_t top, int32_t left) override;
  void* WindowHandle() const override;
  int32_t ControlCount() const override;
  void InvalidateControl(int32_t index) override;

  // tThrongwellEditor: what the effect does with the form.
  void SetEffect(tThrongwell* effect) override;
  void ShowClones(float v) override { PushFloat(0, v); }
  void ShowTiming(float v) override { PushFloat(1, v); }
  void ShowVibratoDepth(float v) override { PushFloat(2, v); }
  void ShowVibratoRate(float v) override { PushFloat(3, v); }
  void ShowVibratoRandom(bool on) override { Push(4, on ? 1u : 0u); }
  void ShowSplit(int32_t mode) override { Push(5, static_cast<uint32_t>(mode)); }
  void ShowBassFormants(float v) override { PushFloat(6, v); }
  void ShowBassLevel(float v) override { PushFloat(7, v); }
  void ShowAltoFormants(float v) override { PushFloat(8, v); }
  void ShowAltoLevel(float v) override { PushFloat(9, v); }
  void ShowSection(int32_t section) override { Push(10, static_cast<uint32_t>(section)); }
  void ShowFocus(float v) override { PushFloat(11, v); }
  void ShowBalance(float v) override { PushFloat(12, v); }
  void ShowMix(float v) override { PushFloat(13, v); }
  void ShowDryDelay(float v) override { PushFloat(14, v); }
  void ShowDynamicsDepth(float v) override { PushFloat(15, v); }
  void ShowDynamicsRate(float v) override { PushFloat(16, v); }
  void ShowDynamicsRandom(bool on) override { Push(17, on ? 1u : 0u); }
  void ShowUnisonFormants(float v) override { PushFloat(18, v); }
  void ShowUnisonLevel(float v) override { PushFloat(19, v); }
  void ShowGain(float v) override { PushFloat(20, v); }
  ControlValues Values() const override;

  // TNativeClient, and the headless GUI thread's pump.
  TWinControl& NativeRoot() override { return *form_; }
  void RunPendingJobs() override;
  void SetNativeScale(int32_t scale) override;
  int32_t NextTimeoutMs() override;

  // The form, for the GUI thread (and tests).
  tThrongwellEditForm& Form() noexcept { return *form_; }
  bool HasPendingJobs() const noexcept;
  bool OnGuiThread() const noexcept;

 private:
  // A pushed value travels as 32 bits: a float's bits, a mode or section as
  // it came, a switch as 0 or 1.
  void PushFloat(int32_t index, float v) { Push(index, std::bit_cast<uint32_t>(v)); }
  void Push(int32_t index, uint32_t bits);
  void Apply(int32_t index, uint32_t bits);
  void Wake() noexcept;
  // The form's control values as they are; one value in the form in which
  // pushes travel, and back.
  ControlValues FormValues() const;
  static uint32_t Bits(const ControlValues& values, int32_t index) noexcept;
  static void SetBits(ControlValues& values, int32_t index, uint32_t bits) noexcept;

  std::unique_ptr<tThrongwellEditForm> form_;
  std::unique_ptr<TNativeWindow> window_;
  std::thread::id creator_;
  std::atomic<tThrongwell*> effect_{nullptr};

  // Values pushed from other threads; a set bit in dirty_ marks one waiting.
  std::array<std::atomic<uint32_t>, throngwell::kBoundaryParameterCount> pending_{};
  mutable std::atomic<uint32_t> dirty_{0};  // Values drops a push the user overrode
  // Per value, what the form's control showed when it and the effect last
  // agreed (GUI thread only): the last value shown from the effect, or the
  // last one the effect read from the form. A control value that differs
  // from it was changed by the user since.
  mutable std::array<uint32_t, throngwell::kBoundaryParameterCount> agreed_{};
  std::atomic<bool> focusPending_{false};
  std::atomic<int32_t> enabledPending_{-1};  // -1 none, else 0 or 1
};

}  // namespace tw
