#include "analysis/filters.h"

#include <cmath>
#include <numbers>

#include "platform/fpu.h"

namespace tw {

namespace {

// Design limits. The formulas need 0 < w0 < pi and Q > 0; at the edges the
// float32 coefficients put a pole on the unit circle. The ceiling keeps a
// design at least 0.1 % of the rate below Nyquist (so 14000 Hz at 28000 Hz
// becomes 13972 Hz), the floor for a non-positive frequency mirrors it at
// the bottom, and a non-positive Q becomes a heavily damped but stable 0.01.
constexpr double kMaxFrequencyRatio = 0.499;
constexpr double kMinFrequencyRatio = 0.001;
constexpr double kMinQ = 0.01;

double DesignFrequency(double frequency, double rate) {
  if (!(frequency > 0.0)) return kMinFrequencyRatio * rate;  // also NaN
  if (frequency > kMaxFrequencyRatio * rate) return kMaxFrequencyRatio * rate;
  return frequency;
}

double DesignQ(double q) { return q > 0.0 ? q : kMinQ; }

}  // namespace

tFilter::tFilter() { MaskFloatingPointExceptions(); }

void tFilter::SetParams(int32_t sampleRate, uint8_t filterType, float frequency, float q,
                        float gainDb) {
  MaskFloatingPointExceptions();
  if (sampleRate == SampleRate && filterType == FilterType && frequency == Frequency &&
      q == Q && gainDb == GainDB)
    return;
  SampleRate = sampleRate;
  FilterType = filterType;
  Frequency = frequency;
  Q = q;
  GainDB = gainDb;
  if (FilterType > ftPeaking) return;  // Process outputs 0; coefficients stay

  if (FilterType == ftGain) {
    B0 = static_cast<float>(std::pow(10.0, GainDB / 20.0));
    return;
  }

  if (SampleRate <= 0) {  // no meaningful design: silence (output -1e-20)
    InvA0 = A1 = A2 = B0 = B1 = B2 = 0.0f;
    return;
  }

  const double rate = SampleRate;
  const double w0 = 2.0 * std::numbers::pi * DesignFrequency(Frequency, rate) / rate;
  const double sn = std::sin(w0);
  const double cs = std::cos(w0);
  const double alpha = sn / (2.0 * DesignQ(Q));
  const double gain = std::pow(10.0, GainDB / 20.0);   // types 1..4
  const double amp = std::pow(10.0, GainDB / 40.0);   // types 5..7
  // Shelf slope S = 1: sqrt((amp^2 + 1) / S - (amp - 1)^2) = sqrt(2 amp).
  const double beta = sn * std::sqrt(2.0 * amp);

  double a0 = 1, a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
  switch (FilterType) {
    case ftLowPass:
      a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha;
      b0 = gain * (1 - cs) / 2; b1 = gain * (1 - cs); b2 = gain * (1 - cs) / 2;
      break;
    case ftHighPass:
      a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha;
      b0 = gain * (1 + cs) / 2; b1 = -gain * (1 + cs); b2 = gain * (1 + cs) / 2;
      break;
    case ftBandPass:
      a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha;
      b0 = gain * alpha; b1 = 0; b2 = -gain * alpha;
      break;
    case ftNotch:
      a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha;
      b0 = gain; b1 = -2 * gain * cs; b2 = gain;
      break;
    case ftLowShelf:
      a0 = (amp + 1) + (amp - 1) * cs + beta;
      a1 = -2 * ((amp - 1) + (amp + 1) * cs);
      a2 = (amp + 1) + (amp - 1) * cs - beta;
      b0 = amp * ((amp + 1) - (amp - 1) * cs + beta);
      b1 = 2 * amp * ((amp - 1) - (amp + 1) * cs);
      b2 = amp * ((amp + 1) - (amp - 1) * cs - beta);
      break;
    case ftHighShelf:
      a0 = (amp + 1) - (amp - 1) * cs + beta;
      a1 = 2 * ((amp - 1) - (amp + 1) * cs);
      a2 = (amp + 1) - (amp - 1) * cs - beta;
      b0 = amp * ((amp + 1) + (amp - 1) * cs + beta);
      b1 = -2 * amp * ((amp - 1) + (amp + 1) * cs);
      b2 = amp * ((amp + 1) + (amp - 1) * cs - beta);
      break;
    case ftPeaking:
      a0 = 1 + alpha / amp; a1 = -2 * cs; a2 = 1 - alpha / amp;
      b0 = 1 + alpha * amp; b1 = -2 * cs; b2 = 1 - alpha * amp;
      break;
    default:
      break;
  }
  const double inv = 1.0 / a0;
  InvA0 = static_cast<float>(inv);
  A1 = static_cast<float>(a1 * inv);
  A2 = static_cast<float>(a2 * inv);
  B0 = static_cast<float>(b0 * inv);
  B1 = static_cast<float>(b1 * inv);
  B2 = static_cast<float>(b2 * inv);
}

void tFilter::ProcessBlock(const float* in, float* out, int32_t count) {
  if (count <= 0) return;
  if (FilterType < ftLowPass || FilterType > ftPeaking) {
    for (int32_t i = 0; i < count; ++i) out[i] = Process(in[i]);
    return;
  }
  const tBiquadStep step = tBiquadStep::Of(*this);
  float x1 = X1, x2 = X2, y1 = Y1, y2 = Y2;
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    const float y = step(x, x1, x2, y1, y2);
    y2 = y1;
    y1 = y;
    x2 = x1;
    x1 = x;
    out[i] = y;
  }
  X1 = x1;
  X2 = x2;
  Y1 = y1;
  Y2 = y2;
}

void tFilter::Reset() {
  MaskFloatingPointExceptions();
  X1 = X2 = Y1 = Y2 = 0.0f;
}

tFastMedian::tFastMedian(int32_t windowLength) {
  MaskFloatingPointExceptions();
  if (windowLength > kMaxWindow)
    throw std::length_error("tFastMedian: window longer than 127 samples");
  WindowLength = windowLength;
  MedianIndex = WindowLength / 2;
  StampModulus = 128;
  StampMask = 127;
  Settled = false;
  Reset();
}

void tFastMedian::Reset() {
  MaskFloatingPointExceptions();
  for (int32_t i = 0; i < WindowLength; ++i) {
    SortedValues[i] = 0.0f;
    Stamps[i] = i;
  }
  StampCounter = WindowLength;
}

float tFastMedian::Process(float Input) {
  const int32_t n = WindowLength;
  const int32_t expired = (StampCounter + StampModulus - n) & StampMask;

  // One scan from the top: find the leaving entry by its stamp and the lowest
  // entry above Input (the new value goes above any equal ones).
  int32_t removeAt = -1;
  int32_t insertAt = n;
  for (int32_t i = n - 1; i >= 0; --i) {
    if (Stamps[i] == expired) {
      removeAt = i;
    } else if (Input < SortedValues[i]) {
      insertAt = i;
    }
  }
  if (removeAt < 0) throw EGeneralError();

  for (int32_t i = removeAt; i < n - 1; ++i) {
    SortedValues[i] = SortedValues[i + 1];
    Stamps[i] = Stamps[i + 1];
  }
  if (insertAt > removeAt) --insertAt;
  for (int32_t i = n - 1; i > insertAt; --i) {
    SortedValues[i] = SortedValues[i - 1];
    Stamps[i] = Stamps[i - 1];
  }
  SortedValues[insertAt] = Input;
  Stamps[insertAt] = StampCounter;

  const float out = Settled ? SortedValues[MedianIndex] : Input;
  StampCounter = (StampCounter + 1) & StampMask;
  if (removeAt == n - 1) Settled = true;
  return out;
}

}  // namespace tw
