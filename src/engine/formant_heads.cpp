#include "engine/formant_heads.h"

#include <cmath>
#include <cstring>

#include "analysis/fft.h"
#include "engine/formant_shifter.h"
#include "platform/fpu.h"
#include "platform/numeric.h"
#include "platform/random.h"

namespace tw {

tFormantShiftedPlaybackHead::tFormantShiftedPlaybackHead(tFormantShifter& owner, float factor,
                                                         float lowEdgeFactor, float highEdgeHz,
                                                         float fadeInFraction,
                                                         float fadeOutFraction)
    : tPlaybackHead(false), Owner(owner) {
  MaskFloatingPointExceptions();
  SetFormant(factor, lowEdgeFactor, highEdgeHz, fadeInFraction, fadeOutFraction);
}

tFormantShiftedPlaybackHead::~tFormantShiftedPlaybackHead() {
  MaskFloatingPointExceptions();
  Release();
}

void tFormantShiftedPlaybackHead::SetFormant(float factor, float lowEdgeFactor, float highEdgeHz,
                                             float fadeInFraction, float fadeOutFraction) {
  Factor = factor;
  LowEdgeFactor = lowEdgeFactor;
  HighEdgeHz = highEdgeHz;
  FadeInFraction = fadeInFraction;
  FadeOutFraction = fadeOutFraction;
}

void tFormantShiftedPlaybackHead::Reserve(int32_t bytes) {
  MaskFloatingPointExceptions();
  const size_t slots = (static_cast<size_t>(bytes) + sizeof(float) - 1) / sizeof(float);
  if (Work.size() >= slots) return;
  Work.assign(slots, 0.0f);
  Source.assign(slots, 0.0f);
}

bool tFormantShiftedPlaybackHead::EnsureCapacity(int32_t bytes) {
  if (bytes < 0 || static_cast<size_t>(bytes) > Work.size() * sizeof(float)) return false;
  if (bytes > Capacity) Capacity = bytes;
  return true;
}

void tFormantShiftedPlaybackHead::Release() {
  MaskFloatingPointExceptions();
  Work = std::vector<float>();
  Source = std::vector<float>();
  Capacity = 0;
}

tFormantShiftedPlaybackHead::tBand tFormantShiftedPlaybackHead::BandFor(int32_t n,
                                                                        int32_t cycleLength) const {
  tBand b;
  const float rate = static_cast<float>(Owner.SampleRate);
  const float f0 = rate / static_cast<float>(cycleLength);
  b.Lo = f0 * LowEdgeFactor;
  b.HighEdge = HighEdgeHz;
  b.FadeInEnd = b.Lo + (HighEdgeHz - b.Lo) * FadeInFraction;
  b.FadeOutStart = b.Lo + (HighEdgeHz - b.Lo) * FadeOutFraction;
  b.BinHz = rate / static_cast<float>(n);
  b.LengthRatio = static_cast<float>(cycleLength) / static_cast<float>(n);
  return b;
}

float tFormantShiftedPlaybackHead::BinFrequency(const tBand& band, int32_t k) const {
  return static_cast<float>(k) * band.BinHz / band.LengthRatio;
}

bool tFormantShiftedPlaybackHead::ShiftBin(const tBand& band, float* w, const float* x, int32_t n,
                                           int32_t k) const {
  const float fk = BinFrequency(band, k);
  if (fk < band.Lo || fk > band.HighEdge) return false;
  float weight = 1.0f;
  if (fk < band.FadeInEnd) {
    weight = (fk - band.Lo) / (band.FadeInEnd - band.Lo);
  } else if (fk > band.FadeOutStart) {
    weight = (band.HighEdge - fk) / (band.HighEdge - band.FadeOutStart);
  }
  const float rate = static_cast<float>(Owner.SampleRate);
  const int32_t j = RoundToInt(static_cast<float>(n) * (band.LengthRatio * fk / Factor) / rate);
  if (j == k) return true;
  // A source beyond the spectrum (factor below 1 at low rates) has nothing to
  // give.
  float xr = 0.0f;
  float xi = 0.0f;
  if (j >= 0 && j <= n / 2) {
    xr = x[2 * j];
    xi = x[2 * j + 1];
  }
  w[2 * k] = weight * xr / Factor + (1.0f - weight) * w[2 * k];
  w[2 * k + 1] = weight * xi / Factor + (1.0f - weight) * w[2 * k + 1];
  return true;
}

void tFormantShiftedPlaybackHead::ShiftBins(float* w, const float* x, int32_t n,
                                            int32_t cycleLength) const {
  const tBand band = BandFor(n, cycleLength);
  const int32_t h = n / 2;
  for (int32_t k = 1; k <= h - 1; ++k) ShiftBin(band, w, x, n, k);
}

bool tFormantShiftedPlaybackHead::BeginCycle(int32_t start, int32_t end, int32_t& cycleLength) {
  const int32_t bytes = Owner.SpectrumBytes;
  const int32_t n = Owner.FftLength;
  if (n < 2 || !EnsureCapacity(bytes) || bytes < (n + 2) * static_cast<int32_t>(sizeof(float))) {
    return false;
  }
  std::memcpy(Work.data(), Owner.Spectrum(), static_cast<size_t>(bytes));
  std::memcpy(Source.data(), Owner.Spectrum(), static_cast<size_t>(bytes));
  cycleLength = end - start;
  if (cycleLength <= 0) cycleLength += Owner.BufferLength;
  return true;
}

void tFormantShiftedPlaybackHead::FinishCycle(int32_t start, int32_t end) {
  const int32_t n = Owner.FftLength;
  const int32_t h = Owner.FftHalf;
  float* w = Work.data();
  // Our transform raises nothing, so no guard is needed around it.
  PackSpectrum(w, n);
  RealFFT(w, h, -1);
  for (int32_t i = 0; i < n; ++i) w[i] = w[i] / static_cast<float>(h);
  Owner.Resampler.Load(w, n);
  Owner.Resampler.WriteCycle(Buffer, BufferLength, start, end);
}

void tFormantShiftedPlaybackHead::ProcessCycle(int32_t start, int32_t end) {
  int32_t length = 0;
  if (!BeginCycle(start, end, length)) return;
  ShiftBins(Work.data(), Source.data(), Owner.FftLength, length);
  FinishCycle(start, end);
}

namespace {
// |bin|, with tiny magnitudes taken as the squared magnitude itself.
float Magnitude(const float* w, int32_t k) {
  const float q = w[2 * k] * w[2 * k] + w[2 * k + 1] * w[2 * k + 1];
  return q > 0.000001f ? std::sqrt(q) : q;
}
}  // namespace

void tDemonPlaybackHead::ShiftBinsDemon(float* w, const float* x, int32_t n,
                                        int32_t cycleLength) const {
  const tBand band = BandFor(n, cycleLength);
  const int32_t h = n / 2;
  for (int32_t k = 1; k <= h - 1; ++k) {
    bool hasMagnitude = false;
    float m = 0.0f;
    if (ShiftBin(band, w, x, n, k)) {
      m = Magnitude(w, k);
      hasMagnitude = true;
    } else if (BinFrequency(band, k) > band.HighEdge) {
      m = Magnitude(w, k);
      hasMagnitude = true;
    }
    if (hasMagnitude && k < h / 2) {
      if (RandomFloat() < 0.5) m = -m;
      w[2 * k] = (1.0f - DemonMix) * w[2 * k];
      w[2 * k + 1] = (1.0f - DemonMix) * w[2 * k + 1] + DemonMix * m;
    }
  }
}

void tDemonPlaybackHead::ProcessCycle(int32_t start, int32_t end) {
  int32_t length = 0;
  if (!BeginCycle(start, end, length)) return;
  ShiftBinsDemon(Work.data(), Source.data(), Owner.FftLength, length);
  FinishCycle(start, end);
}

}  // namespace tw
