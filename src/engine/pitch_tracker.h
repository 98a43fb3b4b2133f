#pragma once

#include <cstdint>

namespace tw {

// Pitch of the unshifted input for the Refined tracking mode.
//
// The input is low-passed and decimated to about 11-12 kHz (a pitch period
// is still resolved to a fraction of a sample there, by a parabola), and
// every Hop decimated samples the newest stretch is analysed by the
// cumulative-mean-normalised difference of de Cheveigne and Kawahara (YIN):
// the period is the first dip of that function below a threshold, so that a
// strong second harmonic is not taken for the fundamental, and a dip at
// twice or half the previous period does not win over one near it unless it
// is clearly deeper (a voice moves by less than an octave between two
// analyses). The difference function of one analysis is computed a few lags
// per decimated sample over the following hop, so the work is spread evenly
// over the blocks; the verdict comes at the end of the hop.
//
// Everything lives in fixed arrays inside the object: nothing is allocated.
class tPitchTracker {
 public:
  tPitchTracker();

  // Rates below 1 Hz are taken as 44100. Resets.
  void SetSampleRate(int32_t sampleRate);
  void Reset();
  // One input sample (inline: most calls only filter).
  void Process(float x);

  // The latest period in input samples (fractional); 0 while no pitch is
  // found (silence, noise, before the first analysis).
  double Period = 0;
  // The depth of the chosen dip (0 = perfectly periodic, 1 = noise).
  float Aperiodicity = 1.0f;

  static constexpr double kMinHz = 50.0;
  static constexpr double kMaxHz = 1000.0;
  static constexpr int32_t kHop = 64;  // decimated samples between verdicts

 private:
  struct tBiquad {
    double B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0, Z1 = 0, Z2 = 0;
    void LowPass(double hz, double q, double rate);
    double Process(double x) {
      const double y = B0 * x + Z1;
      Z1 = B1 * x - A1 * y + Z2;
      Z2 = B2 * x - A2 * y;
      return y;
    }
  };

  void Decimated(float x);
  void BeginAnalysis();
  void ComputeLags(int32_t upTo);
  static float SquaredDifference(const float* a, const float* b, int32_t n) noexcept;
  void Conclude();

  static constexpr int32_t kMaxTau = 512;
  static constexpr int32_t kRing = 2048;
  float ring_[kRing] = {};
  float frame_[2 * kMaxTau + 2] = {};  // the stretch under analysis, unwrapped
  float diff_[kMaxTau + 2] = {};       // difference function by lag
  tBiquad aa1_, aa2_;                  // the decimation low-pass
  int32_t rate_ = 0;
  int32_t factor_ = 4;   // decimation factor
  int32_t phase_ = 0;    // input samples since the last decimated one
  int32_t written_ = 0;  // decimated samples written
  int32_t tauMin_ = 11, tauMax_ = 221, window_ = 221;
  int32_t lagsDone_ = 0, sinceHop_ = 0;
  bool analysing_ = false;
  float frameEnergy_ = 0;
  double lastTau_ = 0;  // previous verdict in decimated samples, 0 = none
};

inline void tPitchTracker::Process(float x) {
  const double y = aa2_.Process(aa1_.Process(x));
  if (++phase_ >= factor_) {
    phase_ = 0;
    Decimated(static_cast<float>(y));
  }
}

}  // namespace tw
