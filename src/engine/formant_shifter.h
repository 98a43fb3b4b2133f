#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/detectors.h"
#include "engine/cycle_points.h"
#include "engine/cycle_resampler.h"
#include "engine/formant_heads.h"
#include "engine/raised_cosine.h"
#include "engine/silence_detector.h"
#include "engine/zeroed_allocator.h"

namespace tw {

// Three formant-shifted copies of a mono input at the input's pitch.
//
// The input is cut into pitch cycles at rising zero crossings (the crossing
// that ends the deepest trough between two upward flips of the peak/trough
// polarity; a cycle is forced after 2/75 s). Each completed cycle is resampled
// to a power-of-two length and transformed once, so bin k is harmonic k; each
// enabled head then moves the harmonic amplitudes along the frequency axis by
// its own factor and writes the re-synthesised cycle back into its own ring,
// which it plays at unison speed. The outputs trail the input by one to two
// cycles plus the time needed to accept a cycle's end.
//
// Silence is no pitch cycle: once the input has been silent for a while
// (QuietLength samples), crossings no longer make cycle points (a crossing of
// the silence would start the voice's first cycle far back in it) and points
// are forced every MaxCycle. The first sound after such a silence is a
// boundary of its own: the heads leave their silent cycle at once and the
// voice's first cycle starts where the sound does.
//
// The outputs are named after the octave paths they prepare: the half-speed
// output (formants shifted up) feeds the octave-down octaver, the
// double-speed output (shifted down) the octave-up one, and the unison output
// is used as it is.
//
// Everything whose size follows the ring length (rings, the per-cycle
// spectrum, the work buffer that the heads share as they re-synthesise one
// after another, the resampler's buffers; a cycle may span nearly the whole
// ring) lives in a tStorage for the rate in use. The constructor makes it;
// SetSampleRate makes a new one only when the ring length changes, and an
// owner that must not allocate on its thread hands over storage of the new
// length first (AdoptStorage), made elsewhere. Process never allocates.
class tFormantShifter {
 public:
  struct tStorage {
    int32_t RingLength = 0;
    std::vector<float> Rings[3];
    std::vector<float> Raw;  // the input as it came (Refined reads periods from it)
    // Sized for a cycle as long as the ring, used as far as the longest
    // cycle so far reaches: the rest is never touched (tZeroedAllocator).
    tZeroedVector<float> Spectrum;     // RingLength + 2 slots
    tZeroedVector<float> Work;         // RingLength + 2 slots
    tZeroedVector<double> Magnitudes;  // RingLength / 2 + 1 bin magnitudes (Refined)
    // Classic: the spectrum and the three heads' moved cycles of the work
    // done before a cycle completes, one after another, EarlyStride floats
    // apart (see tEarlyWork).
    tZeroedVector<float> Early;
    int32_t EarlyStride = 0;
    tCycleResampler Resampler;         // reserved for cycles of up to RingLength
  };
  // Zero-filled storage for rings of ringLength samples. Allocates.
  static std::unique_ptr<tStorage> MakeStorage(int32_t ringLength);

  // sampleRate in Hz (below 1 is taken as 44100); demon selects the demon
  // variant of the heads.
  tFormantShifter(int32_t sampleRate, bool demon);
  ~tFormantShifter();
  tFormantShifter(const tFormantShifter&) = delete;
  tFormantShifter& operator=(const tFormantShifter&) = delete;

  // Re-derives everything for a new rate (Hz; below 1 is taken as 44100) and
  // resets; an unchanged rate does nothing. Allocates only when the rate
  // needs another ring length than the storage in use.
  void SetSampleRate(int32_t sampleRate);
  // Swaps storage in (from MakeStorage) and hands the previous one back in
  // its place; rings and heads are rebound and reset. A following
  // SetSampleRate for a rate of that ring length allocates nothing. Does not
  // allocate or free.
  void AdoptStorage(std::unique_ptr<tStorage>& storage) noexcept;
  // Ring length of the storage in use.
  int32_t StorageLength() const noexcept { return store_ ? store_->RingLength : 0; }
  // Clears rings and analysis state; the spectrum and FftLength stay.
  void Reset();
  // Consumes one sample; afterwards the outputs whose switch is on are set.
  void Process(float x);
  // Consumes count samples, exactly as count calls of Process would, and
  // stores the outputs whose switch is on (the others are not written; a
  // null pointer for an output that is on is not allowed). The analysis that
  // depends on nothing but the input runs ahead over the block, so the
  // per-sample work that remains is the cycle bookkeeping and the heads.
  // guide, when given, holds the GuidePeriod of each sample (Refined).
  // halfCycle and doubleCycle, when given (Refined), take HalfCycle and
  // DoubleCycle of each sample.
  struct tCyclePhase;
  void ProcessBlock(const float* in, int32_t count, float* halfOut, float* unisonOut, float* doubleOut,
                    const double* guide = nullptr, tCyclePhase* halfCycle = nullptr,
                    tCyclePhase* doubleCycle = nullptr);
  // ProcessBlock in two halves, for an owner that runs this shifter's keeper
  // beside keepers of its own: PrepareChunk takes up to kChunk samples and
  // names the keeper's work on them, which the owner runs (alone or with
  // others) before StepChunk does the rest for that chunk. Outputs and guide
  // as in ProcessBlock, from the chunk's first sample.
  static constexpr int32_t kChunk = 128;  // samples the analysis runs ahead
  tExtremeKeeper::tStretch PrepareChunk(const float* in, int32_t n);
  void StepChunk(int32_t n, float* halfOut, float* unisonOut, float* doubleOut, const double* guide,
                 tCyclePhase* halfCycle = nullptr, tCyclePhase* doubleCycle = nullptr);

  // Formant settings of each head: shift factor, lower band edge as a multiple
  // of the cycle's f0, upper band edge in Hz, fade-in and fade-out points as
  // shares of the band from its lower edge. They apply from the next cycle.
  void SetHalfSpeedFormant(float factor, float lowEdgeFactor, float highEdgeHz, float fadeIn, float fadeOut);
  void SetUnisonSpeedFormant(float factor, float lowEdgeFactor, float highEdgeHz, float fadeIn, float fadeOut);
  void SetDoubleSpeedFormant(float factor, float lowEdgeFactor, float highEdgeHz, float fadeIn, float fadeOut);

  // Refined tracking: the heads fade each re-synthesised cycle in from the
  // last one's continuation (see tFormantShiftedPlaybackHead::SmoothJoins),
  // a moved harmonic keeps its own phase, and each cycle is analysed over
  // one true period at sub-sample phases (MeasurePeriod). Each cycle's
  // work is spread over most of the cycle after it, and the heads take
  // only cycles whose work is done: they trail the input by one cycle more
  // than in Classic.
  void SetRefined(bool on) noexcept;
  bool Refined = false;
  // Refined tracking: the pitch period of the unshifted input (samples, 0 =
  // none), which keeps every cycle one period long (see FollowGuide). Set
  // before each Process; 0 leaves the cycles as the crossings cut them.
  double GuidePeriod = 0;

  // Output switches; may change between Process calls.
  bool HalfSpeedOn = true;
  bool UnisonSpeedOn = true;
  bool DoubleSpeedOn = true;

  float HalfSpeedOut = 0.0f;
  float UnisonSpeedOut = 0.0f;
  float DoubleSpeedOut = 0.0f;

  // Refined: where in the voice's pitch cycle an output's last sample lies.
  // Every re-synthesised cycle is periodic in its own measured period from
  // its start, and a cycle that follows on from the one before starts at
  // the phase that one has reached there, so the phase names the same point
  // of the voice's waveform across cycles, replays and skips. The octaves
  // join their taps at equal phases of this signal (Period 0: unknown, as
  // in silence or before the first cycle).
  struct tCyclePhase {
    double Period = 0;  // samples
    double Phase = 0;   // cycles, 0 <= Phase < 1
  };
  tCyclePhase HalfCycle, DoubleCycle;

  // State, public for inspection and for the heads.
  const bool Demon;
  int32_t SampleRate = 0;
  int32_t BufferLength = 0;
  int32_t Mask = 0;
  int32_t WritePos = 0;
  int32_t LastCrossing = 0;
  int32_t MaxCycle = 0;
  int32_t MinCycle = 0;
  int32_t NextForcedPoint = -1;
  int32_t CrossfadeLength = 0;
  float PrevPolarity = -0.1f;
  int32_t QuietLength = 0;  // silent samples after which the input counts as silent
  int32_t SilentRun = 0;    // silent samples in a row so far
  int32_t FftLength = 0;
  int32_t FftHalf = 0;
  // Cycles whose spread-out work had to be finished early, all at once
  // (diagnostics).
  int64_t HurriedCycles = 0;
  // Heavy pieces of a cycle's work run so far: transforms, formant moves,
  // parts of a long cut's gains, each of about a 2048-point transform's
  // cost or more (diagnostics; Classic counts its transforms and moves). Refined
  // runs its pieces ahead of its steps within a budget a stretch (StepChunk)
  // of a little more than an even share of the work (twice that before a
  // busy stretch, a light piece in a stretch marked BusyStretch).
  int64_t HeavySteps = 0;
  // Refined: the owner has heavy work of its own in the coming stretch (the
  // input meter's transform): the cycle's heavy pieces wait for the next one
  // unless a step needs them (set before ProcessBlock or StepChunk).
  bool BusyStretch = false;
  // Refined: the stretch after this one will be busy (up to two heavy pieces
  // run ahead in this one).
  bool BusyNext = false;
  // Classic: a cycle's work begins at its likeliest end, before the cycle is
  // completed (see tEarlyWork); off, it all begins at the completion. Both
  // give the same bits.
  bool EarlyWork = true;
  // Classic: cycles that took work begun before they completed; work begun
  // for a cycle that completed otherwise (another end, or restarted for a
  // newer likeliest end); heads whose work done early was for a formant or
  // switch that changed before the cycle completed (diagnostics).
  int64_t EarlyTaken = 0;
  int64_t EarlyDropped = 0;
  int64_t EarlyHeadsRedone = 0;
  // Refined: the shortest time a cycle's work took from the cycle's end to
  // done, as a share of the cycle's length (diagnostics; 1 until a cycle is
  // done).
  double TightestSpread = 1.0;
  // Refined: the newest cycle's cut, the tracker's period when it completed
  // and the period measured in it (diagnostics), and how many cycles have
  // been measured.
  int32_t MeasuredCut = 0;
  double MeasuredGuide = 0, MeasuredPeriod = 0;
  int64_t MeasuredCycles = 0;

  float* Spectrum() noexcept { return store_->Spectrum.data(); }
  const float* Ring(int which) const noexcept { return rings_[which]; }
  tFormantShiftedPlaybackHead& Head(int which) noexcept { return *heads_[which]; }
  const tFormantShiftedPlaybackHead& Head(int which) const noexcept { return *heads_[which]; }

  tZeroCrossingAnalyser Analyser;
  tExtremeKeeper ExtremeKeeper;
  tCircBuffCyclePoints CyclePoints;
  tRMSSilenceDetector SilenceDetector{2};

  static constexpr int kHalf = 0;
  static constexpr int kUnison = 1;
  static constexpr int kDouble = 2;

 private:
  void ProcessNewCycle();
  // A completed cycle whose work is under way (see ProcessNewCycle).
  // After the cycle's read: its transform, then two steps per head (the
  // formant move, the write-back).
  static constexpr int kPendingSteps = 7;
  // Refined: the period's measure, its read in kReadParts parts, its
  // transform, then for each head its formant move, its inverse transform
  // and its write-back in kWriteParts parts: steps of a few percent of a
  // cycle's work each.
  static constexpr int kReadParts = 4;
  static constexpr int kWriteParts = 2;
  static constexpr int kHeadSteps = 2 + kWriteParts;
  static constexpr int kRefinedSteps = 2 + kReadParts + 3 * kHeadSteps;
  // Refined: the same work as pieces, which may run ahead of the steps: the
  // period's measure, the read's parts, a long cut's gains in kGainParts
  // parts, the transform, then the heads' parts. The steps keep their
  // timing (a cycle is ready at the same sample as without the pieces run
  // ahead, so the heads meet the same cycles); a step runs whatever of its
  // pieces has not run yet.
  static constexpr int kGainParts = 8;
  static constexpr int kTransformPiece = 1 + kReadParts + kGainParts;
  static constexpr int kRefinedPieces = kTransformPiece + 1 + 3 * kHeadSteps;
  // Refined: a cut longer than this many of its periods is no cycle of the
  // voice (the bound beyond which missed crossings are not filled in).
  static constexpr double kLongestCut = 2.6;
  // Refined: how much better (normalised correlation) a cut far from the
  // tracker's period must repeat at its own length than near that period to
  // be measured at its own length.
  static constexpr double kOwnCutPreferred = 0.05;
  struct tHeadFormant {
    float Factor, LowEdgeFactor, HighEdgeHz, FadeIn, FadeOut;
  };
  // The same settings, bit for bit (a setting that compares equal but is
  // another number, as -0 and 0, may move the bins otherwise).
  static bool SameFormant(const tHeadFormant& a, const tHeadFormant& b) noexcept;
  tHeadFormant FormantOf(int which) const noexcept;
  struct tPendingCycle {
    bool Active = false;
    bool RefinedSteps = false;  // the work is Refined's (the mode when the cycle completed)
    int32_t Start = 0, End = 0;
    bool On[3] = {};  // the outputs on when the cycle completed
    // Each head's formant when the cycle completed: its re-synthesis takes
    // these even when a newer formant has come since.
    tHeadFormant Formant[3] = {};
    // Classic: the steps of the work begun before the cycle completed that
    // it takes (see tEarlyWork): the read, and the transform; and the heads
    // whose moved and inverse-transformed cycle waits in its early buffer.
    int AheadSteps = 0;
    bool AheadHead[3] = {};
    int Step = 0;           // 0: the read, 1: the transform, 2..7: the heads
    bool Analysed = false;  // the read gave the spectrum already (Refined; Classic: transformed early)
    bool Shifted = false;   // the head of the step before moved its formants into the work buffer
    int32_t Spacing = 0;    // samples between steps
    int32_t Since = 0;      // samples since the last step
    int32_t Elapsed = 0;    // samples since the cycle completed
    tCycleSpectrum Cycle;   // the transform's result
    // Refined: the tracker's period and the newest sample when the cycle
    // completed (the steps read the input as it was then), the cycle's
    // measured period, its number of points and the read's blend.
    double Guide = 0;
    int32_t Limit = 0;
    // A cut far longer than its period: the input's level along it (see
    // tCycleSpectrum::Gains).
    static constexpr int32_t kGainPoints = 64;
    float Gains[kGainPoints] = {};
    int32_t GainStep = 0, GainCount = 0;
    // The gains under way: the cut's length (0: none needed), the points
    // done and the first period's level.
    int32_t GainLength = 0, GainFill = 0, GainPeriod = 1;
    double GainReference = 0;
    // Refined: the pieces done (in order) and whether each had work.
    int Done = 0;
    bool Worked[kRefinedPieces] = {};
    double Period = 0;
    int32_t N = 0;
    tRaisedCosine Blend;
  };
  // Fills in the cycle that just completed; returns how far the first
  // enabled head is from its cycle's end (0 when a head is not running).
  int32_t CaptureCycle(tPendingCycle& p);
  // Classic: a cycle is completed only when the peak keeper's polarity next
  // turns up, about a period after the cycle's end, and until then the
  // crossing that closes the deepest trough since the last boundary is the
  // end it would get. The cycle's read, its transform and each enabled
  // head's formant move and inverse transform run from there, a step at a
  // time, into buffers of their own (the head's move at the formant and
  // switch of that moment). When the cycle completes with that start and
  // end, the pending cycle takes what was done, for each head only if its
  // formant and switch are still those (the same arithmetic on the same
  // samples, so the same bits), and does the rest as before.
  static constexpr int32_t kEarlyPoints = 2048;  // the longest cycle done early, resampled (a voice to 47 Hz at 96 kHz)
  static constexpr int kEarlySteps = 8;          // the read, the transform, each head's move and inverse
  struct tEarlyWork {
    bool Active = false;
    int32_t Start = 0, End = 0;
    int32_t N = 0;
    int Step = 0;  // steps done
    bool On[3] = {};
    tHeadFormant Formant[3] = {};
    bool Moved[3] = {};  // the head's move had work: its cycle is in its buffer
    int32_t Spacing = 1, Since = 0;
    int32_t Elapsed = 0;  // samples since the work began
  };
  tEarlyWork early_;
  int32_t earlyLead_ = 0;                      // samples from the work's start to the completion, last time
  int32_t lastCycleLength_ = 0;                // the newest completed cycle's length
  int32_t seenHead_ = -2, seenPosition_ = -1;  // the crossing list as last looked at
  // A new crossing may give another likeliest end: the work starts afresh.
  void WatchCandidate(bool quiet);
  void AdvanceEarly();
  void RunEarlyStep();
  // The share of the early work that p, just captured, takes.
  void TakeEarlyWork(tPendingCycle& p);
  void TakeEarlyRead(tPendingCycle& p);
  float* EarlyBuffer(int which) noexcept { return store_->Early.data() + which * store_->EarlyStride; }
  static constexpr int kEarlySpectrum = 0;  // EarlyBuffer(1 + i): head i's moved cycle
  // The pending cycle still writes back from the early work's buffers.
  bool EarlyBuffersInUse() const noexcept;
  // A write-back of [start, end) into the ring the early read read from.
  void EarlyRingWritten(int32_t start, int32_t end) noexcept;
  // Refined: the samples over which a cycle's steps are spread.
  int32_t RefinedWindow(const tPendingCycle& p) const;
  // One sample's share of the pending work.
  void AdvancePending();
  void FinishPending();
  void RunPendingStep();
  // The cycle resampled into the spectrum buffer, then transformed: two
  // steps, each about half the work (a long cycle, as silence forces them,
  // is a long transform).
  void ReadCycle(tPendingCycle& p);
  void TransformCycle(tPendingCycle& p);
  // Refined: one step of the cycle's work; false when it had nothing to do
  // (an output that is off), so that it takes no turn.
  bool ShiftHead(tPendingCycle& p, int i, float* work);
  bool ShiftHeadAt(int i, bool on, const tHeadFormant& formant, const tCycleSpectrum& cycle, float* work);
  bool RunRefinedStep(tPendingCycle& p);
  // Refined: piece i of the cycle's work (the next one not done); whether it
  // had work. Its share of the cycle's work (kHeavy and more: a heavy
  // piece).
  bool RunPiece(tPendingCycle& p, int i);
  double PieceCost(const tPendingCycle& p, int i) const;
  static constexpr double kHeavy = 0.75;
  void RunPieceCounted(tPendingCycle& p);
  // Refined: the pieces not done yet, as far as they may run now (within the
  // stretch's budget).
  void RunAhead(tPendingCycle& p);
  double stretchCost_ = 0;     // the cost of the pieces run in this stretch
  double stretchBudget_ = -1;  // what they may cost (-1: not worked out yet)
  int32_t stretchLength_ = 1;  // samples in this stretch
  static constexpr double kBusyBudget = 0.35;
  static constexpr double kBudgetMargin = 1.25;
  // The cycle's true period and its number of points; false when it is not
  // a cycle the periodic path takes (too short or too long), which the
  // Classic read and transform then handle.
  bool MeasurePeriod(tPendingCycle& p);
  // The gains of a cut far longer than its period: the input's level
  // along it.
  // part of kGainParts, in order.
  void MeasureGains(tPendingCycle& p, int part);
  // The transform of the period read, harmonics above half the rate
  // cleared, and the bins' magnitudes.
  void TransformPeriod(tPendingCycle& p);
  // Refined: [start, end) is re-synthesised (or needs nothing): the heads may
  // take it. period: the voice's period the cycle was written back with (0:
  // none, the ring holds the input as it came).
  void SetReady(int32_t start, int32_t end, double period = 0);
  // Refined: the period and the start phase of the ready cycle that starts
  // at start (none found: period 0).
  struct tCycleMark {
    int32_t Start = -1, End = -1;
    double Period = 0, Phase = 0;
    double Inverse = 0;  // 1 / Period
  };
  static constexpr int kMarks = 8;
  tCycleMark marks_[kMarks];
  int newestMark_ = 0;
  const tCycleMark* FindMark(int32_t start) const noexcept;
  tCycleMark playing_[3];  // the mark of the cycle each head plays
  // The phase of the sample at head which's position (Refined).
  tCyclePhase PlayedPhase(int which);
  // The first sound after a silence: a boundary where it starts, a silent
  // cycle just before it for the heads to leave their current one for.
  void StartAfterSilence(int32_t pos);
  // Whether a crossing at point is a boundary under the guide period; adds
  // the boundaries of cycles that the crossings missed.
  // pos is the write position (a point forced later is counted from it).
  bool FollowGuide(int32_t point, int32_t pos);
  bool OutputOn(int which) const noexcept;
  void BindStorage();
  // One sample with its polarity and low-passed value already computed.
  // Inline into the stretch loop (defined in the one source that calls it).
  // silent: the silence meter's verdict on x (the caller runs the meter).
  [[gnu::always_inline]] inline void Step(float x, float pol, float lowPassed, bool silent);
  // The sample of one head at its position, then its unison step (inline
  // into Step, as is Refined's own play, PlayRefined).
  [[gnu::always_inline]] inline float PlayUnison(int which);
  [[gnu::always_inline]] inline float PlayRefined(int which);
  bool headsRunning_ = false;  // all three heads started since the last reset

  // Refined: a head that does not go on into the next cycle (it replays its
  // cycle or skips ahead) fades from what would have followed over a few
  // milliseconds, instead of stepping: the old continuation is the replayed
  // cycle's own periodic continuation, or the ring after the old end.
  static constexpr int32_t kJumpFadeMax = 512;
  struct tJumpFade {
    float Old[kJumpFadeMax] = {};
    int32_t Length = 0, Done = 0;
    tRaisedCosine Gain;
  };
  void StartJumpFade(int which, int32_t next, bool replay);
  tJumpFade jumpFade_[3];

  float chunkInput_[kChunk] = {};
  float chunkPolarity_[kChunk] = {};
  float chunkLowPassed_[kChunk] = {};
  bool chunkSilent_[kChunk] = {};
  bool chunkOnset_[kChunk] = {};

  std::unique_ptr<tStorage> store_;
  float* rings_[3] = {};  // Store's rings, for the per-sample path
  float* raw_ = nullptr;
  std::unique_ptr<tFormantShiftedPlaybackHead> heads_[3];
  tPendingCycle pending_;
  tPendingCycle queued_;  // Refined: a cycle waiting for the one under way
  // Refined: the newest cycles whose work is done. The heads take their
  // cycles from here, never from a cycle still being re-synthesised, so a
  // cycle's work can be spread over most of the following cycle.
  tCircBuffCyclePoints ready_;
  // Refined: the period read's blend for the number of points read last
  // (0: none yet), up to kBlendPoints points (a voice down to about 20 Hz at
  // 44.1 kHz); longer reads step the blend's ramp along.
  static constexpr int32_t kBlendPoints = 4096;
  float blendWeights_[kBlendPoints] = {};
  int32_t blendPoints_ = 0;
  int32_t blendFilling_ = 0;  // the number of points whose weights are being made
};

}  // namespace tw
