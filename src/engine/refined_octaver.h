#pragma once

#include <cstdint>
#include <vector>

#include "analysis/elliptic_lowpass.h"
#include "engine/raised_cosine.h"

namespace tw {

// One octave down or up for the Refined tracking mode: the signal is read
// from a ring at half or double speed by a tap whose delay drifts, and when
// the delay leaves its range a second tap takes over a whole number of pitch
// periods further on (down) or back (up), crossfaded with a raised cosine.
// Both taps then read the same point of the waveform's cycle, so the join is
// not heard: nothing is cut at a cycle boundary.
//
// - The period comes from the pitch tracker on the unshifted input. A period
//   known an octave too long still gives whole periods; one an octave too
//   short is caught because the jump is chosen between k and k + 1 times the
//   period, and either is refined to the best match of the two taps'
//   waveforms (normalised cross-correlation, a parabola through the best lag
//   to the nearest half sample). Without a pitch the jump is searched over
//   one longest period.
// - Reading at half speed meets half-sample positions: they are interpolated
//   by a 64-tap Kaiser-windowed sinc (about -100 dB for images), never held;
//   the ring holds the input low-passed at 0.36 x rate, so that nothing
//   reaches the interpolator's transition band.
//   The jumps are whole or half samples, so no other fraction arises.
// - Reading at double speed drops every other sample: the ring holds the
//   input below a quarter of the rate (an eighth-order elliptic low-pass,
//   whose stop band begins there), and below the band the input occupies
//   (LimitBand): what lies above that is no part of the voice, and doubled it
//   would land above anything the voice has (the formant shifter's
//   cycle-by-cycle re-synthesis spreads each harmonic a little, and at the
//   top of a voice's band some of that spreads across it).
//   The half-speed path has its own low-pass (a Butterworth, below).
//
// The ring, of a length for the rate (RingLengthFor), is made apart from the
// octaver (MakeRing, on whichever thread may allocate) and handed to it
// (AdoptRing), so that an owner that runs the Classic mode only never pays
// for it: the octaver itself allocates nothing.
class tRefinedOctaver {
 public:
  explicit tRefinedOctaver(bool up);

  // The ring's length (samples) for a rate: the longest reach back of the
  // taps, their jumps and the comparisons at that rate fits with room to
  // spare (at 50 kHz some 5000 samples of 16384; each doubling of the rate
  // doubles both). Each sample takes its two cycle labels beside it, so the
  // length is most of an instance's Refined memory.
  static int32_t RingLengthFor(int32_t sampleRate) noexcept;
  static constexpr int32_t kLongestRing = 1 << 16;
  // A zero-filled ring of length samples (RingLengthFor), with room for
  // their cycle labels. Allocates.
  static std::vector<float> MakeRing(int32_t length);
  // Swaps the ring in (empty, or made by MakeRing) and hands the previous
  // one (empty before the first) back in its place; resets. Does not
  // allocate or free. A rate needs a ring of at least its RingLengthFor.
  void AdoptRing(std::vector<float>& ring) noexcept;
  int32_t RingLength() const noexcept { return ringLength_; }

  // Rates below 1 Hz are taken as 44100. Resets.
  void SetSampleRate(int32_t sampleRate);
  void Reset();
  // One input sample and the current pitch period (input samples, 0 =
  // unknown); returns one output sample. Needs the ring (AdoptRing).
  // cyclePeriod and cyclePhase, when the source knows them, say where in the
  // voice's pitch cycle x lies (its period in samples, 0 = unknown, and the
  // phase in cycles, 0..1): x may then lag the voice whose period is given
  // (it comes from a re-synthesis that plays a cycle or two late, replays
  // and skips cycles). A tap then takes the period of what it reads, and a
  // join lands at the same phase a whole number of cycles on.
  float Process(float x, double period, double cyclePeriod = 0, double cyclePhase = 0);
  // The octave up: the top (Hz) of the band that its input occupies; 0 or
  // anything from a quarter of the rate up means all of it. The ring's
  // low-pass stops there (never below kLowestBandHz, where it would reach
  // into the harmonics a formant move leaves in place). The low-pass glides
  // there over kBandGlideSeconds (four times as long for a move of an octave
  // or more), without a reset; the same top again costs nothing. A band that
  // changes while the octave is not heard yet (it is off, or its band had
  // not been measured, heard = false) is reached within
  // kSettleBandSeconds, and a glide under way goes on there as fast: a
  // section that comes in has its band before its voices are heard, not
  // a quarter of a second after.
  void LimitBand(double topHz, bool heard = true) noexcept;
  static constexpr double kLowestBandHz = 2000.0;
  // Where the octave up's low-pass stops now (Hz; for tests and diagnostics).
  double StopEdge() const noexcept { return upLowPass_.StopEdge(); }
  static constexpr double kBandGlideSeconds = 0.05;
  static constexpr double kSettleBandSeconds = 0.04;

  const bool Up;
  // Joins so far (for tests and diagnostics).
  int64_t Joins = 0;

  static constexpr int32_t kHalfTaps = 32;  // interpolator taps on each side

 private:
  struct tBiquad {
    double B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0, Z1 = 0, Z2 = 0;
    double Process(double x) {
      const double y = B0 * x + Z1;
      Z1 = B1 * x - A1 * y + Z2;
      Z2 = B2 * x - A2 * y;
      return y;
    }
  };

  float Read(double pos) const noexcept;
  // The jump (input samples, a multiple of 0.5) that best continues the
  // tap at pos, near target, forward (down) or backward (up).
  // match: the normalised correlation of the two taps there.
  double FindJump(double pos, double period, double& match) const noexcept;
  // The jump from pos to the point of the same cycle phase nearest cycles
  // periods on (down) or back (up), to half a sample; false when the labels
  // do not tell.
  bool PhaseJump(double pos, double period, double cycles, double& jump) const noexcept;
  // The labelled phase at pos (interpolated) and period; period 0: none.
  double PhaseAt(double pos, double& period) const noexcept;
  // The longest jump FindJump may choose for this period.
  double LongestJump(double period) const noexcept;
  double Similarity(int64_t a, int64_t b, int32_t length) const noexcept;
  void StartJoin(double period);

  // The samples, then each one's cycle period, then its cycle phase.
  static constexpr size_t kLabelledSize = 3;
  std::vector<float> ring_;
  int32_t ringLength_ = 0;  // a power of two (0: no ring)
  int64_t ringMask_ = 0;
  float* periods_ = nullptr;
  float* phases_ = nullptr;
  float h_[kHalfTaps] = {};  // half-sample interpolator, one side
  // The same taps in the order of the samples they weigh, from the point's
  // kHalfTaps - 1 th predecessor to its kHalfTaps th successor.
  float kernel_[2 * kHalfTaps] = {};
  bool avx_ = false;            // the half-sample read's eight-lane path (same bits)
  tBiquad lowPass_[4];          // the half-speed path's
  tEllipticLowPass upLowPass_;  // the double-speed path's
  double bandTop_ = 0;          // LimitBand's
  bool settling_ = false;       // the low-pass glides to a band not heard yet
  double UpStopEdge() const noexcept;
  int32_t rate_ = 0;
  int64_t written_ = 0;
  double posA_ = 0, posB_ = 0;
  int32_t fadeDone_ = 0, fadeLength_ = 0;  // fadeLength_ 0: one tap
  tRaisedCosine fadeGain_;
  double joinMatch_ = 1;               // how alike the two taps are
  double inLevel_ = 0, outLevel_ = 0;  // peak followers of the input and the tap
  double levelDecay_ = 0;
  int32_t coarseStep_ = 1;  // lags between the first tries of a jump
  static constexpr double kHeard = 1e-3, kSilent = 1e-5;
  double speed_ = 0.5;
  int32_t margin_ = 0;     // samples a tap keeps from the newest
  int32_t match_ = 0;      // samples compared when a jump is chosen: at least
  int32_t maxMatch_ = 0;   // and at most
  int32_t minJump_ = 0;    // shortest jump
  int32_t maxPeriod_ = 0;  // longest period searched without a pitch
  int32_t minDelay_ = 0;   // delay of a tap after a join (down) or before one (up)
};

}  // namespace tw
