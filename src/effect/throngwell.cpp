// The ensemble's life outside the audio loop: construction, the parameter
// table and its exchange with the editor.

#include "effect/throngwell.h"

#include <cmath>

#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {
namespace {

// Marks the calling thread as the one pushing into the editor for the
// lifetime of a scope, clearing the mark on the way out even when an editor
// call throws.
class FlagScope {
 public:
  // Both places that open a scope hold configureLock_, so one thread at a time owns the mark.
  explicit FlagScope(std::atomic<std::thread::id>& flag) : flag_(flag) { flag_.store(std::this_thread::get_id()); }
  // A default-constructed id equals no running thread's id, so after this ReadEditor lets every
  // caller through.
  ~FlagScope() { flag_.store(std::thread::id()); }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  std::atomic<std::thread::id>& flag_;
};

// Indexes 0, 4, 5, 10 and 17, and everything above 20, give false. SetParameter asks only for an
// index without a case of its own, and a false there means the value still goes to the base class
// but Configure does not run.
bool IsContinuous(int32_t index) {
  return (index >= 1 && index <= 3) || (index >= 6 && index <= 9) || (index >= 11 && index <= 16) ||
         (index >= 18 && index <= 20);
}

}  // namespace

// The order matters: the rings and the clones' first settings come before the parameters, and
// Configure runs last, when the defaults, rate factors and phases it may need are in place.
tThrongwell::tThrongwell()
    : lowBound_(std::log10(ensemble::kVibratoLowHz)), highBound_(std::log10(ensemble::kVibratoHighHz)) {
  MaskFloatingPointExceptions();
  SetChannelMask(4);
  SetFormatMask(6);

  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  setupRings_ = tShared<tRingSet>::Make(ensemble::RingLengthFor(GetSampleRate()));
  setupEngineLength_ = engine_.RingLength();

  // Each clone starts as made with no rate yet (so 44100 Hz) and its initial
  // settings; its table of that time is what the first set-up's restart
  // turns on.
  tCloneInputs initial{};
  initial.SampleRate = static_cast<float>(GetSampleRate());
  initial.VibratoRate = 0.5f;
  initial.VibratoDepth = 0.5f;
  initial.TimingAmount = 0.56f;
  initial.GainLeft = initial.GainRight = 0.5f;
  // One rate factor serves all the clones here, because rateFactors_ is filled only later, by
  // InitCloneVariations.
  initial.RateFactor = 0.65f;
  initial.LowBound = lowBound_;
  initial.HighBound = highBound_;
  initial.ResetDynamics = true;
  for (int32_t i = 0; i < kCloneCount; ++i) {
    setupClones_[i] = DeriveCloneSettings(tCloneSettings{}, initial);
    AttachShape(setupClones_, i);
  }

  // The defaults from the one parameter table, stored in the order in which
  // the editor is shown them (the same order); the discrete ones are already
  // in their normal form there (16 clones as 15/31, switches as 0 or 1). The
  // tracking slot stays 0, Classic.
  for (throngwell::ParameterIndex index : throngwell::kPushOrder)
    SetParam(index, throngwell::kParameterFacts[static_cast<size_t>(index)].StoredDefault);

  InitCloneVariations();
  Configure(GetCloneCount());
}

tThrongwell::~tThrongwell() { MaskFloatingPointExceptions(); }

void tThrongwell::InitCloneVariations() {
  for (int32_t i = 0; i < kCloneCount; ++i) {
    rateFactors_[i] = CloneRateFactor(i);
    // The sum of the two table values is wrapped down to at most 1: 0.7 + 0.6 gives 1.3 and is
    // kept as about 0.3. A sum of exactly 1 stays 1.
    float phase = ClonePhaseA[i] + ClonePhaseB[i];
    while (phase > 1.0f) phase -= 1.0f;
    phases_[i] = phase;
  }
}

// The stored value spans 31 steps for 1 to 32 clones: 15/31 gives 15, so 16 clones. The clamp
// keeps the count in that range whatever is stored, so it can index the clone arrays.
int32_t tThrongwell::GetCloneCount() const noexcept { return RoundClamped(31.0 * GetParam(kClones), 0, 31) + 1; }
// The inverse of GetCloneCount: 1 clone is stored as 0 and 32 as 1. Nothing is clamped on this
// side.
void tThrongwell::SetCloneCount(int32_t n) noexcept { SetParam(kClones, static_cast<float>((n - 1) / 31.0)); }
int32_t tThrongwell::GetSplitMode() const noexcept { return RoundToInt(5.0 * GetParam(kSplit)); }
void tThrongwell::SetSplitMode(int32_t mode) noexcept { SetParam(kSplit, static_cast<float>(mode / 5.0)); }
// With 3.99 instead of 4, a stored section / 4 stays clear of the upper rounding edge: section 4
// is stored as 1 and gives 4.49, which rounds to 4, where a factor of 4 would give the tie 4.5.
// Values between the steps go up: 0.3 gives 1.697, so section 2.
int32_t tThrongwell::GetSection() const noexcept { return RoundToInt(3.99 * GetParam(kSection) + 0.5); }
void tThrongwell::SetSection(int32_t section) noexcept { SetParam(kSection, static_cast<float>(section / 4.0)); }
bool tThrongwell::GetVibratoRandom() const noexcept { return GetParam(kVibratoRandom) >= 0.5; }
void tThrongwell::SetVibratoRandom(bool on) noexcept { SetParam(kVibratoRandom, on ? 1.0f : 0.0f); }
bool tThrongwell::GetDynamicsRandom() const noexcept { return GetParam(kDynamicsRandom) >= 0.5; }
void tThrongwell::SetDynamicsRandom(bool on) noexcept { SetParam(kDynamicsRandom, on ? 1.0f : 0.0f); }

int32_t tThrongwell::SetParameter(int32_t index, float value) {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  // The count Configure gets: the present one, unless the call is for kClones, which replaces it
  // with the count the new value stands for.
  int32_t n = GetCloneCount();

  // Whether anything changes has to be settled before the base class is given the value, since the
  // getters read the stored parameters. A discrete parameter counts as changed only when its step
  // does: with split at 0.4, a value of 0.42 gives 2.1, still mode 2, and causes no Configure.
  bool changed = false;
  switch (index) {
    case kClones:
      n = RoundClamped(31.0 * value, 0, 31) + 1;
      changed = n != GetCloneCount();
      break;
    case kVibratoRandom: changed = GetVibratoRandom() != (value >= 0.5f); break;
    case kDynamicsRandom: changed = GetDynamicsRandom() != (value >= 0.5f); break;
    case kSplit: changed = RoundToInt(5.0 * value) != GetSplitMode(); break;
    case kSection: changed = RoundToInt(3.99 * value + 0.5) != GetSection(); break;
    case kTracking: changed = (value >= 0.5f) != (GetParam(kTracking) >= 0.5); break;
    default: changed = IsContinuous(index) && static_cast<float>(GetParam(index)) != value; break;
  }

  TDelphiDirectXPluginBase::SetParameter(index, value);

  if (changed) {
    // A discrete value that changed is stored again in its normal form, so a switch set to 0.7
    // becomes 1 and a split of 0.42 becomes 0.4. This must follow the base call, which is handed
    // the raw value.
    switch (index) {
      case kVibratoRandom: SetVibratoRandom(value >= 0.5f); break;
      case kSplit: SetSplitMode(RoundToInt(5.0 * value)); break;
      case kSection: SetSection(RoundToInt(3.99 * value + 0.5)); break;
      case kDynamicsRandom: SetDynamicsRandom(value >= 0.5f); break;
      default: break;
    }
    Configure(n);
  }
  return 0;
}

// Null both when no editor is connected and when the connected form is of another type, so callers
// test the result before use.
tThrongwellEditor* tThrongwell::EditorLink() const { return dynamic_cast<tThrongwellEditor*>(GetEditor()); }

// Switches, split and section are shown as decoded values, the rest as the stored float. Callers
// hold configureLock_ and have set the UpdatingEditor mark.
void tThrongwell::ShowParameter(tThrongwellEditor& e, int32_t index) {
  const float v = static_cast<float>(GetParam(index));
  switch (index) {
    case kClones: e.ShowClones(v); break;
    case kTiming: e.ShowTiming(v); break;
    case kVibratoDepth: e.ShowVibratoDepth(v); break;
    case kVibratoRate: e.ShowVibratoRate(v); break;
    case kVibratoRandom: e.ShowVibratoRandom(GetVibratoRandom()); break;
    case kSplit: e.ShowSplit(GetSplitMode()); break;
    case kBassFormants: e.ShowBassFormants(v); break;
    case kBassLevel: e.ShowBassLevel(v); break;
    case kAltoFormants: e.ShowAltoFormants(v); break;
    case kAltoLevel: e.ShowAltoLevel(v); break;
    case kSection: e.ShowSection(GetSection()); break;
    case kFocus: e.ShowFocus(v); break;
    case kBalance: e.ShowBalance(v); break;
    case kMix: e.ShowMix(v); break;
    case kDryDelay: e.ShowDryDelay(v); break;
    case kDynamicsDepth: e.ShowDynamicsDepth(v); break;
    case kDynamicsRate: e.ShowDynamicsRate(v); break;
    case kDynamicsRandom: e.ShowDynamicsRandom(GetDynamicsRandom()); break;
    case kUnisonFormants: e.ShowUnisonFormants(v); break;
    case kUnisonLevel: e.ShowUnisonLevel(v); break;
    case kGain: e.ShowGain(v); break;
    default: break;  // slots 21..31 have no control
  }
}

int32_t tThrongwell::ConnectEditor(TEditorForm* editor) {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  return TDelphiDirectXPluginBase::ConnectEditor(editor);
}

int32_t tThrongwell::FocusEditor() {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  return TDelphiDirectXPluginBase::FocusEditor();
}

// The value passed in is ignored: the control shows what is stored, in its normal form for
// discrete parameters.
void tThrongwell::ParameterToEditor(int32_t index, float /*value*/) {
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  tThrongwellEditor* e = EditorLink();
  if (e == nullptr) return;
  MaskFloatingPointExceptions();
  FlagScope updating(UpdatingEditor);
  ShowParameter(*e, index);
}

void tThrongwell::EditorConnected() {
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  tThrongwellEditor* e = EditorLink();
  if (e == nullptr) return;
  MaskFloatingPointExceptions();
  e->SetEffect(this);
  // Without the mark, a control answering the first push would make ReadEditor store every
  // control, including those not yet pushed, over the effect's parameters. The lock cannot prevent
  // that, as it is recursive and lets the same thread in again.
  FlagScope updating(UpdatingEditor);
  for (int32_t index : throngwell::kPushOrder) ShowParameter(*e, index);
}

// Any change in the editor takes over all the controls together, followed by a single Configure,
// rather than one parameter at a time.
void tThrongwell::ReadEditor() {
  // The thread's own echo of a value it is pushing.
  if (UpdatingEditor.load() == std::this_thread::get_id()) return;
  MaskFloatingPointExceptions();
  // The lock first: the editor is disconnected under it before it goes.
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  tThrongwellEditor* e = EditorLink();
  if (e == nullptr) return;
  const tThrongwellEditor::ControlValues c = e->Values();
  // The count is not stored with the other values but handed to Configure at the end. A knob at
  // 0.48 gives 14.88, rounded to 15, so 16 clones.
  const int32_t n = RoundClamped(31.0 * c.Knob[kClones], 0, 31) + 1;
  SetParam(kTiming, c.Knob[kTiming]);
  SetParam(kVibratoDepth, c.Knob[kVibratoDepth]);
  SetParam(kVibratoRate, c.Knob[kVibratoRate]);
  SetVibratoRandom(c.VibratoRandom);
  SetParam(kDynamicsDepth, c.Knob[kDynamicsDepth]);
  SetParam(kDynamicsRate, c.Knob[kDynamicsRate]);
  SetDynamicsRandom(c.DynamicsRandom);
  SetSplitMode(c.Split);
  SetParam(kBassFormants, c.Knob[kBassFormants]);
  SetParam(kBassLevel, c.Knob[kBassLevel]);
  SetParam(kUnisonFormants, c.Knob[kUnisonFormants]);
  SetParam(kUnisonLevel, c.Knob[kUnisonLevel]);
  SetParam(kAltoFormants, c.Knob[kAltoFormants]);
  SetParam(kAltoLevel, c.Knob[kAltoLevel]);
  SetSection(c.Section);
  SetParam(kFocus, c.Knob[kFocus]);
  SetParam(kBalance, c.Knob[kBalance]);
  SetParam(kMix, c.Knob[kMix]);
  SetParam(kDryDelay, c.Knob[kDryDelay]);
  SetParam(kGain, c.Knob[kGain]);
  // Runs after the last store, so the new settings are worked out once from a complete set of
  // values and never from a mixture of old and new ones.
  Configure(n);
}

}  // namespace tw
