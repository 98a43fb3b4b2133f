// Turning the parameter table into settings of the 32 clones and the engine,
// and handing them to the audio thread.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "effect/throngwell.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {

float tThrongwell::EffectiveSampleRate() const {
  // Until a format is set the ensemble works at 44100 Hz, clones and engine
  // alike, so that no part of it ever runs at a rate of 0.
  const int32_t rate = GetSampleRate();
  return rate >= 1 ? static_cast<float>(rate) : static_cast<float>(ensemble::kDefaultRate);
}

int32_t tThrongwell::SetInputFormat(const void* waveFormat) {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  const int32_t result = TDelphiDirectXPluginBase::SetInputFormat(waveFormat);
  const int32_t length = ensemble::RingLengthFor(GetSampleRate());
  if (!setupRings_ || setupRings_->Length != length) {
    // New rings for the new rate, handed over with the next snapshot; the
    // old ones stay with the snapshots that still name them. Without memory
    // for them the old rings serve on (every read stays inside them).
    try {
      setupRings_ = tShared<tRingSet>::Make(length);
    } catch (const std::bad_alloc&) {
    }
  }
  Configure(GetCloneCount());
  rowPool_.Trim();
  return result;
}

// The transform starting is a good moment to give back what the set-up side
// no longer uses: replaced snapshots and the table rows kept for reuse.
int32_t tThrongwell::StartTransform() {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  FreeRetired();
  rowPool_.Trim();
  return 0;
}

// A vibrato table's shape depends on its length only: clones whose half
// swings are equally long share one, and an unchanged length keeps its shape.
void tThrongwell::AttachShape(std::array<tCloneSettings, kCloneCount>& next, int32_t i) {
  tCloneSettings& s = next[i];
  if (s.Shape) return;
  auto same = [&](const tShared<const tVibShape>& shape) { return shape && shape->Half == s.Half; };
  for (int32_t k = 0; k < kCloneCount && !s.Shape; ++k) {
    if (k < i && same(next[k].Shape)) s.Shape = next[k].Shape;
    else if (same(setupClones_[k].Shape)) s.Shape = setupClones_[k].Shape;
  }
  if (s.Shape) return;
  try {
    s.Shape = tShared<const tVibShape>::Make(s.Half, &rowPool_);
  } catch (const std::bad_alloc&) {
    // No memory for the new table: the clone keeps sounding with its old one.
    const tCloneSettings& old = setupClones_[i];
    s.Amplitude = old.Amplitude;
    s.Half = old.Half;
    s.VibTableEnd = old.VibTableEnd;
    s.Shape = old.Shape;
  }
}

// Whether a voice would do the same with either settings: everything it
// takes from them (tSingleClone::Apply, its table) and the restarts.
bool tThrongwell::SameForTheVoice(const tCloneSettings& a, const tCloneSettings& b) noexcept {
  return a.Source == b.Source && a.TimingDelay == b.TimingDelay && a.GainLeft == b.GainLeft &&
         a.GainRight == b.GainRight && a.VibratoRandom == b.VibratoRandom && a.DynamicsRandom == b.DynamicsRandom &&
         a.VibTableEnd == b.VibTableEnd && a.DynBaseLen == b.DynBaseLen && a.Amplitude == b.Amplitude &&
         a.Half == b.Half && a.Shape == b.Shape && a.RestartSerial == b.RestartSerial &&
         a.DynRestartSerial == b.DynRestartSerial;
}

void tThrongwell::Configure(int32_t n) {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  FreeRetired();
  auto p = [this](int32_t index) { return static_cast<float>(GetParam(index)); };

  const bool resetDynamics = p(kDynamicsDepth) != LastDynamicsDepth || p(kDynamicsRate) != LastDynamicsRate ||
                             GetDynamicsRandom() != LastDynamicsRandom;
  LastDynamicsDepth = p(kDynamicsDepth);
  LastDynamicsRate = p(kDynamicsRate);
  LastDynamicsRandom = GetDynamicsRandom();

  const float weight = n >= 1 ? static_cast<float>(ensemble::kCloneWeight / std::sqrt(static_cast<double>(n))) : 0.0f;
  const int32_t section = static_cast<int32_t>(std::llabs(static_cast<long long>(GetSection())) % 4);

  if (n > ensemble::kFewClones || GetVibratoRandom()) {
    lowBound_ = std::log10(ensemble::kVibratoLowHz);
    highBound_ = std::log10(ensemble::kVibratoHighHz);
  } else {
    lowBound_ = std::log10(ensemble::kFewVibratoLowHz);
    highBound_ = std::log10(ensemble::kFewVibratoHighHz);
  }

  // In a random mode every clone may be borrowed from, so all 32 are set up.
  const int32_t count = (GetVibratoRandom() || GetDynamicsRandom()) ? kCloneCount : std::clamp(n, 0, kCloneCount);
  const int32_t mode = GetSplitMode();

  tCloneInputs in{};
  in.SampleRate = static_cast<float>(GetSampleRate());
  in.VibratoRate = p(kVibratoRate);
  in.VibratoRandom = GetVibratoRandom();
  in.DynamicsRate = p(kDynamicsRate);
  in.DynamicsRandom = GetDynamicsRandom();
  in.DynamicsDepth = p(kDynamicsDepth);
  in.LowBound = lowBound_;
  in.HighBound = highBound_;
  in.ResetDynamics = resetDynamics;
  const bool newRate = !lastRate_ || *lastRate_ != in.SampleRate;
  const int32_t heardBefore = newRate ? 0 : lastCount_;
  lastRate_ = in.SampleRate;
  lastCount_ = std::clamp(n, 0, kCloneCount);

  enum : int32_t { kUnison = 0, kBass = 1, kAlto = 2 };
  std::array<tCloneSettings, kCloneCount> next = setupClones_;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t slot = SectionOrder[section][i];
    float depth = p(kVibratoDepth) * CloneDepth[i];

    const float pos = ClonePosition(i, n, section, p(kFocus), p(kBalance));
    setupPlaces_[i] = ClonePlace(i, n, section);
    in.GainLeft = weight * pos;
    in.GainRight = weight * (1.0f - pos);
    in.TimingAmount = (29.0f * p(kTiming) + 1.0f) * static_cast<float>(TimingTable[slot]) / 1000.0f;

    // An unknown mode keeps the old source.
    const int32_t source = CloneSection(mode, i, setupClones_[i].Source);
    in.Source = source;
    if (source == kAlto) depth *= ensemble::kAltoDepthFactor;
    else if (source == kBass) depth *= ensemble::kBassDepthFactor;
    in.VibratoDepth = depth;
    in.RateFactor = rateFactors_[i];
    in.Phase = phases_[i];
    in.RestartVibrato = i >= heardBefore && (i < n || newRate);
    // A clone newly heard (or set up at a new rate) starts its dynamics from
    // the settings in force too: what it kept from when it was last set up
    // may be of other settings, even of nonsense ones, which would sound on.
    in.ResetDynamics = resetDynamics || in.RestartVibrato;

    next[i] = DeriveCloneSettings(setupClones_[i], in);
    // A clone nobody hears reads no table: without random vibrato (which
    // borrows any clone's) only the first n are read. Its table is made when
    // it is heard again, which restarts its swing anyway; so a new rate costs
    // the shapes of the clones heard, not of all 32.
    if (i < n || in.VibratoRandom) AttachShape(next, i);
    if (!SameForTheVoice(next[i], setupClones_[i])) next[i].Serial = ++cloneSerial_;
  }
  setupClones_ = std::move(next);
  setupWeight_ = weight;

  setupDryDelay_ = RoundToInt(static_cast<double>(p(kDryDelay)) * 0.25 * GetSampleRate());

  using namespace ensemble;
  const float u = p(kUnisonFormants) < 0.5f ? kUnisonFormantBottom + 2.0f * p(kUnisonFormants) * kUnisonFormantLowSpan
                                            : 1.0f + 2.0f * (p(kUnisonFormants) - 0.5f) * kUnisonFormantHighSpan;
  const auto head = [](float factor, float lowEdge) {
    return tEnsembleEngine::Formant{factor, lowEdge, kHeadHighEdgeHz, kHeadFadeIn, kHeadFadeOut};
  };
  SetUpEngine(RoundToInt(EffectiveSampleRate()),
              head(kBassFormantTop - kBassFormantSpan * p(kBassFormants), kHeadLowEdgeFactor),
              head(u, kHeadLowEdgeFactor),
              head(kAltoFormantBottom + kAltoFormantSpan * p(kAltoFormants), kAltoHeadLowEdgeFactor),
              p(kTracking) >= 0.5f ? tmRefined : tmClassic);

  SetCloneCount(n);
  Publish();
  configures_.fetch_add(1, std::memory_order_relaxed);
}

// The engine's settings for the next snapshot. A rate of another ring length
// needs buffers for it, made here; without memory for them the engine keeps
// the settings it has (only the tracking is taken).
void tThrongwell::SetUpEngine(int32_t rate, const tEnsembleEngine::Formant& half,
                              const tEnsembleEngine::Formant& unison, const tEnsembleEngine::Formant& dbl,
                              TrackingMode tracking) {
  // Taken (acquire: after the audio thread's swap): the set is no longer
  // named by new snapshots, and goes with the last snapshot that names it.
  if (setupEngineBuffers_ && setupEngineBuffers_->Taken.load(std::memory_order_acquire)) setupEngineBuffers_ = {};
  const int32_t length = tEnsembleEngine::RingLengthFor(rate);
  bool haveBuffers = true;
  if (length != setupEngineLength_) {
    try {
      setupEngineBuffers_ = tShared<tEnsembleEngine::tBuffers>::Make(length);
      setupEngineLength_ = length;
    } catch (const std::bad_alloc&) {
      haveBuffers = false;
    }
  }
  if (haveBuffers) {
    setupEngine_ = {setupEngine_.Serial + 1, rate, half, unison, dbl, tracking};
  } else {
    setupEngine_.Tracking = tracking;
  }
  SetUpEngineRings();
}

// The Refined octaves' rings while Refined is chosen, and none while Classic
// is: a Classic instance never holds them.
void tThrongwell::SetUpEngineRings() {
  if (setupEngineRings_ && setupEngineRings_->Taken.load(std::memory_order_acquire)) setupEngineRings_ = {};
  const int32_t length =
      setupEngine_.Tracking == tmRefined ? tRefinedOctaver::RingLengthFor(setupEngine_.SampleRate) : 0;
  if (length != setupEngineRingLength_) {
    try {
      setupEngineRings_ = tShared<tEnsembleEngine::tRefinedRings>::Make(length);
      setupEngineRingLength_ = length;
    } catch (const std::bad_alloc&) {
      // Refined waits in Classic for a set-up that finds memory.
    }
  }
}

void tThrongwell::Publish() {
  std::unique_ptr<tEnsembleSnapshot> snapshot;
  try {
    snapshot = std::make_unique<tEnsembleSnapshot>();
  } catch (const std::bad_alloc&) {
    return;  // the next set-up publishes everything, restarts included
  }
  for (int32_t k = 0; k < kThrongwellParamCount; ++k) snapshot->Params[k] = static_cast<float>(GetParam(k));
  snapshot->Values = ReadBlockValues(snapshot->Params);
  snapshot->WithinRange =
      std::all_of(snapshot->Params.begin(), snapshot->Params.end(), [](float v) { return v >= 0.0f && v <= 1.0f; });
  snapshot->Clones = setupClones_;
  snapshot->DryDelay = setupDryDelay_;
  snapshot->Places = setupPlaces_;
  snapshot->Weight = setupWeight_;
  snapshot->Rings = setupRings_;
  snapshot->Engine = setupEngine_;
  snapshot->EngineBuffers = setupEngineBuffers_;
  snapshot->EngineRings = setupEngineRings_;
  snapshot->Engine.RefinedRings = setupEngineRings_.Get();
  snapshot->Sequence = ++publishedCount_;
  if (published_) {
    // Most blocks take the snapshot after the one they use: the comparison
    // is done here, off the audio thread.
    snapshot->ComparedWith = published_->Sequence;
    snapshot->Change = CompareSnapshots(*published_, *snapshot);
  }
  // The one in use is freed only here, on this side, and not while it is
  // named there: it stays while it is read.
  if (const tEnsembleSnapshot* inUse = handOver_.InUse.load(std::memory_order_seq_cst);
      inUse != nullptr && inUse != published_.get()) {
    snapshot->ComparedWithInUse = inUse->Sequence;
    snapshot->ChangeFromInUse = CompareSnapshots(*inUse, *snapshot);
  }

  // seq_cst: pairs with the block's entry into the epoch (tAudioEpoch)
  tEnsembleSnapshot* previousPending = handOver_.Pending.exchange(snapshot.get(), std::memory_order_seq_cst);
  if (previousPending != nullptr) {
    published_.reset();  // the audio thread never took it
  } else if (published_) {
    Retire(std::move(published_));
  }
  published_ = std::move(snapshot);
}

// The epoch rule: a replaced snapshot may still be read by a block that began
// before the replacement, never by a later one (a block takes the newest at
// its start), except the one the audio thread took and holds back until it
// may apply it (Held), the one it works from (InUse, which becomes the one it
// glides from when it takes the next) and the one its fading voices still
// read (FadingFrom). So it is freed once no block runs or the block running
// when it was replaced has ended (the epoch's word has moved past the value
// read after the replacement; tAudioEpoch says why that suffices), and the
// audio thread names it in none of these places. A snapshot moves from Held
// to InUse to FadingFrom, each stored before the place it leaves is cleared
// or reused, so they are read here in that order, after the word.
void tThrongwell::Retire(std::unique_ptr<tEnsembleSnapshot> snapshot) {
  retired_.push_back({std::move(snapshot), epoch_.Word.load(std::memory_order_seq_cst)});
  FreeRetired();
}

void tThrongwell::FreeRetired() {
  if (retired_.empty()) return;
  const uint64_t epoch = epoch_.Word.load(std::memory_order_seq_cst);
  const tEnsembleSnapshot* held = handOver_.Held.load(std::memory_order_seq_cst);
  const tEnsembleSnapshot* inUse = handOver_.InUse.load(std::memory_order_seq_cst);
  const tEnsembleSnapshot* fadingFrom = handOver_.FadingFrom.load(std::memory_order_seq_cst);
  std::erase_if(retired_, [&](const RetiredSnapshot& r) {
    const tEnsembleSnapshot* p = r.Snapshot.get();
    return tAudioEpoch::PastRetirement(epoch, r.EpochAtRetirement) && p != held && p != inUse && p != fadingFrom;
  });
}

}  // namespace tw
