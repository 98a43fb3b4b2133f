#pragma once

// Per-sample filters of the analysis layer: a second-order recursive filter
// designed from rate, type, frequency, Q and gain, and a running median over a
// short window. Both take and return one 32-bit float per call and allocate
// nothing while running.

#include <cstdint>
#include <stdexcept>

namespace tw {

// The system's general error: raised with an empty message when an object
// finds its own state inconsistent (the running median with a window of 0 or
// less).
class EGeneralError : public std::runtime_error {
 public:
  EGeneralError() : std::runtime_error("") {}
};

// Response types of tFilter (the value of tFilter::FilterType).
enum tFilterType : uint8_t {
  ftGain = 0,        // plain gain, no recursion
  ftLowPass = 1,     // low-pass
  ftHighPass = 2,    // high-pass
  ftBandPass = 3,    // band-pass, 0 dB at the peak
  ftNotch = 4,       // notch
  ftLowShelf = 5,    // low shelf, slope 1
  ftHighShelf = 6,   // high shelf, slope 1
  ftPeaking = 7,     // peaking equaliser
};

// Common interface of the per-sample filters.
class tFilterBase {
 public:
  virtual ~tFilterBase() = default;
  // One step: takes one sample, returns one sample.
  virtual float Process(float Input) = 0;
  // Clears the history (the window, for the median).
  virtual void Reset() = 0;
};

// Biquad. The coefficients are designed once per change of the design values
// and stored already divided by a0. Every output has 1e-20 subtracted, so a
// recursive path fed silence settles at a tiny negative value instead of
// sinking into denormals.
//
// A new filter is type ftGain with B0 = 0 at 44100 Hz: it outputs -1e-20 for
// every input until it is designed.
class tFilter : public tFilterBase {
 public:
  tFilter();

  // Designs the coefficients for SampleRate (Hz), a response type (tFilterType;
  // 8 or more makes every later output 0), Frequency (Hz), Q and GainDB (dB).
  // Returns at once, changing nothing, when all five equal the stored values.
  // Keeps the history. The design values are stored as given; the design
  // itself keeps to defined, stable territory:
  //  - a frequency above 0.499 x SampleRate is designed at 0.499 x SampleRate;
  //  - a frequency of 0 or less (or NaN) is designed at 0.001 x SampleRate;
  //  - a Q of 0 or less (or NaN) is designed as Q 0.01;
  //  - a SampleRate of 0 or less gives all-zero coefficients (output -1e-20).
  void SetParams(int32_t SampleRate, uint8_t FilterType, float Frequency, float Q, float GainDB);

  // One filter step (also valid through tFilterBase).
  float Process(float Input) final;

  // count steps, Input from in, outputs to out (which may be in): exactly
  // count calls of Process, with the history and coefficients held in
  // registers for the stretch.
  void ProcessBlock(const float* in, float* out, int32_t count);

  // Clears X1, X2, Y1, Y2; the design stays.
  void Reset() final;

  float X1 = 0, X2 = 0;  // previous input and the one before
  float Y1 = 0, Y2 = 0;  // previous output and the one before
  float InvA0 = 0;       // 1 / a0 of the current design
  float A1 = 0, A2 = 0;  // feedback coefficients / a0
  float B0 = 0, B1 = 0, B2 = 0;  // feed-forward coefficients / a0
  float Frequency = 0;   // design frequency in Hz, as last given
  float Q = 0;           // quality factor, as last given
  float GainDB = 0;      // gain in dB, as last given
  uint8_t FilterType = ftGain;  // response type, as last given
  int32_t SampleRate = 44100;   // sample rate of the current design (Hz)
};

// One recursive step on values held in double: the coefficients and the
// history are the float32 fields converted exactly, the sum is rounded to
// float32 at the end; the term of the previous output comes last so that the
// recursion's critical path is one multiply and one subtraction. Process and every stretch-at-a-time loop share it, so
// they give the same bits.
struct tBiquadStep {
  double B0, B1, B2, A1, A2;
  static tBiquadStep Of(const tFilter& f);
  float operator()(double x, double x1, double x2, double y1, double y2) const {
    return static_cast<float>((B0 * x + B1 * x1 + B2 * x2 - A2 * y2 - 1e-20) - A1 * y1);
  }
};

inline tBiquadStep tBiquadStep::Of(const tFilter& f) {
  return {double(f.B0), double(f.B1), double(f.B2), double(f.A1), double(f.A2)};
}

inline float tFilter::Process(float Input) {
  float out;
  if (FilterType >= ftLowPass && FilterType <= ftPeaking) {
    out = tBiquadStep::Of(*this)(Input, X1, X2, Y1, Y2);
  } else if (FilterType == ftGain) {
    out = static_cast<float>(double(B0) * Input - 1e-20);
  } else {
    out = 0.0f;
  }
  Y2 = Y1;
  Y1 = out;
  X2 = X1;
  X1 = Input;
  return out;
}

// Running median over the last WindowLength samples (1..127), kept as a
// sorted window in which every value carries its arrival stamp (mod 128), so
// that the leaving value is found by its stamp in the same scan that finds the
// place of the new one. For an even window the upper middle value is the
// output. Of equal values the newer one sits above the older.
//
// Until the first call in which the leaving value held the top place of the
// window, the median has not seen enough varied data and returns its input;
// from then on (Settled) it returns the median, for the rest of its life.
class tFastMedian : public tFilterBase {
 public:
  static constexpr int32_t kMaxWindow = 127;

  // Stores the window length and resets. A length above 127 would overrun the
  // arrays and is refused with std::length_error. A length of 0 or less is
  // accepted here, but the first Process raises EGeneralError.
  explicit tFastMedian(int32_t WindowLength);

  // Takes Input into the window, drops the oldest value and returns the
  // median (or Input while not Settled). Raises EGeneralError when the
  // leaving value is not in the window (window length 0 or less).
  float Process(float Input) final;

  // Fills the window with zeros stamped 0..N-1; StampCounter = N. Does not
  // change Settled.
  void Reset() final;

  int32_t WindowLength = 0;     // N
  int32_t MedianIndex = 0;      // N div 2
  int32_t StampModulus = 128;   // stamps run modulo this
  int32_t StampMask = 127;      // StampModulus - 1
  int32_t StampCounter = 0;     // stamp of the next sample, 0..127
  float SortedValues[kMaxWindow] = {};  // window values, ascending (first N used)
  int32_t Stamps[kMaxWindow] = {};      // arrival stamp of each value
  bool Settled = false;         // false: Process returns its input
};

}  // namespace tw
