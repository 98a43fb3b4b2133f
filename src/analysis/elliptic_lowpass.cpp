#include "analysis/elliptic_lowpass.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "platform/fpu.h"

namespace tw {

namespace {

using tComplex = std::complex<double>;
constexpr int kLanden = 12;  // far more steps than double precision needs

// The descending Landen sequence of the modulus k: k_n = (k_{n-1} / (1 +
// k'_{n-1}))^2, which falls so fast that a few steps reach zero.
int Landen(double k, double (&v)[kLanden]) {
  int n = 0;
  while (n < kLanden && k > 1e-300) {
    const double kc = std::sqrt((1 - k) * (1 + k));
    k = (k / (1 + kc)) * (k / (1 + kc));
    v[n++] = k;
  }
  return n;
}

// cd(u K, k) and sn(u K, k) for complex u: the value for the last modulus of
// the sequence (where cd is a cosine and sn a sine), carried back up it.
tComplex Ascend(tComplex w, double k) {
  double v[kLanden];
  const int n = Landen(k, v);
  for (int i = n - 1; i >= 0; --i) w = (1 + v[i]) * w / (1.0 + v[i] * w * w);
  return w;
}
tComplex Cd(tComplex u, double k) { return Ascend(std::cos(u * (std::numbers::pi / 2)), k); }
tComplex Sn(tComplex u, double k) { return Ascend(std::sin(u * (std::numbers::pi / 2)), k); }

// The u (in units of K) whose sn(u K, k) is w: down the sequence, then an
// arcsine.
tComplex InverseSn(tComplex w, double k) {
  double v[kLanden];
  const int n = Landen(k, v);
  double previous = k;
  for (int i = 0; i < n; ++i) {
    w = w / (1.0 + std::sqrt(1.0 - w * w * (previous * previous))) * (2 / (1 + v[i]));
    previous = v[i];
  }
  return std::asin(w) * (2 / std::numbers::pi);
}

}  // namespace

tEllipticLowPass::tEllipticLowPass() {
  MaskFloatingPointExceptions();
  // Ripple and stop band as the moduli of the design.
  const double ep = std::sqrt(std::pow(10.0, kRippleDb / 10) - 1);
  const double es = std::sqrt(std::pow(10.0, kStopDb / 10) - 1);
  const double k1 = ep / es;
  const double k1c = std::sqrt(1 - k1 * k1);
  // The selectivity k (pass edge over stop edge) that the order reaches
  // (the degree equation).
  double kc = std::pow(k1c, kOrder);
  for (int i = 1; i <= kSections; ++i) {
    const double s = std::real(Sn((2.0 * i - 1) / kOrder, k1c));
    kc *= s * s * s * s;
  }
  const double k = std::sqrt(1 - kc * kc);
  edgeRatio_ = 1 / k;
  // Zeros at j / (k cd(u_i K)), poles at j cd((u_i - j v0) K).
  const tComplex v0 = tComplex(0, -1) * InverseSn(tComplex(0, 1 / ep), k1) / static_cast<double>(kOrder);
  for (int i = 0; i < kSections; ++i) {
    const double ui = (2.0 * (i + 1) - 1) / kOrder;
    const double zeta = std::real(Cd(ui, k));
    const double zero = 1 / (k * zeta);
    const tComplex pole = tComplex(0, 1) * Cd(ui - tComplex(0, 1) * v0, k);
    zero_[i] = zero * zero;
    poleSum_[i] = -2 * pole.real();
    poleProduct_[i] = std::norm(pole);
    radius_[i] = std::sqrt(poleProduct_[i]);
  }
}

void tEllipticLowPass::Reset() noexcept {
  for (tSection& s : sections_) s.Ic1 = s.Ic2 = 0;
}

void tEllipticLowPass::SetStopEdge(double stopHz, double sampleRate) noexcept {
  glideSteps_ = 0;
  rate_ = sampleRate;
  const bool wasBypass = bypass_;
  bypass_ = !(stopHz > 0 && stopHz < 0.5 * sampleRate);
  if (bypass_ || wasBypass) Reset();
  if (bypass_) {
    stopHz_ = stopHz;
    return;
  }
  Place(stopHz);
}

void tEllipticLowPass::GlideStopEdge(double stopHz, double sampleRate, double seconds) noexcept {
  const bool finite = stopHz > 0 && stopHz < 0.5 * sampleRate;
  const int32_t steps = static_cast<int32_t>(std::min(1e6, std::max(0.0, seconds * sampleRate)));
  if (bypass_ || !finite || sampleRate != rate_ || steps < 2) {
    SetStopEdge(stopHz, sampleRate);
    return;
  }
  targetHz_ = stopHz;
  glideSteps_ = steps;
  glideRatio_ = std::pow(Warped(stopHz) / warped_, 1.0 / steps);
}

void tEllipticLowPass::GlideOn() noexcept {
  if (--glideSteps_ == 0) {
    Place(targetHz_);  // exactly where a set edge is
  } else {
    warped_ *= glideRatio_;
    SetGains(warped_);
  }
}

double tEllipticLowPass::StopEdge() const noexcept {
  if (glideSteps_ == 0) return stopHz_;
  return std::atan(warped_) / std::numbers::pi * rate_ * edgeRatio_;
}

// The pass edge of a stop edge, prewarped: the prototype's 1 rad/s lands at
// tan(pi f / rate) of s = (1 - 1/z) / (1 + 1/z).
double tEllipticLowPass::Warped(double stopHz) const noexcept {
  return std::tan(std::numbers::pi * stopHz / edgeRatio_ / rate_);
}

void tEllipticLowPass::Place(double stopHz) noexcept {
  stopHz_ = stopHz;
  warped_ = Warped(stopHz);
  for (int i = 0; i < kSections; ++i) {
    // Unit gain at DC from (s^2 + Zero w^2) / (s^2 + k g s + g^2): the
    // high-pass output weighs PoleProduct / Zero.
    tSection& s = sections_[i];
    s.K = poleSum_[i] / radius_[i];
    s.HighMix = poleProduct_[i] / zero_[i];
  }
  SetGains(warped_);
}

void tEllipticLowPass::SetGains(double warped) noexcept {
  // s^2 + PoleSum w s + PoleProduct w^2 = s^2 + k g s + g^2.
  for (int i = 0; i < kSections; ++i) {
    tSection& s = sections_[i];
    const double g = warped * radius_[i];
    s.A1 = 1 / (1 + g * (g + s.K));
    s.A2 = g * s.A1;
    s.A3 = g * s.A2;
  }
}

double tEllipticLowPass::Gain(double hz, double sampleRate) const noexcept {
  if (bypass_) return 1;
  // The sections' analog responses at the prewarped frequency.
  const double w = std::tan(std::numbers::pi * StopEdge() / edgeRatio_ / sampleRate);
  const tComplex s(0, std::tan(std::numbers::pi * hz / sampleRate) / w);
  tComplex h = 1;
  for (int i = 0; i < kSections; ++i)
    h *= poleProduct_[i] / zero_[i] * (s * s + zero_[i]) / (s * s + poleSum_[i] * s + poleProduct_[i]);
  return std::abs(h);
}

}  // namespace tw
