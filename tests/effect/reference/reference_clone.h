#pragma once

#include <atomic>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/numeric.h"

namespace tw {

// What the audio thread tells the clones about itself, so that a clone can
// tell when a vibrato table it replaced can no longer be read.
struct tReferenceEpoch {
  std::atomic<bool> Processing{false};  // a block is running
  std::atomic<uint64_t> Blocks{0};      // blocks finished so far
};

// A clone's vibrato offsets in samples along half a raised-cosine swing.
// Entries are atomics because the set-up thread rewrites them while the audio
// thread may read them; the capacity travels with the data so that a read can
// never leave it.
struct tReferenceVibTable {
  explicit tReferenceVibTable(int32_t capacity) : Capacity(capacity), Data(new std::atomic<float>[capacity]) {}
  int32_t Capacity;
  std::unique_ptr<std::atomic<float>[]> Data;
};

// One voice of the ensemble: a delayed, pitch-wobbled and amplitude-varied
// copy of one section's ring.
//
// The read point sits TimingDelay samples back plus a vibrato offset that
// glides back and forth along a raised-cosine table: its speed, and so the
// pitch, swings up and down smoothly. A slow triangular factor varies the
// level. In random mode every half swing of the vibrato borrows the table of
// a randomly chosen clone at a random scale, and every half swing of the
// dynamics borrows a random clone's length and new random depths.
//
// Configure (set-up thread) writes the settings and calls Recompute while the
// audio thread calls Step, so every field both touch is a relaxed atomic: each
// is read whole in whatever state it has. A table that has to grow is
// replaced, and the old one is kept until no block that began before the swap
// can still be reading it.
class tReferenceClone {
 public:
  using Ring = const float*;

  // sampleRate < 1 means 44100. low/high: log10 of the vibrato range in Hz.
  tReferenceClone(float sampleRate, double lowBound, double highBound, const tReferenceEpoch* epoch = nullptr);
  ~tReferenceClone() = default;
  tReferenceClone(const tReferenceClone&) = delete;
  tReferenceClone& operator=(const tReferenceClone&) = delete;

  // Rebuilds the vibrato table when its amplitude or length changed, restarts
  // the vibrato from Phase (or from 0 in random mode) at the new table's end
  // when asked to, restarts the dynamics when asked to, and recomputes
  // TimingDelay. Without a restart the swing goes on where it is.
  void Recompute(bool resetDynamics, bool restartVibrato, double lowBound, double highBound);

  // After the clones were set up: a running swing whose table (its own, or
  // the one it borrowed in random vibrato) changed length continues at the
  // same fraction of it.
  void KeepPhase(tReferenceClone* const* clones) noexcept;

  struct Sample {
    float F;  // the interpolated ring read
    float E;  // the dynamics factor (only meaningful when dynamics are active)
  };
  // Advances the clone by one frame. writePos: the ring index of the newest
  // sample; ringMask: ring length - 1; clones: the ensemble's 32 clones (the
  // random modes borrow from them); self: this clone's index.
  inline Sample Step(int32_t writePos, int32_t ringMask, bool dynamicsActive, float dynamicsDepth,
                     tReferenceClone* const* clones, int32_t self) noexcept;

  // The clone's vibrato offset at index k of its current table (tests).
  float TableEntry(int32_t k) const noexcept;
  int32_t TableCapacity() const noexcept;

  // Settings, written by the ensemble's set-up before Recompute.
  std::atomic<float> SampleRate{0};
  std::atomic<Ring> Source{nullptr};
  std::atomic<float> TimingAmount{0.56f};
  std::atomic<float> RateFactor{0.65f};
  std::atomic<bool> VibratoRandom{false};
  std::atomic<float> Phase{0};
  std::atomic<float> DynamicsRate{0};
  std::atomic<bool> DynamicsRandom{false};
  std::atomic<float> GainLeft{0.5f};
  std::atomic<float> GainRight{0.5f};
  std::atomic<float> VibratoRate{0.5f};
  std::atomic<float> VibratoDepth{0.5f};

  // Derived by Recompute.
  std::atomic<int32_t> TimingDelay{0};
  std::atomic<float> VibratoHz{0};
  std::atomic<int32_t> VibTableEnd{0};
  std::atomic<int32_t> DynBaseLen{0};
  std::atomic<bool> Busy{false};

  // Running state, advanced by Step, restarted by Recompute.
  std::atomic<int32_t> VibDir{1};
  std::atomic<int32_t> VibPos{0};
  std::atomic<float> RandomScale{0};
  std::atomic<int32_t> TableOwner{0};
  std::atomic<int32_t> TurnPos{0};
  std::atomic<float> DynUp{0};
  std::atomic<float> DynDown{0};
  std::atomic<float> DynSpan{0};
  std::atomic<int32_t> DynLen{0};
  std::atomic<int32_t> DynPos{0};
  std::atomic<int32_t> DynDir{1};

 private:
  // Largest half swing a table is built for: the slowest vibrato at 192 kHz
  // needs about 186000 entries; beyond that only nonsense parameter values or
  // sample rates can ask, and they get this length.
  static constexpr int32_t kMaxHalf = 1 << 18;
  static constexpr int32_t kMaxDynLen = 1 << 28;

  // The turns of the swings: rare, so kept out of the per-frame path.
  int32_t TurnVibratoAtStart(tReferenceClone* const* clones, int32_t self) noexcept;
  int32_t TurnDynamicsAtBottom(float depth, tReferenceClone* const* clones) noexcept;
  void TurnDynamicsAtTop(float depth) noexcept;

  void EnsureTable(int32_t entries);
  void FreeRetiredTables();

  struct Retired {
    std::unique_ptr<tReferenceVibTable> Table;
    uint64_t BlocksAtRetirement;
  };

  const tReferenceEpoch* epoch_;
  std::atomic<tReferenceVibTable*> VibTable{nullptr};
  std::unique_ptr<tReferenceVibTable> ownedTable_;  // what VibTable points at
  std::vector<Retired> retiredTables_;     // set-up thread only
  int32_t LastAmplitude = -1;             // set-up thread only
  int32_t LastHalf = -1;                  // set-up thread only
};

// The per-frame path, inline so that the ensemble's clone loop carries no
// call overhead.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline tReferenceClone::Sample tReferenceClone::Step(int32_t writePos, int32_t ringMask, bool dynamicsActive,
                                               float dynamicsDepth, tReferenceClone* const* clones,
                                               int32_t self) noexcept {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  Sample out{0.0f, 1.0f};

  if (!Busy.load(kRelaxed)) {
    int32_t dir = VibDir.load(kRelaxed);
    int32_t pos = VibPos.load(kRelaxed) + dir;
    if (pos <= 0) {
      dir = -dir;
      pos = 0;
      TurnVibratoAtStart(clones, self);
    } else if (const int32_t turn = TurnPos.load(kRelaxed); pos >= turn) {
      dir = -dir;
      pos = turn;
    }
    VibDir.store(dir, kRelaxed);
    VibPos.store(pos, kRelaxed);

    const tReferenceClone* owner = this;
    float scale = 1.0f;
    if (VibratoRandom.load(kRelaxed)) {
      if (clones) owner = clones[TableOwner.load(kRelaxed) & 31];
      scale = RandomScale.load(kRelaxed);
    }
    const tReferenceVibTable* table = owner->VibTable.load();  // seq_cst: see EnsureTable
    const float t = scale * table->Data[std::clamp(pos, 0, table->Capacity - 1)].load(kRelaxed);

    // Offsets may be anything a nonsense setting produces: the index sums
    // wrap in unsigned arithmetic, where overflow is defined, and the mask
    // keeps them in the ring.
    const int32_t i = RoundToInt(static_cast<double>(t) - 0.5);
    const uint32_t mask = static_cast<uint32_t>(ringMask);
    const uint32_t k0 =
        (static_cast<uint32_t>(writePos) + static_cast<uint32_t>(TimingDelay.load(kRelaxed)) + static_cast<uint32_t>(i)) &
        mask;
    const uint32_t k1 = (k0 + 1) & mask;
    const float fraction = (t + 1e-23f) - static_cast<float>(i);
    if (const float* source = Source.load(kRelaxed)) out.F = source[k0] + fraction * (source[k1] - source[k0]);
  }

  if (dynamicsActive) {
    int32_t dir = DynDir.load(kRelaxed);
    int32_t pos = DynPos.load(kRelaxed) + dir;
    int32_t len = DynLen.load(kRelaxed);
    if (pos <= 0) {
      dir = -dir;
      pos = 0;
      len = TurnDynamicsAtBottom(dynamicsDepth, clones);
    } else if (pos >= len) {
      dir = -dir;
      pos = len;
      TurnDynamicsAtTop(dynamicsDepth);
    }
    DynDir.store(dir, kRelaxed);
    DynPos.store(pos, kRelaxed);
    const float ratio = len != 0 ? static_cast<float>(pos) / static_cast<float>(len) : 0.0f;
    out.E = (1.0f - DynDown.load(kRelaxed)) + ratio * DynSpan.load(kRelaxed);
  }
  return out;
}

}  // namespace tw
