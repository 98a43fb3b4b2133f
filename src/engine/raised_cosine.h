#pragma once

// A raised-cosine ramp from 0 to 1, step by step without a cosine per step.

#include <cmath>
#include <numbers>

namespace tw {

// The values 0.5 - 0.5 cos(pi (i + offset) / length) for i = 0, 1, ...: a
// rotation by pi / length carries the cosine and sine along, so a ramp costs
// four multiplications a step (in double precision its error stays far below
// a float's over any ramp the engine makes).
class tRaisedCosine {
 public:
  void Start(double length, double offset = 0.5) noexcept {
    const double step = std::numbers::pi / length;
    stepCos_ = std::cos(step);
    stepSin_ = std::sin(step);
    cos_ = std::cos(step * offset);
    sin_ = std::sin(step * offset);
  }
  // The ramp's next value.
  double Next() noexcept {
    const double g = 0.5 - 0.5 * cos_;
    const double c = cos_ * stepCos_ - sin_ * stepSin_;
    sin_ = sin_ * stepCos_ + cos_ * stepSin_;
    cos_ = c;
    return g;
  }

 private:
  double cos_ = 1, sin_ = 0, stepCos_ = 1, stepSin_ = 0;
};

}  // namespace tw
