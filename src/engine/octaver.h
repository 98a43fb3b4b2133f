#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/detectors.h"
#include "analysis/filters.h"
#include "engine/cycle_points.h"
#include "engine/playback_head.h"
#include "engine/silence_detector.h"

namespace tw {

// Octave shifter by whole-cycle playback.
//
// Every input sample goes into a ring; cycle boundaries come from a pitch
// estimate once one is known (a free-running countdown of one period), and
// before that from the upward flips of the input's peak/trough polarity. A
// boundary is forced when no cycle ends within 2/75 s, and the onset of
// silence is a boundary too. A half-speed head replays each newest cycle with
// every sample held twice (one octave down; low-passed at 14 kHz after the
// head to smooth the steps); a double-speed head plays each cycle twice in one
// cycle length (one octave up; the ring holds the input low-passed at 9 kHz so
// that doubled frequencies stay below Nyquist). Outputs fade out over 10 ms
// of silence.
//
// The first sound after a silence (QuietLength samples) starts the tracking
// afresh: the period known from before is forgotten, so are the crossing
// detector's next estimates (they still measure across the silence), and the
// heads leave their silent cycle for a short one that ends where the sound
// begins, so the voice's first cycle plays as soon as it is complete. An
// estimate longer than MaxCycle is no period the octaver tracks; it is
// ignored.
//
// The rings are sized for the rate in use (tStorage). The constructor makes
// them; SetSampleRate makes new ones only when the ring length changes, and
// an owner that must not allocate on its thread hands over rings of the new
// length first (AdoptStorage), made elsewhere. Process never allocates.
class tOctaver {
 public:
  // The rings of one ring length; a path that is off has none.
  struct tStorage {
    int32_t RingLength = 0;
    std::vector<float> HalfRing;
    std::vector<float> DoubleRing;
  };
  // Zero-filled rings of ringLength samples for the paths that are on.
  // Allocates.
  static std::unique_ptr<tStorage> MakeStorage(int32_t ringLength, bool halfOn, bool doubleOn);

  // sampleRate in Hz (below 1 is taken as 44100). halfOn / doubleOn choose the
  // paths that exist; they are fixed for the octaver's life.
  tOctaver(int32_t sampleRate, bool halfOn, bool doubleOn);
  ~tOctaver();
  tOctaver(const tOctaver&) = delete;
  tOctaver& operator=(const tOctaver&) = delete;

  // Re-derives every length from sampleRate (Hz; below 1 is taken as 44100).
  // Always restarts the pitch tracking and re-tunes the filters; a changed
  // rate also resets rings and heads. Allocates only when the rate needs
  // another ring length than the storage in use.
  void SetSampleRate(int32_t sampleRate);
  // Swaps storage in (made by MakeStorage for this octaver's paths) and hands
  // the previous one back in its place; the next SetSampleRate for a rate of
  // that ring length then allocates nothing. Does not allocate or free.
  void AdoptStorage(std::unique_ptr<tStorage>& storage) noexcept;
  // Ring length of the storage in use.
  int32_t StorageLength() const noexcept { return store_ ? store_->RingLength : 0; }
  // Clears rings, cycle points, detectors and heads.
  void Reset();
  // Forgets the histories of the two path filters, which Reset keeps: after
  // a transport stop nothing of the old signal may ring on. (At low sample
  // rates the path filters sit near half the rate and ring for a long time.)
  void ClearPathFilters();
  // Consumes one sample; afterwards HalfSpeedOut / DoubleSpeedOut hold the
  // outputs of the paths that exist.
  void Process(float x);
  // Consumes count samples, exactly as count calls of Process would, and
  // stores the output of the one path that exists (the half-speed one when
  // both do). The detectors and the double path's input filter depend on
  // nothing but the input, so they run ahead over the block.
  //
  // extra, when given, is another owner's keeper with extraCount samples of
  // work (its owner prepared them), run here beside this octaver's own
  // keeper so that their recursions overlap; it is done when this returns.
  void ProcessBlock(const float* in, int32_t count, float* out, const tExtremeKeeper::tStretch* extra = nullptr,
                    int32_t extraCount = 0);
  // Two octavers over stretches of the same length, their detectors in one
  // loop: exactly a.ProcessBlock(inA, count, outA) and b.ProcessBlock(inB,
  // count, outB); extra as in ProcessBlock, beside both.
  static void ProcessBlockPair(tOctaver& a, const float* inA, float* outA, tOctaver& b, const float* inB, float* outB,
                               int32_t count, const tExtremeKeeper::tStretch* extra = nullptr, int32_t extraCount = 0);

  float HalfSpeedOut = 0.0f;
  float DoubleSpeedOut = 0.0f;

  // State, public for inspection.
  int32_t Period = 0;
  int32_t Countdown = 0;
  const bool HalfSpeedOn;
  const bool DoubleSpeedOn;
  int32_t SampleRate = 0;
  int32_t BufferLength = 0;
  int32_t Mask = 0;
  int32_t WritePos = 0;
  int32_t MaxCycle = 0;
  int32_t NextForcedPoint = -1;
  int32_t FadeLength = 0;
  int32_t CrossfadeLength = 0;
  float PrevPolarity = -0.1f;
  float FadeGain = 0.0f;
  int32_t QuietLength = 0;     // silent samples after which the input counts as silent
  int32_t SilentRun = 0;       // silent samples in a row so far
  int32_t StaleEstimates = 0;  // estimates still to be ignored after a silence

  tCircBuffCyclePoints CyclePoints;
  tRMSSilenceDetector SilenceDetector{2};
  tExtremeKeeper ExtremeKeeper;
  tCrossingDetector CrossingDetector;
  // Present only for the paths that exist.
  std::unique_ptr<tPlaybackHead> HalfHead;
  std::unique_ptr<tPlaybackHead> DoubleHead;
  std::unique_ptr<tFilter> HalfFilter;
  std::unique_ptr<tFilter> DoubleFilter;

  const float* HalfRing() const noexcept { return store_->HalfRing.data(); }
  const float* DoubleRing() const noexcept { return store_->DoubleRing.data(); }

 private:
  void BindRings();
  // The first sound after a silence, at ring index p.
  void StartAfterSilence(int32_t p);
  // A stretch in three phases: the input with its offset into Ahead; (the
  // keeper, run by the caller, alone or paired); the other detectors and the
  // per-sample steps, outputs to out.
  void PrepareStretch(const float* in, int32_t n);
  void FinishStretch(int32_t n, float* out);
  // FinishStretch of two octavers over stretches of the same length, their
  // samples interleaved: exactly a.FinishStretch(n, outA), b.FinishStretch(n, outB).
  static void FinishStretchPair(tOctaver& a, float* outA, tOctaver& b, float* outB, int32_t n);
  // FinishStretch's parts: the silence and crossing detectors over the
  // stretch, sample i's step (inline into the stretch loops, defined in the
  // one source that calls it), and the half path's low-pass over the stretch.
  void Detect(int32_t n);
  [[gnu::always_inline]] inline void StepAt(int32_t i, float* out);
  void FilterHeard(int32_t n, float* out);
  // The filter that runs on the input alongside the keeper, if any.
  tFilter* InputFilter() noexcept;
  // The keeper's work on the prepared stretch.
  tExtremeKeeper::tStretch KeeperStretch() noexcept;
  // One sample with its input-only analysis already done: the double path's
  // filtered input, the polarity, the silence detector's verdicts and
  // whether the crossing detector gave a new estimate (with its frequency).
  // With heard given, the half path's sample goes there unfiltered (the
  // caller filters the stretch) instead of through the filter into
  // HalfSpeedOut.
  // Inline into the stretch loop (defined in the one source that calls it).
  [[gnu::always_inline]] inline void Step(float x, float filtered, float pol, bool silent, bool onset, bool estimate, float frequency,
            float* heard);

  static constexpr int32_t kEstimateMedian = 5;  // the crossing detector's median length
  static constexpr int32_t kChunk = 128;  // samples the analysis runs ahead
  struct tChunk {
    float Input[kChunk];
    float Filtered[kChunk];
    float Heard[kChunk];
    float Polarity[kChunk];
    float Frequency[kChunk];
    bool Silent[kChunk];
    bool Onset[kChunk];
    bool Estimate[kChunk];
  } ahead_{};

  std::unique_ptr<tStorage> store_;
  float* halfBuffer_ = nullptr;    // Store's rings, for the per-sample path
  float* doubleBuffer_ = nullptr;
};

}  // namespace tw
