#include "analysis/detectors.h"

#include <cmath>
#include <limits>

#include "platform/fpu.h"

namespace tw {

// ---------------------------------------------------------------------------
// tExtremeDetector

tExtremeDetector::tExtremeDetector(bool Relative_, float Decay_) {
  MaskFloatingPointExceptions();
  Relative = Relative_;
  Decay = Decay_;
  Reset();
}

void tExtremeDetector::Reset() {
  MaskFloatingPointExceptions();
  Prev = PrevPrev = Polarity = 0.0f;
  LastMax = LastMin = 0.0f;
  MaxThreshold = MinThreshold = 0.0f;
}

// ---------------------------------------------------------------------------
// tExtremeKeeper

tExtremeKeeper::tExtremeKeeper(int32_t SampleRate_) {
  MaskFloatingPointExceptions();
  SampleRate = SampleRate_;
  SetSampleRate(SampleRate_);
}

void tExtremeKeeper::SetSampleRate(int32_t SampleRate_) {
  MaskFloatingPointExceptions();
  // The voice range: from 0.9 x 60 Hz = 54 Hz up to 5 x 60 Hz = 300 Hz.
  Configure(SampleRate_, 54.0f, 0.5f, 300.0f, 0.5f);
}

void tExtremeKeeper::Configure(int32_t SampleRate_, float HighPassFrequency, float HighPassQ,
                               float LowPassFrequency, float LowPassQ) {
  MaskFloatingPointExceptions();
  SampleRate = SampleRate_;
  HighPass.SetParams(SampleRate, ftHighPass, HighPassFrequency, HighPassQ, 0.0f);
  LowPass1.SetParams(SampleRate, ftLowPass, LowPassFrequency, LowPassQ, 0.0f);
  LowPass2.SetParams(SampleRate, ftLowPass, LowPassFrequency, LowPassQ, 0.0f);
}

void tExtremeKeeper::Refresh() {
  MaskFloatingPointExceptions();
  SetSampleRate(SampleRate);
}

float tExtremeKeeper::Process(float Input) {
  const float v = static_cast<float>(static_cast<double>(Input) + 1e-18);
  Filtered = LowPass2.Process(LowPass1.Process(HighPass.Process(v)));
  return Detector.Process(Filtered);
}

namespace {

// The keeper's three filters and, when WithAlso, the owner's filter on the
// same input, with their histories in locals for the stretch.
template <bool WithAlso>
void KeepStretch(tExtremeKeeper& k, const float* in, float* polarity, int32_t count, tFilter* also, float* alsoOut) {
  const tBiquadStep h = tBiquadStep::Of(k.HighPass), l1 = tBiquadStep::Of(k.LowPass1), l2 = tBiquadStep::Of(k.LowPass2);
  const tBiquadStep o = tBiquadStep::Of(WithAlso ? *also : k.HighPass);
  float hx1 = k.HighPass.X1, hx2 = k.HighPass.X2, hy1 = k.HighPass.Y1, hy2 = k.HighPass.Y2;
  float ax1 = k.LowPass1.X1, ax2 = k.LowPass1.X2, ay1 = k.LowPass1.Y1, ay2 = k.LowPass1.Y2;
  float bx1 = k.LowPass2.X1, bx2 = k.LowPass2.X2, by1 = k.LowPass2.Y1, by2 = k.LowPass2.Y2;
  float ox1 = 0, ox2 = 0, oy1 = 0, oy2 = 0;
  if (WithAlso) ox1 = also->X1, ox2 = also->X2, oy1 = also->Y1, oy2 = also->Y2;
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    if (WithAlso) {
      const float oy = o(x, ox1, ox2, oy1, oy2);
      ox2 = ox1, ox1 = x, oy2 = oy1, oy1 = oy;
      alsoOut[i] = oy;
    }
    const float v = static_cast<float>(static_cast<double>(x) + 1e-18);
    const float hy = h(v, hx1, hx2, hy1, hy2);
    hx2 = hx1, hx1 = v, hy2 = hy1, hy1 = hy;
    const float ay = l1(hy, ax1, ax2, ay1, ay2);
    ax2 = ax1, ax1 = hy, ay2 = ay1, ay1 = ay;
    const float by = l2(ay, bx1, bx2, by1, by2);
    bx2 = bx1, bx1 = ay, by2 = by1, by1 = by;
    polarity[i] = k.Detector.Process(by);
  }
  if (WithAlso) also->X1 = ox1, also->X2 = ox2, also->Y1 = oy1, also->Y2 = oy2;
  k.HighPass.X1 = hx1, k.HighPass.X2 = hx2, k.HighPass.Y1 = hy1, k.HighPass.Y2 = hy2;
  k.LowPass1.X1 = ax1, k.LowPass1.X2 = ax2, k.LowPass1.Y1 = ay1, k.LowPass1.Y2 = ay2;
  k.LowPass2.X1 = bx1, k.LowPass2.X2 = bx2, k.LowPass2.Y1 = by1, k.LowPass2.Y2 = by2;
  k.Filtered = by1;
}

}  // namespace

void tExtremeKeeper::ProcessBlock(const float* in, float* polarity, int32_t count, tFilter* also,
                                  float* alsoOut) {
  if (count <= 0) return;
  const tFilter* filters[4] = {&HighPass, &LowPass1, &LowPass2, also != nullptr ? also : &HighPass};
  for (const tFilter* f : filters) {
    if (f->FilterType < ftLowPass || f->FilterType > ftPeaking) {
      for (int32_t i = 0; i < count; ++i) {
        if (also != nullptr) alsoOut[i] = also->Process(in[i]);
        polarity[i] = Process(in[i]);
      }
      return;
    }
  }
  if (also != nullptr) {
    KeepStretch<true>(*this, in, polarity, count, also, alsoOut);
  } else {
    KeepStretch<false>(*this, in, polarity, count, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------
// tCrossingDetector

tCrossingDetector::tCrossingDetector(int32_t SampleRate_, int32_t MedianLength) {
  MaskFloatingPointExceptions();
  if (MedianLength != 0) {
    Median = std::make_unique<tFastMedian>(MedianLength);
    HasMedian = true;
  }
  SetSampleRate(SampleRate_);
}

void tCrossingDetector::SetSampleRate(int32_t SampleRate_) {
  MaskFloatingPointExceptions();
  SampleRate = SampleRate_;
  Prev = 0.0f;
  UpCount = DownCount = 0;
  Frequency = 0.0f;
}

void tCrossingDetector::Reset() {
  MaskFloatingPointExceptions();
  SetSampleRate(SampleRate);
}

namespace {

// The counters saturate rather than overflow (after some 13 hours at 44.1 kHz
// without a crossing); the estimate is then far below 40 Hz either way.
inline int32_t CountUp(int32_t n) {
  return n < std::numeric_limits<int32_t>::max() ? n + 1 : n;
}

}  // namespace

bool tCrossingDetector::Process(float Input) {
  // A zero sample completes a crossing but never arms one: -1, 0, +1 gives a
  // single rising crossing, at the zero.
  const bool rising = Input >= 0.0f && Prev < 0.0f;
  const bool falling = Input <= 0.0f && Prev > 0.0f;
  Prev = Input;
  UpCount = CountUp(UpCount);
  DownCount = CountUp(DownCount);

  float f;
  if (rising) {
    f = static_cast<float>(static_cast<double>(SampleRate) / UpCount);
    UpCount = 0;
  } else if (falling) {
    f = static_cast<float>(static_cast<double>(SampleRate) / DownCount);
    DownCount = 0;
  } else {
    return false;
  }
  if (!(f > 40.0f)) return false;  // the counter restarted all the same
  Frequency = HasMedian ? Median->Process(f) : f;
  return true;
}

// ---------------------------------------------------------------------------
// tZCrossingList

tZCrossingList::tZCrossingList() {
  MaskFloatingPointExceptions();
  Clear();
}

void tZCrossingList::Clear() {
  MaskFloatingPointExceptions();
  Head = -1;
  for (int32_t i = 0; i < kSlots; ++i) {
    Positions[i] = -1;
    Areas[i] = 0.0f;
  }
}

void tZCrossingList::Add(int32_t Position, float Area) {
  Head = (Head + 1) & (kSlots - 1);
  Positions[Head] = Position;
  Areas[Head] = Area;
}

int32_t tZCrossingList::PositionOfLargest() const {
  // Slot order, strict comparison: ties go to the lowest slot, not the newest
  // record; an empty list yields slot 0's -1.
  float best = -1.0f;
  int32_t result = -1;
  for (int32_t i = 0; i < kSlots; ++i) {
    const float magnitude = std::fabs(Areas[i]);
    if (magnitude > best) {
      best = magnitude;
      result = Positions[i];
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// tZeroCrossingAnalyser

tZeroCrossingAnalyser::tZeroCrossingAnalyser() {
  MaskFloatingPointExceptions();
  Reset();
}

void tZeroCrossingAnalyser::SetSampleRate(int32_t SampleRate) {
  MaskFloatingPointExceptions();
  LowPass.SetParams(SampleRate, ftLowPass, 1000.0f, 0.25f, 0.0f);
}

void tZeroCrossingAnalyser::ClearState() {
  Area = 0.0f;
  PrevFiltered = 0.0f;
  PrevInput = 0.0f;
  LastRisePos = -1;
  LastFallPos = -1;
}

void tZeroCrossingAnalyser::Reset() {
  MaskFloatingPointExceptions();
  ClearState();
  Crossings.Clear();
  LowPass.Reset();
}

void tZeroCrossingAnalyser::Restart(bool ClearState_) {
  MaskFloatingPointExceptions();
  if (ClearState_) ClearState();
  Crossings.Clear();
}

void tZeroCrossingAnalyser::Process(int32_t Position, float Input) {
  ProcessFiltered(Position, Input, LowPass.Process(Input));
}

void tZeroCrossingAnalyser::ProcessFiltered(int32_t Position, float Input, float LowPassed) {
  if (Input > 0.0f && PrevInput <= 0.0f) {
    LastRisePos = Position;
  } else if (Input < 0.0f && PrevInput >= 0.0f) {
    LastFallPos = Position;
  }
  Filtered = LowPassed;
  // The area is added after the tests, so a record carries the sum over the
  // trough from its first negative sample to the last one before the rise.
  if (Filtered > 0.0f && PrevFiltered <= 0.0f && LastRisePos >= 0) {
    Crossings.Add(LastRisePos, Area);
    Area = 0.0f;
  } else if (Filtered < 0.0f && PrevFiltered >= 0.0f && LastFallPos >= 0) {
    Area = 0.0f;
  }
  PrevFiltered = Filtered;
  PrevInput = Input;
  Area += Filtered;
}

int32_t tZeroCrossingAnalyser::LargestUpCrossing() const { return Crossings.PositionOfLargest(); }

}  // namespace tw
