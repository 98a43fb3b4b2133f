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
  // count samples from x, exactly as count calls of Process, with each
  // sample's Silent and SilenceOnset to silent and onset. Afterwards the
  // fields hold what the last call of Process would have left.
  void ProcessBlock(const float* x, int32_t count, bool* silent, bool* onset);

  // The running state of a stretch, held in locals by the caller (the
  // ring's stores cannot alias them, so the sums' recursions stay in
  // registers): Begin takes it from the meter, Step feeds one sample as
  // Process does, End puts it back. Between Begin and End only Step may
  // touch the meter.
  struct tRun {
    float Sum, Rms;
    double PassSum;
    uint16_t WritePos;
    bool HadSound, Silent, Onset;
  };
  tRun Begin() const noexcept { return {sum_, Rms, passSum_, WritePos, hadSound_, Silent, SilenceOnset}; }
  void End(const tRun& r) noexcept;
  [[gnu::always_inline]] inline void Step(tRun& r, float x);

  int WindowLength() const noexcept { return n_; }

  bool Silent = false;        // the last sample is silent
  bool SilenceOnset = false;  // the last sample is the first silent one after sound
  float Rms = 0.0f;           // RMS after the last sample

 private:
  // The ring's contributions added up in double precision, in ring order.
  float RingSum() const;

  float squares_[kMaxWindow] = {};
  float sum_ = 0.0f;
  // The sum of this pass's contributions so far, in the order of the ring,
  // which is the order in which the rebuild at the pass's end adds them: at
  // the end of the pass it is that rebuild's sum, spread over the pass.
  double passSum_ = 0.0;
  uint16_t WritePos = 0;
  uint16_t n_ = 2;
  double invN_ = 0.5;  // 1 / N
  uint16_t Mask = 1;
  bool hadSound_ = false;
};

inline void tRMSSilenceDetector::Process(float x) { ProcessBlock(&x, 1, &Silent, &SilenceOnset); }

inline void tRMSSilenceDetector::Step(tRun& r, float x) {
  // N is a power of two, so the product with 1/N is the quotient exactly.
  const double xd = x;
  const float e = static_cast<float>(xd * xd * invN_ + 1e-18);
  r.Sum = r.Sum + e - squares_[r.WritePos];
  squares_[r.WritePos] = e;
  r.PassSum += e;
  if (!std::isfinite(r.Sum)) r.Sum = RingSum();
  r.Rms = r.Sum > 0.0f ? std::sqrt(r.Sum) + 1e-18f : 0.0f;
  r.Onset = false;
  r.Silent = r.Rms < kThreshold;
  if (!r.Silent) {
    r.HadSound = true;
  } else if (r.HadSound) {
    r.Onset = true;
    r.HadSound = false;
  }
  r.WritePos = static_cast<uint16_t>((r.WritePos + 1) & Mask);
  if (r.WritePos == 0) {
    // The pass is complete: its contributions' sum is the ring's.
    r.Sum = static_cast<float>(r.PassSum);
    r.PassSum = 0.0;
  }
}

inline void tRMSSilenceDetector::End(const tRun& r) noexcept {
  sum_ = r.Sum;
  Rms = r.Rms;
  passSum_ = r.PassSum;
  WritePos = r.WritePos;
  hadSound_ = r.HadSound;
  Silent = r.Silent;
  SilenceOnset = r.Onset;
}

inline void tRMSSilenceDetector::ProcessBlock(const float* x, int32_t count, bool* silent, bool* onset) {
  tRun r = Begin();
  for (int32_t i = 0; i < count; ++i) {
    Step(r, x[i]);
    silent[i] = r.Silent;
    onset[i] = r.Onset;
  }
  End(r);
}

}  // namespace tw
