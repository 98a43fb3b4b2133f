#include "analysis/bandwidth_meter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/fft.h"
#include "platform/fpu.h"

namespace tw {

namespace {
// What a line inside the band spreads into the bins above it, down to the
// floor: the window's main lobe reaches four bins, and 100 dB below a line
// of the band's top (itself far below the strongest) two of them are left.
constexpr int32_t kSpreadBins = 2;
// How far the measured top must lie above or below the one reported before
// it is taken (fractions of the reported top).
constexpr double kWiden = 0.03, kNarrow = 0.06;
}  // namespace

tBandwidthMeter::tBandwidthMeter() {
  MaskFloatingPointExceptions();
  SetSampleRate(44100);
}

void tBandwidthMeter::SetSampleRate(int32_t sampleRate) {
  MaskFloatingPointExceptions();
  rate_ = sampleRate >= 1 ? sampleRate : 44100;
  size_ = 256;
  while (size_ < kMaxSize && size_ < rate_ / 43) size_ *= 2;
  PrepareFftTables();
  // Four-term Blackman-Harris, periodic.
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  for (int32_t i = 0; i < size_; ++i) {
    const double t = 2 * std::numbers::pi * i / size_;
    window_[i] = static_cast<float>(a0 - a1 * std::cos(t) + a2 * std::cos(2 * t) - a3 * std::cos(3 * t));
  }
  release_ = std::pow(10.0, -kReleaseDbPerSecond / 10 * size_ / rate_);
  Reset();
}

void tBandwidthMeter::Reset() noexcept {
  MaskFloatingPointExceptions();
  fill_ = 0;
  std::fill(held_, held_ + kMaxSize / 2 + 1, 0.0);
  top_ = 0.5 * rate_;
  Blocks = 0;
}

void tBandwidthMeter::Analyse() noexcept {
  fill_ = 0;
  ++Blocks;
  for (int32_t i = 0; i < size_; ++i) work_[i] = block_[i] * window_[i];
  RealFFT(work_, size_ / 2, +1);
  UnpackSpectrum(work_, size_);
  const int32_t bins = size_ / 2;
  double strongest = 0;
  for (int32_t k = 0; k <= bins; ++k) {
    const double re = work_[2 * k], im = work_[2 * k + 1];
    double held = held_[k] * release_;
    if (held < 1e-200) held = 0;  // long silence: no denormals
    held_[k] = std::max(re * re + im * im, held);
    strongest = std::max(strongest, held_[k]);
  }
  if (!(strongest > 1e-30)) return;  // nothing heard yet (or lately): the band stays as it was
  const double floor = strongest * std::pow(10.0, -kFloorDb / 10);
  int32_t k = bins;
  while (k > 0 && !(held_[k] > floor)) --k;
  // The upper edge of the highest bin that holds more than the window's
  // spread of the bins below it; the whole band when that is the last.
  const double measured =
      k >= bins - kSpreadBins ? 0.5 * rate_ : static_cast<double>(std::max(1, k + 1 - kSpreadBins)) * rate_ / size_;
  // A top that moves by a bin or two from block to block (a voice's top
  // harmonics come and go at the floor) is the same band: the top moves
  // only when the band clearly widens or narrows, so that what follows it
  // is not set anew every block.
  if (measured > top_ * (1 + kWiden) || measured < top_ * (1 - kNarrow)) top_ = measured;
}

}  // namespace tw
