#pragma once

// Pitch-cycle events from a voice signal.
//
//  - tExtremeDetector picks significant maxima and minima with thresholds that
//    adapt to the last accepted extreme and decay with every rejected
//    candidate, and outputs the polarity of the last accepted extreme: a
//    square wave that flips once per half cycle.
//  - tExtremeKeeper band-limits raw input to the range of a voice's
//    fundamental (high-pass 54 Hz, two low-passes 300 Hz) before detection.
//  - tCrossingDetector times same-direction zero crossings of its input and
//    turns each interval into a frequency estimate, optionally smoothed by a
//    running median.
//  - tZCrossingList / tZeroCrossingAnalyser collect candidate cycle starts:
//    rising zero crossings of the raw input, each weighted by the area of the
//    low-passed trough that ends there.

#include <cstdint>
#include <memory>

#include "analysis/filters.h"

namespace tw {

class tExtremeDetector {
 public:
  // Relative: heights are measured from the last accepted opposite extreme
  // instead of from 0. Decay: factor applied to a threshold at every candidate
  // of its kind.
  tExtremeDetector(bool Relative, float Decay);

  // Clears samples, polarity, last extremes and thresholds; keeps the options.
  void Reset();

  // One step; returns Polarity. The candidate is the previous sample, so an
  // extreme is reported one sample after it occurred.
  float Process(float Input);

  float Prev = 0;          // previous input (the candidate extreme)
  float PrevPrev = 0;      // input before that
  float Polarity = 0;      // +1 after a maximum, -1 after a minimum, 0 before any
  bool Relative = false;   // heights relative to the last opposite extreme
  float Decay = 0;         // threshold factor per candidate
  float LastMax = 0;       // last accepted maximum
  float LastMin = 0;       // last accepted minimum
  float MaxThreshold = 0;  // a maximum's height must exceed this (>= 0)
  float MinThreshold = 0;  // a minimum's height must fall below this (<= 0)
};

inline float tExtremeDetector::Process(float Input) {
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

class tExtremeKeeper {
 public:
  // Designs the band-limiting filters for SampleRate (Hz); the detector has
  // Relative false and Decay 0.65.
  explicit tExtremeKeeper(int32_t SampleRate);

  // Configure(SampleRate, 54 Hz, Q 0.5, 300 Hz, Q 0.5).
  void SetSampleRate(int32_t SampleRate);

  // Stores the rate and designs HighPass (high-pass) and LowPass1/LowPass2
  // (low-passes), all at 0 dB. Filter histories and detector state survive.
  void Configure(int32_t SampleRate, float HighPassFrequency, float HighPassQ,
                 float LowPassFrequency, float LowPassQ);

  // SetSampleRate with the stored rate; clears nothing.
  void Refresh();

  // One step; returns the detector's polarity (+1, -1, or 0 before any
  // extreme). Afterwards Filtered holds the band-limited sample.
  float Process(float Input);
  // count steps, Input from in, polarities to polarity: exactly count calls
  // of Process, with the three filters run together in registers. An owner
  // that filters the same input with another biquad of its own passes it as
  // also (with alsoOut for its outputs, exactly also->Process(in[i]) in
  // order): its recursion then runs alongside the keeper's instead of after.
  void ProcessBlock(const float* in, float* polarity, int32_t count, tFilter* also = nullptr,
                    float* alsoOut = nullptr);
  // Two keepers (each with its owner's filter, or none) over stretches of
  // the same length in one loop, so that their recursions overlap: exactly
  // a.ProcessBlock(...) and b.ProcessBlock(...).
  static void ProcessBlockPair(tExtremeKeeper& a, const float* inA, float* polarityA, tFilter* alsoA, float* alsoOutA,
                               tExtremeKeeper& b, const float* inB, float* polarityB, tFilter* alsoB, float* alsoOutB,
                               int32_t count);

  // One keeper's stretch of work, as ProcessBlock takes it: the input, where
  // the polarities go, and the owner's filter on the same input (or none)
  // with where its outputs go.
  struct tStretch {
    tExtremeKeeper* Keeper;
    const float* In;
    float* Polarity;
    tFilter* Also;
    float* AlsoOut;
  };
  // Three keepers over stretches of the same length in one loop (in the
  // lanes of one vector where the processor has AVX): exactly ProcessBlock
  // of each.
  static void ProcessBlockTriple(const tStretch& a, const tStretch& b, const tStretch& c, int32_t count);

  int32_t SampleRate = 0;
  tFilter HighPass;
  tFilter LowPass1;
  tFilter LowPass2;
  tExtremeDetector Detector{false, 0.65f};
  float Filtered = 0;  // the last band-limited sample
};

class tCrossingDetector {
 public:
  // MedianLength 0: no smoothing; otherwise a tFastMedian of that length
  // (see tFastMedian for the limits) smooths the accepted estimates.
  tCrossingDetector(int32_t SampleRate, int32_t MedianLength);

  // Stores the rate; clears Prev, both counters and Frequency. The median
  // keeps its window.
  void SetSampleRate(int32_t SampleRate);

  // SetSampleRate with the stored rate.
  void Reset();

  // One step. A rising crossing (Input >= 0 after a negative sample) or a
  // falling one (Input <= 0 after a positive sample) measures the time since
  // the last crossing of the same direction; an implied frequency above 40 Hz
  // is accepted: Frequency takes it (through the median, if any) and the call
  // returns true.
  // Inline: it runs per sample, and all but a crossing is a few
  // comparisons.
  bool Process(float Input);

  int32_t SampleRate = 0;
  float Prev = 0;          // previous input
  int32_t UpCount = 0;     // samples since the last rising crossing
  int32_t DownCount = 0;   // samples since the last falling crossing
  float Frequency = 0;     // latest accepted estimate (Hz), after smoothing
  std::unique_ptr<tFastMedian> Median;  // smoothing median, or none
  bool HasMedian = false;  // true when Median exists

 private:
  // The estimate of a crossing after count samples.
  bool Accept(int32_t count);
};

inline bool tCrossingDetector::Process(float Input) {
  // A zero sample completes a crossing but never arms one: -1, 0, +1 gives a
  // single rising crossing, at the zero.
  const bool rising = Input >= 0.0f && Prev < 0.0f;
  const bool falling = Input <= 0.0f && Prev > 0.0f;
  Prev = Input;
  // The counters saturate rather than overflow (after some 13 hours at
  // 44.1 kHz without a crossing); the estimate is then far below 40 Hz
  // either way.
  constexpr int32_t kMaxCount = 2147483647;
  if (UpCount < kMaxCount) ++UpCount;
  if (DownCount < kMaxCount) ++DownCount;
  if (rising) {
    const int32_t n = UpCount;
    UpCount = 0;
    return Accept(n);
  }
  if (falling) {
    const int32_t n = DownCount;
    DownCount = 0;
    return Accept(n);
  }
  return false;
}

// Ring of the 16 most recent crossing records (position, lobe area).
class tZCrossingList {
 public:
  static constexpr int32_t kSlots = 16;

  tZCrossingList();

  // Empties the list: Head -1, every position -1, every area 0.
  void Clear();

  // Stores a record in the next slot (0, 1, ..., 15, then 0 again),
  // overwriting the oldest once the ring is full.
  void Add(int32_t Position, float Area);

  // Position of the record with the largest |area|; ties go to the lowest
  // slot. An empty list gives -1.
  int32_t PositionOfLargest() const;

  int32_t Head = -1;              // slot of the newest record, -1 when empty
  int32_t Positions[kSlots] = {}; // -1 in an empty slot
  float Areas[kSlots] = {};       // 0 in an empty slot
};

class tZeroCrossingAnalyser {
 public:
  // Empty and reset; the low-pass is not designed until SetSampleRate.
  tZeroCrossingAnalyser();

  // Designs LowPass as a 1000 Hz, Q 0.25, 0 dB low-pass for SampleRate (Hz).
  // Clears nothing. Call before the first Process and on every rate change.
  void SetSampleRate(int32_t SampleRate);

  // Clears the running state, empties Crossings and clears the filter history.
  void Reset();

  // Empties Crossings; with ClearState also clears the running state (area,
  // previous samples, last raw crossings). Filter history and Filtered stay.
  void Restart(bool ClearState);

  // One step for the sample Input at the caller's Position (e.g. a ring
  // index). Records (last raw rising crossing, trough area) whenever the
  // low-passed signal rises through zero after a raw rising crossing.
  void Process(int32_t Position, float Input);
  // The same step with LowPass's output for Input already computed by the
  // caller (LowPass.Process(Input), in stream order): the filter depends on
  // nothing but the input, so an owner may run it ahead over a block.
  // Inline: it runs per sample.
  void ProcessFiltered(int32_t Position, float Input, float lowPassed);

  // The recorded position with the largest trough area, or -1 if none.
  int32_t LargestUpCrossing() const;

  tZCrossingList Crossings;
  float Area = 0;          // running sum of low-passed samples of this lobe
  tFilter LowPass;
  float Filtered = 0;      // last low-passed sample
  float PrevFiltered = 0;  // low-passed sample before it
  float PrevInput = 0;     // previous raw input
  int32_t LastRisePos = -1;  // last rising raw crossing, -1 if none
  int32_t LastFallPos = -1;  // last falling raw crossing, -1 if none

 private:
  void ClearState();
};

inline void tZeroCrossingAnalyser::ProcessFiltered(int32_t Position, float Input, float lowPassed) {
  if (Input > 0.0f && PrevInput <= 0.0f) {
    LastRisePos = Position;
  } else if (Input < 0.0f && PrevInput >= 0.0f) {
    LastFallPos = Position;
  }
  Filtered = lowPassed;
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

}  // namespace tw
