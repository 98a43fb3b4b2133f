#include "editor/editor_link.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "effect/throngwell.h"
#include "platform/fpu.h"
#include "platform/gui/screen.h"

namespace tw {
namespace {

// How a pushed value reaches the form: each parameter's Show setter, given
// the bits the effect pushed as what the setter takes (a float as itself, a
// switch as on or off, the split mode and the section as their numbers).
using TShow = void (*)(tThrongwellEditForm& form, uint32_t bits);
template <void (tThrongwellEditForm::*Show)(float)>
void ShowFloat(tThrongwellEditForm& form, uint32_t bits) {
  (form.*Show)(std::bit_cast<float>(bits));
}
template <void (tThrongwellEditForm::*Show)(bool)>
void ShowSwitch(tThrongwellEditForm& form, uint32_t bits) {
  (form.*Show)(bits != 0);
}
template <void (tThrongwellEditForm::*Show)(int32_t)>
void ShowNumber(tThrongwellEditForm& form, uint32_t bits) {
  (form.*Show)(static_cast<int32_t>(bits));
}
using F = tThrongwellEditForm;
constexpr TShow kShows[] = {
    ShowFloat<&F::ShowClones>,           // 0
    ShowFloat<&F::ShowTiming>,           // 1
    ShowFloat<&F::ShowVibratoDepth>,     // 2
    ShowFloat<&F::ShowVibratoRate>,      // 3
    ShowSwitch<&F::ShowVibratoRandom>,   // 4
    ShowNumber<&F::ShowSplit>,           // 5
    ShowFloat<&F::ShowBassFormants>,     // 6
    ShowFloat<&F::ShowBassLevel>,        // 7
    ShowFloat<&F::ShowAltoFormants>,     // 8
    ShowFloat<&F::ShowAltoLevel>,        // 9
    ShowNumber<&F::ShowSection>,         // 10
    ShowFloat<&F::ShowFocus>,            // 11
    ShowFloat<&F::ShowBalance>,          // 12
    ShowFloat<&F::ShowMix>,              // 13
    ShowFloat<&F::ShowDryDelay>,         // 14
    ShowFloat<&F::ShowDynamicsDepth>,    // 15
    ShowFloat<&F::ShowDynamicsRate>,     // 16
    ShowSwitch<&F::ShowDynamicsRandom>,  // 17
    ShowFloat<&F::ShowUnisonFormants>,   // 18
    ShowFloat<&F::ShowUnisonLevel>,      // 19
    ShowFloat<&F::ShowGain>,             // 20
};
static_assert(std::size(kShows) == kThrongwellParamCount, "one Show setter per parameter of the boundary");

// The form decides its fonts by the screen's resolution when it is made.
void TakeScreenResolution(int32_t pixelsPerInch) {
  const int32_t ppi = pixelsPerInch > 0 ? pixelsPerInch : NativeScreenPixelsPerInch();
  if (ppi > 0) Screen().SetPixelsPerInch(ppi);
}

}  // namespace

tThrongwellEditorLink::tThrongwellEditorLink(int32_t pixelsPerInch) : creator_(std::this_thread::get_id()) {
  MaskFloatingPointExceptions();
  TakeScreenResolution(pixelsPerInch);
  form_ = std::make_unique<tThrongwellEditForm>();
  // A screen of high resolution shows the editor at twice the scale (the
  // window it is shown in decides again when it is made).
  if (pixelsPerInch <= 0) form_->SetScale(ScaleForPixelsPerInch(Screen().PixelsPerInch()));
  for (auto& p : pending_) p.store(0, std::memory_order_relaxed);
  const ControlValues initial = FormValues();
  for (int32_t i = 0; i < kThrongwellParamCount; ++i) agreed_[static_cast<size_t>(i)] = Bits(initial, i);
}

tThrongwellEditorLink::~tThrongwellEditorLink() {
  MaskFloatingPointExceptions();
  // The window first: on X11 this stops and joins the thread that paints the
  // form, so nothing touches the form while it goes.
  window_.reset();
  form_.reset();
}

bool tThrongwellEditorLink::OnGuiThread() const noexcept {
  return window_ ? window_->OnGuiThread() : std::this_thread::get_id() == creator_;
}

void tThrongwellEditorLink::Wake() noexcept {
  if (window_) window_->Wake();
}

// The window's size in the screen's pixels.
int32_t tThrongwellEditorLink::ClientWidth() const { return form_->ClientWidth() * form_->Scale(); }
int32_t tThrongwellEditorLink::ClientHeight() const { return form_->ClientHeight() * form_->Scale(); }

void tThrongwellEditorLink::SetNativeScale(int32_t scale) { form_->SetScale(scale); }

int32_t tThrongwellEditorLink::NextTimeoutMs() {
  const auto left = form_->RunTimers();
  return left.count() < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(left.count(), 60000));
}

void tThrongwellEditorLink::SetVisible(bool visible) {
  if (window_) window_->SetVisible(visible);
}

void tThrongwellEditorLink::SetEnabled(bool enabled) {
  if (OnGuiThread()) {
    form_->SetEnabled(enabled);
    Wake();
    return;
  }
  enabledPending_.store(enabled ? 1 : 0);
  Wake();
}

void tThrongwellEditorLink::SetParentWindow(void* parentWindow) {
  window_.reset();
  if (parentWindow != nullptr) window_ = TNativeWindow::Create(*this, parentWindow);
}

void tThrongwellEditorLink::SetTopLeft(int32_t top, int32_t left) {
  if (window_) window_->SetPosition(left, top);
}

void* tThrongwellEditorLink::WindowHandle() const { return window_ ? window_->Handle() : nullptr; }

int32_t tThrongwellEditorLink::ControlCount() const { return 1; }

// A focus request repaints every control; from another thread it is queued
// once, however many controls ask.
void tThrongwellEditorLink::InvalidateControl(int32_t /*index*/) {
  focusPending_.store(true);
  if (OnGuiThread()) RunPendingJobs();
  // On the GUI thread too: the window shows what the jobs invalidated.
  Wake();
}

void tThrongwellEditorLink::SetEffect(tThrongwell* effect) { effect_.store(effect); }

void tThrongwellEditorLink::Push(int32_t index, uint32_t bits) {
  if (OnGuiThread()) {
    Apply(index, bits);
    // The form repainted only its picture: the wake-up has the window show it.
    Wake();
    return;
  }
  pending_[static_cast<size_t>(index)].store(bits, std::memory_order_relaxed);
  dirty_.fetch_or(1u << index, std::memory_order_release);
  Wake();
}

void tThrongwellEditorLink::Apply(int32_t index, uint32_t bits) {
  tThrongwellEditForm& f = *form_;
  agreed_[static_cast<size_t>(index)] = bits;
  f.Effect = effect_.load();
  if (index >= 0 && static_cast<size_t>(index) < std::size(kShows)) kShows[index](f, bits);
}

bool tThrongwellEditorLink::HasPendingJobs() const noexcept {
  return dirty_.load() != 0 || focusPending_.load() || enabledPending_.load() >= 0;
}

void tThrongwellEditorLink::RunPendingJobs() {
  MaskFloatingPointExceptions();
  tThrongwellEditForm& f = *form_;
  f.Effect = effect_.load();
  const int32_t enabled = enabledPending_.exchange(-1);
  if (enabled >= 0) f.SetEnabled(enabled != 0);

  const uint32_t mask = dirty_.exchange(0, std::memory_order_acquire);
  if (mask != 0) {
    struct TQuiet {
      bool& Flag;
      ~TQuiet() { Flag = false; }
    } quiet{f.ApplyingPushes};
    f.ApplyingPushes = true;
    // In the effect's push order, which keeps its dependencies.
    for (int32_t index : throngwell::kPushOrder) {
      if ((mask & (1u << index)) == 0) continue;
      Apply(index, pending_[static_cast<size_t>(index)].load(std::memory_order_relaxed));
    }
  }
  f.RunTimers();
  if (focusPending_.exchange(false)) {
    for (int32_t i = 0; i < f.ControlCount(); ++i) f.Controls(i)->Invalidate();
  }
}

tThrongwellEditor::ControlValues tThrongwellEditorLink::FormValues() const { return form_->ControlValues(); }

uint32_t tThrongwellEditorLink::Bits(const ControlValues& values, int32_t index) noexcept {
  switch (index) {
    case kVibratoRandom: return values.VibratoRandom ? 1u : 0u;
    case kSplit: return static_cast<uint32_t>(values.Split);
    case kSection: return static_cast<uint32_t>(values.Section);
    case kDynamicsRandom: return values.DynamicsRandom ? 1u : 0u;
    default: return std::bit_cast<uint32_t>(values.Knob[index]);
  }
}

void tThrongwellEditorLink::SetBits(ControlValues& values, int32_t index, uint32_t bits) noexcept {
  switch (index) {
    case kVibratoRandom: values.VibratoRandom = bits != 0; break;
    case kSplit: values.Split = static_cast<int32_t>(bits); break;
    case kSection: values.Section = static_cast<int32_t>(bits); break;
    case kDynamicsRandom: values.DynamicsRandom = bits != 0; break;
    default: values.Knob[index] = std::bit_cast<float>(bits); break;
  }
}

// The effect reads the values when the user has changed one (on the GUI
// thread, under the effect's set-up lock, so no push comes in meanwhile).
// A value whose host push still waits in the queue is newer than the form's:
// the effect gets the queued value, not the form's older one, unless the
// user changed that very control since the two last agreed; then the user's
// change is the later one and the queued push is dropped.
tThrongwellEditor::ControlValues tThrongwellEditorLink::Values() const {
  ControlValues out = FormValues();
  const uint32_t queued = dirty_.load(std::memory_order_acquire);
  for (int32_t i = 0; i < kThrongwellParamCount; ++i) {
    const auto slot = static_cast<size_t>(i);
    const uint32_t mine = Bits(out, i);
    if ((queued & (1u << i)) != 0 && mine == agreed_[slot]) {
      // Untouched since: the queued value stands, and still goes to the
      // form when the queue is drained.
      SetBits(out, i, pending_[slot].load(std::memory_order_relaxed));
      continue;
    }
    // Not queued, or changed by the user since: the effect takes the form's
    // value, and an older queued push of it is dropped.
    if ((queued & (1u << i)) != 0) dirty_.fetch_and(~(1u << i), std::memory_order_relaxed);
    agreed_[slot] = mine;
  }
  return out;
}

}  // namespace tw
