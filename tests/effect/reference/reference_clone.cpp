/*
 * Turns a voice's settings into a vibrato table, swing positions and a delay, and picks new swing
 * values at the turning points. Recompute does the first on the set-up thread; the Turn methods
 * are called from Step on the audio thread. The two sides meet in atomics: relaxed for plain
 * values, sequentially consistent for the table pointer, Busy and the epoch, on which the freeing
 * of replaced tables rests.
 */
#include "effect/reference/reference_clone.h"

#include <algorithm>
#include <cmath>

#include "platform/fpu.h"
#include "platform/numeric.h"
#include "platform/random.h"

namespace tw {
namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

tReferenceClone::tReferenceClone(float sampleRate, double lowBound, double highBound, const tReferenceEpoch* epoch)
    : epoch_(epoch) {
  MaskFloatingPointExceptions();
  SampleRate.store(sampleRate, kRelaxed);
  // Step reads through the table pointer without a null check, so the first table must exist
  // before the constructor returns.
  Recompute(true, true, lowBound, highBound);
}

void tReferenceClone::FreeRetiredTables() {
  if (retiredTables_.empty()) return;
  const bool idle = epoch_ == nullptr || !epoch_->Processing.load();
  const uint64_t blocks = epoch_ ? epoch_->Blocks.load() : 0;
  // A block running at the swap may still read the old table. Retired when Blocks was 7, it goes
  // once Blocks reads 8 or no block runs.
  std::erase_if(retiredTables_, [&](const Retired& r) { return idle || blocks > r.BlocksAtRetirement; });
}

void tReferenceClone::EnsureTable(int32_t half) {
  const tReferenceVibTable* current = ownedTable_.get();
  // Recompute writes indices 0 to half inclusive, hence half + 1 entries.
  if (current != nullptr && current->Capacity >= half + 1) return;
  // Grow by a quarter for headroom; never below what this half swing needs.
  const int32_t capacity = std::max(RoundToInt(1.25 * half), half + 1);
  auto grown = std::make_unique<tReferenceVibTable>(capacity);
  // Zeroed before it is published, so a block that sees the new table before Recompute fills it
  // reads an offset of 0.
  for (int32_t k = 0; k < capacity; ++k) grown->Data[k].store(0.0f, kRelaxed);
  VibTable.store(grown.get());  // seq_cst: pairs with the block's Processing flag
  if (ownedTable_) {
    // Asked only after the new pointer is stored: a block that starts later finds the new table,
    // so when idle the old one can be destroyed by the move below.
    const bool idle = epoch_ == nullptr || !epoch_->Processing.load();
    if (!idle) {
      retiredTables_.push_back({std::move(ownedTable_), epoch_->Blocks.load()});
    }
  }
  ownedTable_ = std::move(grown);
}

void tReferenceClone::Recompute(bool resetDynamics, bool restartVibrato, double lowBound, double highBound) {
  MaskFloatingPointExceptions();
  FreeRetiredTables();
  float rate = SampleRate.load(kRelaxed);
  // The negated test also catches NaN, which would pass a plain rate < 1.
  if (!(rate >= 1.0f)) {
    rate = 44100.0f;
    SampleRate.store(rate, kRelaxed);
  }

  // VibratoRate moves the exponent, not the frequency: with bounds -1 and 1, a rate of 0.5 gives 1
  // Hz before RateFactor.
  const float hz = static_cast<float>(std::pow(10.0, lowBound + (highBound - lowBound) * VibratoRate.load(kRelaxed)) *
                                      RateFactor.load(kRelaxed));
  VibratoHz.store(hz, kRelaxed);
  // At 44100 Hz and 2 Hz the cycle is 22050 frames, half is 11025 and the table end 11024; a depth
  // of 0.5 gives an amplitude of 276 samples. The clamp keeps half within kMaxHalf.
  const int32_t cycle = RoundClamped(static_cast<double>(rate) / hz, 0, 2 * kMaxHalf + 1);
  const int32_t amplitude = RoundToInt(static_cast<double>(cycle) * VibratoDepth.load(kRelaxed) * 0.025);
  const int32_t half = cycle / 2;
  VibTableEnd.store(half - 1, kRelaxed);

  // While Busy is set, a Step that sees it leaves the vibrato where it is and returns 0 for the
  // ring read.
  Busy.store(true);
  EnsureTable(half);
  // A table that has just grown is always refilled here: it grows only when half exceeds the last
  // one, so half differs from LastHalf.
  if (amplitude != LastAmplitude || half != LastHalf) {
    std::atomic<float>* t = ownedTable_->Data.get();
    for (int32_t k = 0; k <= half; ++k) {
      // A swing of zero length (only reachable with nonsense settings) is flat.
      const double shape = half > 0 ? 0.5 - std::cos(kPi * k / half) / 2.0 : 0.0;
      t[k].store(static_cast<float>(amplitude * shape + 1e-23), kRelaxed);
    }
    LastAmplitude = amplitude;
    LastHalf = half;
  }

  const float phase = Phase.load(kRelaxed);
  const int32_t turn = half - 1;
  if (!restartVibrato) {
    // the swing goes on; KeepPhase moves it along a table of a new length
  } else if (VibratoRandom.load(kRelaxed)) {
    VibDir.store(1, kRelaxed);
    VibPos.store(0, kRelaxed);
  } else if (phase > 0.5f) {
    VibDir.store(-1, kRelaxed);
    // Phases mirrored about 0.5 share a place but not a direction: with turn 11024, 0.75 starts at
    // 2756 going down and 0.25 at 2756 going up. With half 0 turn is -1, so the upper limit is
    // held at 0.
    VibPos.store(RoundClamped((1.0 - phase) * turn, 0, std::max(turn, 0)), kRelaxed);
  } else {
    VibDir.store(1, kRelaxed);
    VibPos.store(RoundClamped(static_cast<double>(turn) * phase, 0, std::max(turn, 0)), kRelaxed);
  }
  if (restartVibrato) TurnPos.store(turn, kRelaxed);
  Busy.store(false);

  if (resetDynamics) {
    // A dynamics rate far outside 0..1 would ask for a swing of any length;
    // keep it between one sample and about half an hour at 192 kHz.
    const int32_t len = RoundClamped(((1.0 - DynamicsRate.load(kRelaxed)) * 1.9 + 0.1) * RateFactor.load(kRelaxed) * rate,
                                     1, kMaxDynLen);
    // DynBaseLen is what other clones borrow in random mode; DynLen is the length of this clone's
    // current swing and may be a borrowed one.
    DynBaseLen.store(len, kRelaxed);
    DynLen.store(len, kRelaxed);
    if (phase > 0.5f) {
      DynDir.store(-1, kRelaxed);
      DynPos.store(RoundClamped((1.0 - phase) * len, 0, len), kRelaxed);
    } else {
      DynDir.store(1, kRelaxed);
      DynPos.store(RoundClamped(static_cast<double>(len) * phase, 0, len), kRelaxed);
    }
  }

  // Amounts from 0 to 1 span 1 ms to 10 ms: at 44100 Hz, 44 to 441 samples, and 0.56 gives 266.
  TimingDelay.store(RoundToInt((rate / 100.0 - rate / 1000.0) * TimingAmount.load(kRelaxed) + rate / 1000.0), kRelaxed);
}

// Reads the table end of the clone borrowed from, so every clone must have been recomputed first.
// Position 300 of 1000 becomes 150 when the end moves to 500.
void tReferenceClone::KeepPhase(tReferenceClone* const* clones) noexcept {
  const tReferenceClone* owner = VibratoRandom.load(kRelaxed) ? clones[TableOwner.load(kRelaxed) & 31] : this;
  const int32_t end = owner->VibTableEnd.load(kRelaxed);
  const int32_t turn = TurnPos.load(kRelaxed);
  if (turn == end) return;
  const int32_t pos = VibPos.load(kRelaxed);
  VibPos.store(turn > 0 && end > 0 ? RoundClamped(static_cast<double>(pos) * end / turn, 0, end) : 0, kRelaxed);
  TurnPos.store(end, kRelaxed);
}

// Step calls this at position 0, where each filled table holds practically no offset, so changing
// table and scale there causes no jump in the read point.
int32_t tReferenceClone::TurnVibratoAtStart(tReferenceClone* const* clones, int32_t self) noexcept {
  int32_t turn;
  if (VibratoRandom.load(kRelaxed)) {
    RandomScale.store(static_cast<float>(RandomFloat() + 0.5), kRelaxed);
    const int32_t owner = RandomInt(32);
    TableOwner.store(owner, kRelaxed);
    turn = clones ? clones[owner]->VibTableEnd.load(kRelaxed) : VibTableEnd.load(kRelaxed);
  } else {
    RandomScale.store(1.0f, kRelaxed);
    TableOwner.store(self, kRelaxed);
    turn = VibTableEnd.load(kRelaxed);
  }
  TurnPos.store(turn, kRelaxed);
  return turn;
}

int32_t tReferenceClone::TurnDynamicsAtBottom(float depth, tReferenceClone* const* clones) noexcept {
  const bool random = DynamicsRandom.load(kRelaxed);
  float r = 1.0f;
  int32_t len;
  if (random) {
    r = static_cast<float>(RandomFloat() + 0.5);
    const int32_t donor = RandomInt(32);
    len = clones ? clones[donor]->DynBaseLen.load(kRelaxed) : DynBaseLen.load(kRelaxed);
  } else {
    len = DynBaseLen.load(kRelaxed);
  }
  DynLen.store(len, kRelaxed);
  const float up = depth * 0.35f * r;
  DynUp.store(up, kRelaxed);
  // In random mode the old DynDown stays, because the level stands at 1 - DynDown now and a new
  // value would make it jump. The cap at 1 keeps the bottom from going below zero.
  const float down = std::min(random ? DynDown.load(kRelaxed) : depth * 0.99f * r, 1.0f);
  DynDown.store(down, kRelaxed);
  DynSpan.store(up + down, kRelaxed);
  return len;
}

void tReferenceClone::TurnDynamicsAtTop(float depth) noexcept {
  if (!DynamicsRandom.load(kRelaxed)) return;
  const float r = static_cast<float>(RandomFloat() + 0.5);
  const float down = std::min(depth * 0.99f * r, 1.0f);
  DynDown.store(down, kRelaxed);
  // The span takes in the new DynDown, so the level at the top stays 1 + DynUp and only the coming
  // bottom moves.
  DynSpan.store(DynUp.load(kRelaxed) + down, kRelaxed);
}

float tReferenceClone::TableEntry(int32_t k) const noexcept {
  const tReferenceVibTable* t = VibTable.load();
  // Capacity may exceed the current half swing; entries beyond it are zero or left from a longer
  // swing.
  if (t == nullptr || k < 0 || k >= t->Capacity) return 0.0f;
  return t->Data[k].load(kRelaxed);
}

int32_t tReferenceClone::TableCapacity() const noexcept {
  const tReferenceVibTable* t = VibTable.load();
  return t ? t->Capacity : 0;
}

}  // namespace tw
