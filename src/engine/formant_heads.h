#pragma once

#include <cstdint>
#include <vector>

#include "engine/playback_head.h"

namespace tw {

class tFormantShifter;

// A unison-speed playback head that first rewrites its ring one pitch cycle
// at a time with shifted formants.
//
// The owner analyses each completed cycle once: resampled to a power-of-two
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
// Work buffers are reserved by the owner for the longest cycle its ring can
// hold; the per-cycle path does not allocate.
class tFormantShiftedPlaybackHead : public tPlaybackHead {
 public:
  tFormantShiftedPlaybackHead(tFormantShifter& owner, float factor, float lowEdgeFactor,
                              float highEdgeHz, float fadeInFraction, float fadeOutFraction);
  virtual ~tFormantShiftedPlaybackHead();
  tFormantShiftedPlaybackHead(const tFormantShiftedPlaybackHead&) = delete;
  tFormantShiftedPlaybackHead& operator=(const tFormantShiftedPlaybackHead&) = delete;

  void SetFormant(float factor, float lowEdgeFactor, float highEdgeHz, float fadeInFraction,
                  float fadeOutFraction);

  // Reserves storage for spectra of up to bytes bytes. Allocates; call at
  // construction.
  void Reserve(int32_t bytes);
  // Grows the logical work capacity to bytes (never shrinks). False when bytes
  // exceeds the reserved storage.
  bool EnsureCapacity(int32_t bytes);
  // Frees the work buffers.
  void Release();
  int32_t WorkCapacity() const noexcept { return Capacity; }

  // Re-synthesises the owner's newest cycle [start, end) into this head's ring.
  void ProcessCycle(int32_t start, int32_t end);

  // The formant move on an unpacked spectrum of n points (bins 0..n/2): w is
  // modified in place, x is the unmodified source, cycleLength the cycle's
  // true length. Bins 0 and n/2 are never touched; source bins beyond the
  // spectrum read as zero.
  void ShiftBins(float* w, const float* x, int32_t n, int32_t cycleLength) const;

  const float* WorkSpectrum() const noexcept { return Work.data(); }

  float Factor = 1.0f;
  float LowEdgeFactor = 0.0f;
  float HighEdgeHz = 0.0f;
  float FadeInFraction = 0.0f;
  float FadeOutFraction = 0.0f;

 protected:
  struct tBand {
    float Lo, HighEdge, FadeInEnd, FadeOutStart, BinHz, LengthRatio;
  };
  tBand BandFor(int32_t n, int32_t cycleLength) const;
  float BinFrequency(const tBand& band, int32_t k) const;
  // Moves bin k of w if it lies in the band; false when it lies outside.
  bool ShiftBin(const tBand& band, float* w, const float* x, int32_t n, int32_t k) const;
  // Copies the owner's spectrum into both work buffers; the cycle's length.
  bool BeginCycle(int32_t start, int32_t end, int32_t& cycleLength);
  // Inverse transform, scaling and write-back of the work spectrum.
  void FinishCycle(int32_t start, int32_t end);

  tFormantShifter& Owner;
  std::vector<float> Work;    // the spectrum being modified, then the new cycle
  std::vector<float> Source;  // the owner's spectrum, read only
  int32_t Capacity = 0;
};

// A formant-shifted head whose re-synthesis can also turn the lower half of
// the affected harmonics into random-sign quadrature components (DemonMix
// blends them in), which randomises their phases. With DemonMix 0 it sounds
// exactly like the plain head but still draws one random number per affected
// bin from the process-wide generator.
class tDemonPlaybackHead : public tFormantShiftedPlaybackHead {
 public:
  using tFormantShiftedPlaybackHead::tFormantShiftedPlaybackHead;

  void ProcessCycle(int32_t start, int32_t end);
  void ShiftBinsDemon(float* w, const float* x, int32_t n, int32_t cycleLength) const;

  float DemonMix = 0.0f;
};

}  // namespace tw
