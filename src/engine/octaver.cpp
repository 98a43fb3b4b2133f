#include "engine/octaver.h"

#include <algorithm>

#include "engine/engine_limits.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {

tOctaver::tOctaver(int32_t sampleRate, bool halfOn, bool doubleOn)
    : HalfSpeedOn(halfOn),
      DoubleSpeedOn(doubleOn),
      ExtremeKeeper(EngineRate(sampleRate)),
      CrossingDetector(EngineRate(sampleRate), kEstimateMedian) {
  MaskFloatingPointExceptions();
  if (HalfSpeedOn) {
    HalfHead = std::make_unique<tPlaybackHead>(true);
    HalfFilter = std::make_unique<tFilter>();
  }
  if (DoubleSpeedOn) {
    DoubleHead = std::make_unique<tPlaybackHead>(true);
    DoubleFilter = std::make_unique<tFilter>();
  }
  SetSampleRate(sampleRate);
}

tOctaver::~tOctaver() { MaskFloatingPointExceptions(); }

std::unique_ptr<tOctaver::tStorage> tOctaver::MakeStorage(int32_t ringLength, bool halfOn, bool doubleOn) {
  MaskFloatingPointExceptions();
  auto s = std::make_unique<tStorage>();
  s->RingLength = ringLength;
  if (halfOn) s->HalfRing.assign(static_cast<size_t>(ringLength), 0.0f);
  if (doubleOn) s->DoubleRing.assign(static_cast<size_t>(ringLength), 0.0f);
  return s;
}

void tOctaver::AdoptStorage(std::unique_ptr<tStorage>& storage) noexcept {
  MaskFloatingPointExceptions();
  if (!storage) return;
  store_.swap(storage);
  BindRings();
}

// Lengths, heads and rings follow the storage in use.
void tOctaver::BindRings() {
  BufferLength = store_->RingLength;
  Mask = BufferLength - 1;
  halfBuffer_ = HalfSpeedOn ? store_->HalfRing.data() : nullptr;
  doubleBuffer_ = DoubleSpeedOn ? store_->DoubleRing.data() : nullptr;
  Reset();
  if (HalfHead) HalfHead->Configure(BufferLength, CrossfadeLength, store_->HalfRing.data(), true, kHalfspeedHeadName);
  if (DoubleHead) {
    DoubleHead->Configure(BufferLength, CrossfadeLength, store_->DoubleRing.data(), true, kDoublespeedHeadName);
  }
}

namespace {
// The crossfade of a head's join from one cycle to the next: long enough to
// hide the step between the cycles, short against the shortest cycle.
constexpr double kJoinMs = 1.25;
// The silence detector's RMS window reaches at least this far (a power of
// two of samples): longer than a pitch cycle's quiet part.
constexpr double kSilenceWindowSeconds = 0.002;
// The outputs fade out over this much silence instead of stopping dead.
constexpr double kFadeMs = 10.0;
// The longest cycle tracked: two periods of 75 Hz (one of 37.5 Hz, below
// every voice); a boundary is forced after it.
constexpr double kLongestCyclePeriods = 2.0, kLongestCycleHz = 75.0;
// After the half-speed head (whose held samples step at the input rate) and
// before the double-speed one (whose doubled frequencies must stay below
// Nyquist at 44.1 kHz): low-pass corner frequencies in Hz.
constexpr float kHalfPathCornerHz = 14000.0f;
constexpr float kDoublePathCornerHz = 9000.0f;
}  // namespace

void tOctaver::SetSampleRate(int32_t sampleRate) {
  MaskFloatingPointExceptions();
  const int32_t rate = EngineRate(sampleRate);
  ExtremeKeeper.SetSampleRate(rate);
  CrossingDetector.SetSampleRate(rate);
  Period = 0;
  Countdown = -1;
  if (rate != SampleRate) {
    SampleRate = rate;
    CrossfadeLength = RoundToInt(rate * 0.001 * kJoinMs);
    int32_t window = 4;
    const int32_t wanted = RoundToInt(rate * kSilenceWindowSeconds);
    while (wanted > window && window < tRMSSilenceDetector::kMaxWindow) window *= 2;
    SilenceDetector.Configure(window);
    FadeLength = RoundToInt(rate * 0.001 * kFadeMs);
    MaxCycle = RoundToInt(kLongestCyclePeriods * rate / kLongestCycleHz);
    QuietLength = MaxCycle;  // longer than any gap inside a pitch cycle
    const int32_t length = EngineRingLength(rate);
    if (StorageLength() != length) store_ = MakeStorage(length, HalfSpeedOn, DoubleSpeedOn);
    BindRings();
  }
  if (HalfFilter) HalfFilter->SetParams(rate, ftLowPass, kHalfPathCornerHz, 1.0f, 0.0f);
  if (DoubleFilter) DoubleFilter->SetParams(rate, ftLowPass, kDoublePathCornerHz, 1.0f, 0.0f);
}

void tOctaver::ClearPathFilters() {
  MaskFloatingPointExceptions();
  if (HalfFilter) HalfFilter->Reset();
  if (DoubleFilter) DoubleFilter->Reset();
}

void tOctaver::Reset() {
  MaskFloatingPointExceptions();
  if (store_) {
    std::fill(store_->HalfRing.begin(), store_->HalfRing.end(), 0.0f);
    std::fill(store_->DoubleRing.begin(), store_->DoubleRing.end(), 0.0f);
  }
  CyclePoints.Reset();
  CrossingDetector.Reset();
  SilenceDetector.Reset();
  ExtremeKeeper.Refresh();
  if (HalfHead) HalfHead->Reset();
  if (DoubleHead) DoubleHead->Reset();
  HalfSpeedOut = 0.0f;
  DoubleSpeedOut = 0.0f;
  WritePos = 0;
  PrevPolarity = -0.1f;
  NextForcedPoint = -1;
  SilentRun = 0;
  StaleEstimates = 0;
}

void tOctaver::Process(float x) {
  x += 1e-18f;
  const float filtered = DoubleSpeedOn ? DoubleFilter->Process(x) : 0.0f;
  const float pol = ExtremeKeeper.Process(x);
  SilenceDetector.Process(x);
  const bool estimate = CrossingDetector.Process(pol);
  Step(x, filtered, pol, SilenceDetector.Silent, SilenceDetector.SilenceOnset, estimate, CrossingDetector.Frequency,
       nullptr);
}

void tOctaver::PrepareStretch(const float* in, int32_t n) {
  for (int32_t i = 0; i < n; ++i) ahead_.Input[i] = in[i] + 1e-18f;
}

tFilter* tOctaver::InputFilter() noexcept { return DoubleSpeedOn ? DoubleFilter.get() : nullptr; }

void tOctaver::StartAfterSilence(int32_t p) {
  const int32_t shortCycle = CrossfadeLength > 2 ? CrossfadeLength : 3;
  CyclePoints.AddPoint((p - shortCycle) & Mask);
  CyclePoints.AddPoint(p);
  NextForcedPoint = (p + (MaxCycle & Mask)) & Mask;
  if (HalfHead) HalfHead->StartNewestCycle(CyclePoints, kReasonAfterSilence);
  if (DoubleHead) DoubleHead->StartNewestCycle(CyclePoints, kReasonAfterSilence);
}

void tOctaver::Step(float x, float filtered, float pol, bool silent, bool onset, bool estimate, float frequency,
                    float* heard) {
  const int32_t p = WritePos & Mask;
  if (HalfSpeedOn) halfBuffer_[p] = x;
  if (DoubleSpeedOn) doubleBuffer_[p] = filtered;

  if (silent) {
    // A fade length of 0 (rates below 50 Hz) silences at once.
    const double step = FadeLength > 0 ? 1.0 / FadeLength : 1.0;
    FadeGain = static_cast<float>(FadeGain - step);
    if (!(FadeGain > 0.0f)) FadeGain = 0.0f;
  } else {
    FadeGain = 1.0f;
  }

  const bool soundAfterSilence = !silent && SilentRun >= QuietLength;
  if (silent) {
    if (SilentRun < QuietLength) ++SilentRun;
  } else {
    SilentRun = 0;
  }
  if (soundAfterSilence) {
    Period = 0;
    Countdown = -1;
    StaleEstimates = kEstimateMedian;  // the median still holds periods from before
  }

  if (estimate) {
    if (StaleEstimates > 0) {
      --StaleEstimates;
    } else {
      const int32_t period = RoundToInt(static_cast<double>(SampleRate) / frequency);
      if (period <= MaxCycle) {
        Period = period;
        if (Countdown < 0) Countdown = Period;
      }
    }
  }

  // Is p a cycle point? A pitch estimate drives a countdown; without one,
  // each upward flip of the polarity is a boundary. A forced point keeps the
  // heads from stalling, and the onset of silence ends the current cycle.
  bool taken = false;
  if (!onset) {
    if (Period > 0) {
      Countdown -= 1;
      if (Countdown <= 0) {
        taken = true;
        Countdown = Period;
      }
    } else if (pol >= 0.0f && PrevPolarity < 0.0f) {
      taken = true;
    }
  }
  if (!taken && p == NextForcedPoint) taken = true;
  if (!taken && onset) taken = true;
  if (taken && CyclePoints.HasPoint() && CyclePoints.DistanceFromNewest(p, BufferLength) <= 2) {
    taken = false;
  }
  if (soundAfterSilence) {
    StartAfterSilence(p);
  } else if (taken) {
    CyclePoints.AddPoint(p);
    NextForcedPoint = (p + (MaxCycle & Mask)) & Mask;
  }

  if (HalfHead && !HalfHead->Running && CyclePoints.Primed) {
    HalfHead->StartNewestCycle(CyclePoints, kReasonInitialPrimer);
  }
  if (DoubleHead && !DoubleHead->Running && CyclePoints.Primed) {
    DoubleHead->StartNewestCycle(CyclePoints, kReasonInitialPrimer);
  }

  PrevPolarity = pol;
  WritePos = (WritePos + 1) & Mask;

  if (HalfHead) {
    const float s = HalfHead->Read();
    HalfHead->StepHalf(CyclePoints);
    if (heard != nullptr) {
      *heard = s * FadeGain + 1e-18f;
    } else {
      HalfSpeedOut = HalfFilter->Process(s * FadeGain + 1e-18f);
    }
  }
  if (DoubleHead) {
    const float s = DoubleHead->Read();
    DoubleHead->StepDouble(CyclePoints, silent);
    DoubleSpeedOut = s * FadeGain + 1e-18f;
  }
}

void tOctaver::Detect(int32_t n) {
  SilenceDetector.ProcessBlock(ahead_.Input, n, ahead_.Silent, ahead_.Onset);
  for (int32_t i = 0; i < n; ++i) {
    ahead_.Estimate[i] = CrossingDetector.Process(ahead_.Polarity[i]);
    ahead_.Frequency[i] = CrossingDetector.Frequency;
  }
}

void tOctaver::StepAt(int32_t i, float* out) {
  // The half path's sample goes to Heard unfiltered: its low-pass feeds
  // nothing back, so it runs over the stretch afterwards (FilterHeard).
  Step(ahead_.Input[i], ahead_.Filtered[i], ahead_.Polarity[i], ahead_.Silent[i], ahead_.Onset[i], ahead_.Estimate[i],
       ahead_.Frequency[i], HalfSpeedOn ? ahead_.Heard + i : nullptr);
  if (!HalfSpeedOn) out[i] = DoubleSpeedOut;
}

void tOctaver::FilterHeard(int32_t n, float* out) {
  if (!HalfSpeedOn) return;
  HalfFilter->ProcessBlock(ahead_.Heard, out, n);
  HalfSpeedOut = out[n - 1];
}

void tOctaver::FinishStretch(int32_t n, float* out) {
  Detect(n);
  for (int32_t i = 0; i < n; ++i) StepAt(i, out);
  FilterHeard(n, out);
}

// The two octavers' steps interleaved sample by sample: each one's per-sample
// work is a chain of waits (the silence detector's running sum, the heads'
// positions), and two independent chains in one loop fill each other's.
void tOctaver::FinishStretchPair(tOctaver& a, float* outA, tOctaver& b, float* outB, int32_t n) {
  tRMSSilenceDetector::tRun ra = a.SilenceDetector.Begin(), rb = b.SilenceDetector.Begin();
  for (int32_t i = 0; i < n; ++i) {
    a.SilenceDetector.Step(ra, a.ahead_.Input[i]);
    b.SilenceDetector.Step(rb, b.ahead_.Input[i]);
    a.ahead_.Silent[i] = ra.Silent, a.ahead_.Onset[i] = ra.Onset;
    b.ahead_.Silent[i] = rb.Silent, b.ahead_.Onset[i] = rb.Onset;
  }
  a.SilenceDetector.End(ra);
  b.SilenceDetector.End(rb);
  for (int32_t i = 0; i < n; ++i) {
    a.ahead_.Estimate[i] = a.CrossingDetector.Process(a.ahead_.Polarity[i]);
    a.ahead_.Frequency[i] = a.CrossingDetector.Frequency;
    b.ahead_.Estimate[i] = b.CrossingDetector.Process(b.ahead_.Polarity[i]);
    b.ahead_.Frequency[i] = b.CrossingDetector.Frequency;
  }
  for (int32_t i = 0; i < n; ++i) {
    a.StepAt(i, outA);
    b.StepAt(i, outB);
  }
  a.FilterHeard(n, outA);
  b.FilterHeard(n, outB);
}

namespace {

using tStretch = tExtremeKeeper::tStretch;

// A keeper's stretch from its sample k on.
tStretch From(const tStretch& s, int32_t k) {
  return {s.Keeper, s.In + k, s.Polarity + k, s.Also, s.Also != nullptr ? s.AlsoOut + k : nullptr};
}
void Keep(const tStretch& s, int32_t n) {
  if (n > 0) s.Keeper->ProcessBlock(s.In, s.Polarity, n, s.Also, s.AlsoOut);
}
void KeepPair(const tStretch& a, const tStretch& b, int32_t n) {
  if (n <= 0) return;
  tExtremeKeeper::ProcessBlockPair(*a.Keeper, a.In, a.Polarity, a.Also, a.AlsoOut, *b.Keeper, b.In, b.Polarity, b.Also,
                                   b.AlsoOut, n);
}

}  // namespace

tExtremeKeeper::tStretch tOctaver::KeeperStretch() noexcept {
  return {&ExtremeKeeper, ahead_.Input, ahead_.Polarity, InputFilter(), ahead_.Filtered};
}

void tOctaver::ProcessBlock(const float* in, int32_t count, float* out, const tExtremeKeeper::tStretch* extra,
                            int32_t extraCount) {
  for (int32_t done = 0; done < count;) {
    const int32_t n = count - done < kChunk ? count - done : kChunk;
    PrepareStretch(in + done, n);
    const tStretch own = KeeperStretch();
    if (done == 0 && extra != nullptr) {
      // The other keeper beside this one for as long as both have samples.
      const int32_t both = n < extraCount ? n : extraCount;
      KeepPair(own, *extra, both);
      Keep(From(own, both), n - both);
      Keep(From(*extra, both), extraCount - both);
    } else {
      Keep(own, n);
    }
    FinishStretch(n, out + done);
    done += n;
  }
  if (count <= 0 && extra != nullptr) Keep(*extra, extraCount);
}

void tOctaver::ProcessBlockPair(tOctaver& a, const float* inA, float* outA, tOctaver& b, const float* inB, float* outB,
                                int32_t count, const tExtremeKeeper::tStretch* extra, int32_t extraCount) {
  for (int32_t done = 0; done < count;) {
    const int32_t n = count - done < kChunk ? count - done : kChunk;
    a.PrepareStretch(inA + done, n);
    b.PrepareStretch(inB + done, n);
    const tStretch ownA = a.KeeperStretch(), ownB = b.KeeperStretch();
    if (done == 0 && extra != nullptr) {
      // The three keepers together for as long as all have samples.
      const int32_t all = n < extraCount ? n : extraCount;
      if (all > 0) tExtremeKeeper::ProcessBlockTriple(ownA, ownB, *extra, all);
      KeepPair(From(ownA, all), From(ownB, all), n - all);
      Keep(From(*extra, all), extraCount - all);
    } else {
      KeepPair(ownA, ownB, n);
    }
    FinishStretchPair(a, outA + done, b, outB + done, n);
    done += n;
  }
  if (count <= 0 && extra != nullptr) Keep(*extra, extraCount);
}

}  // namespace tw
