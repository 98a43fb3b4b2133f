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
// How far the measured top must lie above the one reported before it is
// taken at once (a fraction of the reported top), and how long it must lie
// below it before the band narrows.
constexpr double kWiden = 0.03;
constexpr double kNarrowSeconds = 0.25;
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
  constexpr double kA0 = 0.35875, kA1 = 0.48829, kA2 = 0.14128, kA3 = 0.01168;
  for (int32_t i = 0; i < size_; ++i) {
    const double t = 2 * std::numbers::pi * i / size_;
    window_[i] = static_cast<float>(kA0 - kA1 * std::cos(t) + kA2 * std::cos(2 * t) - kA3 * std::cos(3 * t));
  }
  release_ = std::pow(10.0, -kReleaseDbPerSecond / 10 * size_ / rate_);
  levelRelease_ = std::pow(10.0, -kLevelReleaseDbPerSecond / 10 * size_ / rate_);
  narrowBlocks_ = std::max<int32_t>(1, static_cast<int32_t>(kNarrowSeconds * rate_ / size_));
  Reset();
}

void tBandwidthMeter::Reset() noexcept {
  MaskFloatingPointExceptions();
  fill_ = 0;
  std::fill(held_, held_ + kMaxSize / 2 + 1, 0.0);
  std::fill(previous_, previous_ + kMaxSize / 2 + 1, 0.0f);
  std::fill(older_, older_ + kMaxSize / 2 + 1, 0.0f);
  top_ = 0.5 * rate_;
  below_ = 0;
  lower_ = 0;
  known_ = false;
  level_ = 0;
  Blocks = 0;
}

void tBandwidthMeter::Analyse() noexcept {
  fill_ = 0;
  ++Blocks;
  for (int32_t i = 0; i < size_; ++i) work_[i] = block_[i] * window_[i];
  RealFFT(work_, size_ / 2, +1);
  UnpackSpectrum(work_, size_);
  const int32_t bins = size_ / 2;
  double loudest = 0;
  for (int32_t k = 0; k <= bins; ++k) {
    const double re = work_[2 * k], im = work_[2 * k + 1];
    work_[k] = static_cast<float>(re * re + im * im);  // the block's power, bin by bin, in place
    loudest = std::max(loudest, static_cast<double>(work_[k]));
  }
  // Only the sound counts, not what is left between its notes (a breath, a
  // room's noise, a synthesiser's hiss far below the voice): a block more
  // than kGateDb below the sound's recent level leaves the band as it was.
  level_ = std::max(loudest, level_ * levelRelease_);
  const bool heard = loudest > 1e-30 && loudest >= level_ * std::pow(10.0, -kGateDb / 10);
  double strongest = 0;
  for (int32_t k = 0; k <= bins; ++k) {
    // The median of this block and the two before it: a click (one block
    // of broadband, a note's hard start) is no part of the band, while
    // anything that lasts two blocks is.
    const float a = work_[k], b = previous_[k], c = older_[k];
    const float median = std::max(std::min(a, b), std::min(std::max(a, b), c));
    older_[k] = b;
    previous_[k] = a;
    if (!heard) continue;
    double held = held_[k] * release_;
    if (held < 1e-200) held = 0;  // no denormals
    held_[k] = std::max(static_cast<double>(median), held);
    strongest = std::max(strongest, held_[k]);
  }
  if (!heard || !(strongest > 1e-30)) return;
  const double floor = strongest * std::pow(10.0, -kFloorDb / 10);
  int32_t k = bins;
  while (k > 0 && !(held_[k] > floor)) --k;
  // The upper edge of the highest bin that holds more than the window's
  // spread of the bins below it; the whole band when that is the last.
  const double measured =
      k >= bins - kSpreadBins ? 0.5 * rate_ : static_cast<double>(std::max(1, k + 1 - kSpreadBins)) * rate_ / size_;
  // A top that moves by a bin or two from block to block (a voice's top
  // harmonics come and go at the floor) is the same band, so that what
  // follows it is not set anew every block: the top widens at once when the
  // band clearly does (and the first time anything is heard), and narrows
  // only once every block for a while has found it lower, to the highest of
  // them.
  if (!known_ || measured > top_ * (1 + kWiden)) {
    known_ = true;
    top_ = measured;
    below_ = 0;
  } else if (measured < top_) {
    lower_ = below_ == 0 ? measured : std::max(lower_, measured);
    if (++below_ >= narrowBlocks_) {
      top_ = lower_;
      below_ = 0;
    }
  } else {
    below_ = 0;
  }
}

}  // namespace tw
