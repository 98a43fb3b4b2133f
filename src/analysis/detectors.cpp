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

float tExtremeDetector::Process(float Input) {
  const float c = Prev;
  const float b = PrevPrev;
  // Strict comparisons: a two-sample plateau is no candidate, and only
  // positive maxima and negative minima count. A threshold decays only when a
  // candidate of its own kind shows up, never with time.
  if (c > b && c > Input && c > 0.0f) {
    const float h = Relative ? c - LastMin : c;
    MaxThreshold = Decay * MaxThreshold;
    if (h > MaxThreshold) {
      MaxThreshold = h;
      LastMax = c;
      Polarity = 1.0f;
    }
  } else if (c < b && c < Input && c < 0.0f) {
    const float h = Relative ? c - LastMax : c;
    MinThreshold = Decay * MinThreshold;
    if (h < MinThreshold) {
      MinThreshold = h;
      LastMin = c;
      Polarity = -1.0f;
    }
  }
  PrevPrev = c;
  Prev = Input;
  return Polarity;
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
  if (Input > 0.0f && PrevInput <= 0.0f) {
    LastRisePos = Position;
  } else if (Input < 0.0f && PrevInput >= 0.0f) {
    LastFallPos = Position;
  }
  Filtered = LowPass.Process(Input);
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
