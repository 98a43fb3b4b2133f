#pragma once

#include <cstdint>

namespace tw {

// An eighth-order elliptic (Cauer) low-pass: unit gain at DC and within
// kRippleDb above it up to its pass edge, at least kStopDb below the pass
// band's ripple from its stop edge on. Four sections give the steepest
// transition there is for that: the stop edge lies only EdgeRatio() (about
// 1.055) above the pass edge, where a Butterworth of the same order needs
// 1.8 times. It is placed by its stop edge, the frequency above which
// nothing may pass, and can be moved while it runs (GlideStopEdge).
//
// The analog prototype is designed once, from the classical solution with
// Jacobi elliptic functions (computed by Landen's descending transformation):
// its zeros lie on the imaginary axis above the stop edge, its poles on an
// ellipse-like curve inside the pass band. Each pole pair runs as a
// state-variable filter on trapezoidal integrators (the bilinear transform,
// prewarped at the pass edge), which keeps its state meaningful when its
// frequency moves.
class tEllipticLowPass {
 public:
  static constexpr int kOrder = 8;
  static constexpr int kSections = kOrder / 2;
  static constexpr double kRippleDb = 0.1;
  static constexpr double kStopDb = 40.0;

  tEllipticLowPass();

  // The stop edge at stopHz for sampleRate (both Hz); the pass edge lies at
  // stopHz / EdgeRatio(). A stop edge at or above half the rate leaves the
  // filter a straight wire (nothing to band-limit).
  void SetStopEdge(double stopHz, double sampleRate) noexcept;
  // The same, but the edge glides there from where it is, geometrically
  // (in the prewarped frequency) over about seconds, a little every sample:
  // a filter whose poles jump while it rings makes a small click, and an
  // edge moved in steps of a few samples makes one at every step, a buzz
  // at the step rate and its multiples. A jump when either edge is a
  // bypass.
  void GlideStopEdge(double stopHz, double sampleRate, double seconds) noexcept;
  // Where the edge is now, and where it is going.
  double StopEdge() const noexcept;
  double TargetStopEdge() const noexcept { return glideSteps_ > 0 ? targetHz_ : stopHz_; }
  bool Gliding() const noexcept { return glideSteps_ > 0; }
  // Stop edge over pass edge of the design (about 1.055).
  double EdgeRatio() const noexcept { return edgeRatio_; }

  void Reset() noexcept;
  double Process(double x) noexcept {
    if (bypass_) return x;
    if (glideSteps_ > 0) GlideOn();
    for (tSection& s : sections_) {
      // One pole pair as a state-variable filter (trapezoidal integrators),
      // its zero pair mixed from the high- and low-pass outputs.
      const double v3 = x - s.Ic2;
      const double v1 = s.A1 * s.Ic1 + s.A2 * v3;
      const double v2 = s.Ic2 + s.A2 * s.Ic1 + s.A3 * v3;
      s.Ic1 = 2 * v1 - s.Ic1;
      s.Ic2 = 2 * v2 - s.Ic2;
      x = s.HighMix * (x - s.K * v1 - v2) + v2;
    }
    return x;
  }

  // The magnitude response at hz (for tests and reports).
  double Gain(double hz, double sampleRate) const noexcept;

 private:
  // A section's states are the two integrators' (not a direct form's), so
  // moving its edge while it runs only changes how fast they move on: no
  // step in the output.
  struct tSection {
    double K = 0, A1 = 0, A2 = 0, A3 = 0;  // damping and the integrators' gains
    double HighMix = 0;                    // high-pass weight that puts the zeros where they belong
    double Ic1 = 0, Ic2 = 0;
  };
  // Prototype with its pass edge at 1 rad/s: per section the zero's squared
  // magnitude (s^2 + Zero) and the pole pair's s^2 + PoleSum s + PoleProduct.
  double zero_[kSections] = {};
  double poleSum_[kSections] = {};
  double poleProduct_[kSections] = {};
  double edgeRatio_ = 1;
  tSection sections_[kSections];
  bool bypass_ = true;
  double stopHz_ = 0;
  double rate_ = 0;
  // The prewarped pass edge in use, tan(pi pass / rate), and each section's
  // pole radius in the prototype (the section's gains follow from the two).
  double warped_ = 0;
  double radius_[kSections] = {};
  // A glide under way: samples left, the prewarped edge's factor a sample.
  int32_t glideSteps_ = 0;
  double glideRatio_ = 1;
  double targetHz_ = 0;
  void GlideOn() noexcept;
  void Place(double stopHz) noexcept;
  void SetGains(double warped) noexcept;
  double Warped(double stopHz) const noexcept;
};

}  // namespace tw
