#include "engine/silence_detector.h"

#include <cmath>

#include "platform/fpu.h"

namespace tw {

tRMSSilenceDetector::tRMSSilenceDetector(int windowLength) {
  MaskFloatingPointExceptions();
  Configure(windowLength);
}

void tRMSSilenceDetector::Configure(int windowLength) {
  MaskFloatingPointExceptions();
  int n = windowLength;
  if (n > kMaxWindow) n = kMaxWindow;
  if (n < 2) n = 2;
  int pow2 = 2;
  while (pow2 * 2 <= n) pow2 *= 2;
  for (float& s : squares_) s = 0.0f;
  n_ = static_cast<uint16_t>(pow2);
  invN_ = 1.0 / pow2;
  Mask = static_cast<uint16_t>(pow2 - 1);
  sum_ = 0.0f;
  passSum_ = 0.0;
  Rms = 0.0f;
  WritePos = 0;
  hadSound_ = false;
}

void tRMSSilenceDetector::Reset() { Configure(n_); }

// The running sum is kept incrementally in single precision, and its
// rounding errors do not cancel: after some 20 s of loud input the residue
// alone exceeds the threshold and silence is never detected again. So the sum
// is rebuilt from the ring once per pass of the write position. The same
// rebuild rescues a sum made NaN or infinite by a non-finite sample, once
// that sample has left the window.
//
// The rebuild at the end of a pass adds what the pass wrote, in the order it
// wrote it, so it is added up as the pass goes (passSum_); only the rescue
// reads the ring.
float tRMSSilenceDetector::RingSum() const {
  double s = 0.0;
  for (int i = 0; i < n_; ++i) s += squares_[i];
  return static_cast<float>(s);
}

}  // namespace tw
