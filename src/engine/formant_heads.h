#pragma once

#include <cstdint>

#include "engine/cycle_resampler.h"
#include "engine/playback_head.h"
#include "engine/raised_cosine.h"

namespace tw {

// One analysed pitch cycle, as the formant shifter hands it to its heads.
struct tCycleSpectrum {
  const float* Bins = nullptr;  // unpacked spectrum: N + 2 floats, bin k at [2k], [2k + 1]
  int32_t N = 0;                // power-of-two length the cycle was resampled to
  int32_t Start = 0;            // the cycle [Start, End) in the rings
  int32_t End = 0;
  int32_t SampleRate = 0;       // Hz
  // Refined: the cycle's true period (fractional samples) over which the N
  // points were read; 0 when they span the cut [Start, End) (Classic).
  double Period = 0;
  // Refined: |bin k| for k = 0 .. N/2 (double), or none.
  const double* Magnitudes = nullptr;
  // Refined, a cut far longer than its period: the input's level along the
  // cut against its first period's, GainCount points GainStep samples
  // apart (the write-back follows it), or none.
  const float* Gains = nullptr;
  int32_t GainStep = 0;
  int32_t GainCount = 0;
};

// A unison-speed playback head that first rewrites its ring one pitch cycle
// at a time with shifted formants.
//
// Its owner analyses each completed cycle once: resampled to a power-of-two
// length N, bin k of its spectrum is harmonic k of the cycle's fundamental f0.
// The head replaces the complex amplitude of each harmonic inside the band
// [LowEdgeFactor x f0, HighEdgeHz] by that of harmonic round(k / Factor),
// scaled by 1 / Factor, and fades the replacement in and out at the band's
// edges. The harmonics stay at multiples of f0 (same pitch) while their
// amplitudes come from 1/Factor of their frequency, so the spectral envelope
// is stretched by Factor: above 1 moves formants up, below 1 down. The cycle
// is transformed back, stretched to its true length and written over the
// cycle in the head's ring.
//
// The head keeps only its settings and its playing state: the spectrum, a
// work buffer and the resampler come with each cycle, so the heads of one
// owner share them and nothing here allocates.
class tFormantShiftedPlaybackHead : public tPlaybackHead {
 public:
  tFormantShiftedPlaybackHead(float factor, float lowEdgeFactor, float highEdgeHz, float fadeInFraction,
                              float fadeOutFraction);

  void SetFormant(float factor, float lowEdgeFactor, float highEdgeHz, float fadeInFraction,
                  float fadeOutFraction);

  // Re-synthesises the cycle into this head's ring. work holds at least
  // cycle.N + 2 floats and is overwritten; the resampler brings the new cycle
  // back to its true length.
  void ProcessCycle(const tCycleSpectrum& cycle, float* work, tCycleResampler& resampler);
  // The two halves of ProcessCycle, for an owner that spreads the work: the
  // formant move into work (false: nothing to re-synthesise), then the
  // inverse transform and write-back. work must not change in between.
  bool ShiftCycle(const tCycleSpectrum& cycle, float* work);
  // Inverse transform, scaling and write-back of the work spectrum.
  void FinishCycle(const tCycleSpectrum& cycle, float* work, tCycleResampler& resampler);
  // FinishCycle in pieces, for an owner that spreads it further: the
  // inverse transform and scaling, then the write-back in parts (part 0 of
  // parts first, each once, in order; the Classic write-back is all done by
  // part 0). work must not change in between.
  void InverseTransform(const tCycleSpectrum& cycle, float* work) const;
  void WriteBack(const tCycleSpectrum& cycle, const float* work, tCycleResampler& resampler, int part, int parts);

  // The formant move on an unpacked spectrum of n points (bins 0..n/2): w is
  // modified in place, x is the unmodified source, cycleLength the cycle's
  // true length at sampleRate (Hz). Bins 0 and n/2 are never touched; source
  // bins beyond the spectrum read as zero. Bins above lastBin (when it is 1
  // or more) are not moved either.
  void ShiftBins(float* w, const float* x, int32_t n, int32_t cycleLength, int32_t sampleRate,
                 int32_t lastBin = 0) const;

  // Refined tracking: each re-synthesised cycle fades in over its first half
  // (at most kJoinMax samples) from the previous cycle's continuation, so
  // two cycles of slightly different shape or length meet without a step;
  // and a moved harmonic keeps its own phase, or, raised far above its own
  // level, carries on the phase it had in the last cycle (MoveMagnitude).
  bool SmoothJoins = false;
  // The next cycle does not continue the last one (after a reset or a
  // silence): it is not faded in.
  void ForgetJoin() noexcept { joinEnd_ = olderEnd_ = carriedEnd_ = -1; }
  // Refined: what would follow the last re-synthesised cycle (its periodic
  // continuation), JoinTailLength() samples of it.
  const float* JoinTail() const noexcept { return joinTail_; }
  int32_t JoinTailLength() const noexcept { return joinTailLength_; }
  // Refined: the continuation of the re-synthesised cycle that ends at end
  // (a ring index), the last one or the one before it; length 0 when
  // neither ends there. A head replays the cycle before the newest while
  // the newest one's write-back may already be done.
  const float* TailEndingAt(int32_t end, int32_t& length) const noexcept;
  static constexpr int32_t kJoinMax = 256;

  float Factor = 1.0f;
  float LowEdgeFactor = 0.0f;
  float HighEdgeHz = 0.0f;
  float FadeInFraction = 0.0f;
  float FadeOutFraction = 0.0f;

 protected:
  struct tBand {
    float Lo, HighEdge, FadeInEnd, FadeOutStart, BinHz, LengthRatio, Rate;
  };
  tBand BandFor(int32_t n, int32_t cycleLength, int32_t sampleRate) const;
  static float BinFrequency(const tBand& band, int32_t k);
  // Moves bin k of w if it lies in the band; false when it lies outside.
  bool ShiftBin(const tBand& band, float* w, const float* x, int32_t n, int32_t k) const;
  // The move of bin k with its weight and the unrounded place of its source.
  void MoveBin(float* w, const float* x, int32_t n, int32_t k, float weight, float place) const;
  void MoveMagnitude(float* w, const float* x, int32_t n, int32_t k, float weight, float place) const;
  // Copies the cycle's spectrum into work; false when there is nothing to
  // re-synthesise (no spectrum, no ring).
  bool BeginCycle(const tCycleSpectrum& cycle, float* work) const;
  // The cycle's true length in this head's ring.
  int32_t CycleLengthOf(const tCycleSpectrum& cycle) const;
  void SmoothJoin(const tCycleSpectrum& cycle);
  // Refined write-back of the n-point periodic cycle in work: every sample of
  // [Start, End) at its own phase, faded in from the last cycle's
  // continuation, whose own continuation is kept for the next.
  // part of parts: samples [length x part / parts, length x (part + 1) / parts).
  void WritePeriodic(const tCycleSpectrum& cycle, const float* work, int part = 0, int parts = 1);
  // The cycle's gain at sample i, between its points.
  static float GainAt(const tCycleSpectrum& cycle, int32_t i);

 private:
  float joinTail_[kJoinMax] = {};  // what would follow the last cycle: its own start
  int32_t joinTailLength_ = 0;
  int32_t joinEnd_ = -1;  // ring index where the last re-synthesised cycle ended
  float olderTail_[kJoinMax] = {};  // the same of the cycle before it
  int32_t olderTailLength_ = 0;
  int32_t olderEnd_ = -1;
  // The periodic write-back under way: whether it fades in from the last
  // cycle's continuation, over how many samples, and the fade's ramp.
  bool writeJoins_ = false;
  int32_t writeFade_ = 0;
  const float* writeGains_ = nullptr;  // the fade's ramp, one value a sample
  // The raised-cosine ramps of the last two fade lengths (0: none), made
  // once and taken again while the cycles keep their length.
  struct tFadeGains {
    int32_t Length = 0;
    float Gain[kJoinMax] = {};
  };
  tFadeGains fades_[2];
  int32_t nextFade_ = 0;
  // The fade's ramp over length samples (at most kJoinMax).
  const float* FadeGains(int32_t length);
  const double* magnitudes_ = nullptr;  // the cycle's bin magnitudes while it is re-synthesised
  // Refined: the phase (a unit phasor) of each harmonic of the last
  // re-synthesised cycle, carried on to the next one for the harmonics
  // whose own phase is not worth keeping (see MoveMagnitude). carriedEnd_
  // is the ring index where that cycle ended (-1: none). Harmonics beyond
  // the first kCarriedHarmonics (above 25 kHz for any voice above 50 Hz)
  // keep their own.
  static constexpr int32_t kCarriedHarmonics = 512;
  float carriedRe_[kCarriedHarmonics] = {};
  float carriedIm_[kCarriedHarmonics] = {};
  int32_t carriedCount_ = 0;
  int32_t carriedEnd_ = -1;
  bool carrying_ = false;  // the cycle being moved continues the carried one
  void CarryPhases(const tCycleSpectrum& cycle, const float* work);
};

// A formant-shifted head whose re-synthesis can also turn the lower half of
// the affected harmonics into random-sign quadrature components (DemonMix
// blends them in), which randomises their phases. With DemonMix 0 it sounds
// exactly like the plain head but still draws one random number per affected
// bin from the process-wide generator.
class tDemonPlaybackHead : public tFormantShiftedPlaybackHead {
 public:
  using tFormantShiftedPlaybackHead::tFormantShiftedPlaybackHead;

  void ProcessCycle(const tCycleSpectrum& cycle, float* work, tCycleResampler& resampler);
  bool ShiftCycle(const tCycleSpectrum& cycle, float* work);
  void ShiftBinsDemon(float* w, const float* x, int32_t n, int32_t cycleLength, int32_t sampleRate) const;

  float DemonMix = 0.0f;
};

}  // namespace tw
