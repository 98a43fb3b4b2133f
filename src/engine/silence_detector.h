#pragma once

#include <cmath>
#include <cstdint>

namespace tw {

// Sliding-window RMS level meter with a fixed silence threshold.
//
// Every sample contributes x^2/N (plus a tiny offset that keeps the running
// sum away from denormals) to a ring of the last N contributions; the running
// sum of the ring is the mean square over the window. A sample is silent when
// the RMS is below 0.003 (about -50.5 dB full scale). SilenceOnset marks the
// one sample at which the signal falls silent after a stretch of sound, which
// the octaver uses as a cycle boundary and to start its fade-out.
//
// The running sum is rebuilt from the ring once per pass of the window, so
// that single-precision rounding cannot pile up over a long performance.
// The ring lives inside the object, so nothing is allocated ever.
class tRMSSilenceDetector {
 public:
  static constexpr int kMaxWindow = 2048;
  static constexpr float kThreshold = 0.003f;

  explicit tRMSSilenceDetector(int windowLength = 2);

  // Empties the window and sets its length. The length is clamped to
  // 2..2048 and rounded down to a power of two (the ring is indexed by mask).
  // Silent and SilenceOnset keep their values until the next Process.
  void Configure(int windowLength);
  // Configure with the current window length.
  void Reset();
  // Feeds one sample; updates Rms, Silent and SilenceOnset (inline: it runs
  // per sample).
  void Process(float x);

  int WindowLength() const noexcept { return n_; }

  bool Silent = false;        // the last sample is silent
  bool SilenceOnset = false;  // the last sample is the first silent one after sound
  float Rms = 0.0f;           // RMS after the last sample

 private:
  void RecomputeSum();

  float squares_[kMaxWindow] = {};
  float sum_ = 0.0f;
  uint16_t WritePos = 0;
  uint16_t n_ = 2;
  double invN_ = 0.5;  // 1 / N
  uint16_t Mask = 1;
  bool hadSound_ = false;
};

inline void tRMSSilenceDetector::Process(float x) {
  // N is a power of two, so the product with 1/N is the quotient exactly.
  const double xd = x;
  const float e = static_cast<float>(xd * xd * invN_ + 1e-18);
  sum_ = sum_ + e - squares_[WritePos];
  squares_[WritePos] = e;
  if (!std::isfinite(sum_)) RecomputeSum();
  if (sum_ > 0.0f) {
    Rms = std::sqrt(sum_) + 1e-18f;
  } else {
    Rms = 0.0f;
  }
  SilenceOnset = false;
  Silent = Rms < kThreshold;
  if (!Silent) {
    hadSound_ = true;
  } else if (hadSound_) {
    SilenceOnset = true;
    hadSound_ = false;
  }
  WritePos = static_cast<uint16_t>((WritePos + 1) & Mask);
  if (WritePos == 0) RecomputeSum();
}

}  // namespace tw
