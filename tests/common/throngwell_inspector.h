#pragma once

// A look inside an effect instance, for tests and benchmarks only: the
// effect's class shows hosts and the editor its boundary and nothing more,
// and lets this one friend read what the set-up side derived and what the
// audio thread runs with.

#include <cstdint>
#include <mutex>

#include "effect/throngwell.h"

namespace tw {

class tThrongwellInspector {
 public:
  explicit tThrongwellInspector(tThrongwell& effect) : effect_(effect) {}

  // The set-up side's newest settings of clone i.
  const tCloneSettings& CloneSettings(int32_t i) const {
    return effect_.setupClones_[static_cast<size_t>(i & kCloneMask)];
  }
  // The running voice i: the audio thread's, so read only while no block runs.
  const tSingleClone& RunningClone(int32_t i) const {
    return effect_.bank_.Voices[static_cast<size_t>(i & kCloneMask)];
  }
  // The dry delay in samples and the rings' length, as the set-up side has them.
  int32_t DryDelay() const noexcept { return effect_.setupDryDelay_; }
  int32_t RingLength() const noexcept { return effect_.setupRings_ ? effect_.setupRings_->Length : 0; }
  // The vibrato bounds of the last set-up (base-10 logarithms of Hz).
  double VibratoLowBound() const noexcept { return effect_.lowBound_; }
  double VibratoHighBound() const noexcept { return effect_.highBound_; }
  // Whether some thread is pushing values into the editor.
  bool UpdatingEditor() const noexcept { return effect_.UpdatingEditor.load() != std::thread::id(); }
  // How many times the clone set was reconfigured.
  uint64_t ConfigureCount() const noexcept { return effect_.configures_.load(std::memory_order_relaxed); }
  // How many blocks have called the pitch engine, and the tracking it ran in
  // its last one (the latter while no block runs).
  uint64_t EngineBlocks() const noexcept { return effect_.engine_.ProcessedBlocks(); }
  TrackingMode EngineTracking() const noexcept { return effect_.engine_.Tracking(); }
  // The ring length of the engine's buffers (while no block runs), and
  // whether the set-up side still names buffers it made for the engine,
  // which the audio thread has not taken yet.
  int32_t EngineRingLength() const noexcept { return effect_.engine_.RingLength(); }
  bool EngineBuffersPending() const noexcept { return static_cast<bool>(effect_.setupEngineBuffers_); }
  // The length of the Refined octaves' rings the engine holds (0: none;
  // while no block runs), and whether the set-up side still names a set of
  // them that it made or that holds rings handed back.
  int32_t EngineRefinedRingLength() const noexcept { return effect_.engine_.RefinedBass().RingLength(); }
  bool EngineRingsPending() const noexcept { return static_cast<bool>(effect_.setupEngineRings_); }
  // Snapshots published and not yet freed.
  size_t RetiredSnapshots() const {
    std::lock_guard<std::recursive_mutex> lock(effect_.configureLock_);
    return effect_.retired_.size();
  }
  // With the glide off, every change takes effect at the start of the next
  // block as a step, exactly as the frame-by-frame reference path makes it.
  // On in every instance a host makes.
  void SetGlide(bool on) noexcept { effect_.glideOn_.store(on, std::memory_order_relaxed); }
  // Whether a crossfade may run each fading voice beside its live one in one
  // pass (on in every instance a host makes; off runs the two sets one after
  // the other), and the stretches that did (while no block runs).
  void SetPairFading(bool on) noexcept { effect_.bank_.PairFading = on; }
  uint64_t PairedStretches() const noexcept { return effect_.bank_.PairedStretches; }
  // Whether a block takes the set-up side's comparisons of the snapshots it
  // takes (on in every instance a host makes; off compares each on the audio
  // thread, while no block runs).
  void SetKnownChanges(bool on) noexcept { effect_.knownChanges_ = on; }
  // Whether the voices' plan is kept across snapshots that write no voice
  // and across glide stretches (on in every instance a host makes; off
  // drops it at each, while no block runs).
  void SetKeepPlan(bool on) noexcept { effect_.keepPlan_ = on; }
  // Snapshots a block took with the set-up side's comparison against the one
  // in use (while no block runs).
  uint64_t ChangesFromInUse() const noexcept { return effect_.changesFromInUse_; }

 private:
  tThrongwell& effect_;
};

inline tThrongwellInspector Inspect(tThrongwell& effect) { return tThrongwellInspector(effect); }

}  // namespace tw
