#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/bandwidth_meter.h"
#include "engine/formant_shifter.h"
#include "engine/octaver.h"
#include "engine/pitch_tracker.h"
#include "engine/refined_octaver.h"
#include "engine/tracking_mode.h"

namespace tw {

// The ensemble's pitch and formant engine: one formant shifter whose
// half-speed output feeds an octave-down octaver (the bass section), whose
// double-speed output feeds an octave-up octaver (the alto section), and whose
// unison output is the shifted unison section.
//
// Settings and buffers come from the set-up side while the audio thread
// processes, but the engine objects are plain single-threaded classes: the
// caller hands the audio thread one value of settings (Settings) and, for a
// rate of another ring length, a set of buffers made on the set-up side
// (tBuffers); at the start of a block that runs the engine the audio thread
// passes them to BeginBlock, which adopts new buffers (the objects hand their
// old buffers back in their place) and applies new settings once the buffers
// for their rate are in. The ensemble effect carries both in its own
// snapshot and frees a set of buffers by its epoch rule, so the audio path
// never allocates, frees, locks or waits.
//
// For the engine on its own (tests, benchmarks, offline renders), where the
// settings are given between blocks on the thread that runs them,
// RequestSettings and RequestTracking keep the settings and buffers here,
// and BeginBlock without them takes those.
class tEnsembleEngine {
 public:
  struct Formant {
    float Factor, LowEdgeFactor, HighEdgeHz, FadeIn, FadeOut;
  };

  struct tRefinedRings;

  // Everything the set-up side derives for the engine, in one value: the
  // rate, the three heads' formants and the tracking. Serial numbers the
  // settings of rate and formants (0: none yet), so that each is applied
  // once however many blocks see it.
  struct Settings {
    uint64_t Serial = 0;
    int32_t SampleRate = 0;
    Formant Half{}, Unison{}, Double{};
    TrackingMode Tracking = tmClassic;
    // The Refined octaves' rings the engine is to have (null: keep its own),
    // owned by whoever hands the settings over, for as long as they may be
    // handed over.
    tRefinedRings* RefinedRings = nullptr;
  };

  // The buffers for one ring length, made on the set-up side (may throw
  // std::bad_alloc). The audio thread adopts them once, and the engine
  // objects hand their old buffers back in their place: from then on the set
  // holds those, until its owner frees it. Taken is stored by the audio
  // thread (release) after the swap, so a set-up side that reads it
  // (acquire) knows that the set will not be adopted again.
  struct tBuffers {
    tBuffers() = default;
    explicit tBuffers(int32_t ringLength);
    int32_t RingLength = 0;
    std::unique_ptr<tFormantShifter::tStorage> Shifter;
    std::unique_ptr<tOctaver::tStorage> Bass;
    std::unique_ptr<tOctaver::tStorage> Alto;
    std::atomic<bool> Taken{false};
  };

  // The rings of the Refined octaves (tRefinedOctaver::RingLengthFor the
  // rate, samples each), made on the set-up side only while Refined is
  // chosen, or none (RingLength 0) to take the engine's back once Classic is
  // chosen again: the engine ends up with the rings of the newest set it is
  // given, so that a Classic instance never holds them. Taken as for
  // tBuffers. Refined runs only once its rings are in; until then the
  // engine stays in Classic.
  struct tRefinedRings {
    tRefinedRings() = default;
    explicit tRefinedRings(int32_t ringLength);
    int32_t RingLength = 0;
    std::vector<float> Bass, Alto;
    std::atomic<bool> Taken{false};
  };

  // The ring length the engine's buffers have for a sample rate, and the
  // length of the buffers it was made with (read before any block runs).
  static int32_t RingLengthFor(int32_t sampleRate) noexcept;
  int32_t RingLength() const noexcept { return shifter_.StorageLength(); }

  tEnsembleEngine();
  ~tEnsembleEngine();
  tEnsembleEngine(const tEnsembleEngine&) = delete;
  tEnsembleEngine& operator=(const tEnsembleEngine&) = delete;

  // Between blocks, on the thread that runs them: new formant settings and
  // sample rate, and the tracking mode, for the next BeginBlock without
  // arguments. Only a new rate restarts the shifter and the octavers' pitch
  // tracking; new formants are taken by the shifter's heads with their next
  // cycle while every tracker runs on, however often they come; a new
  // tracking mode starts its paths afresh. May allocate (buffers for a new
  // ring length); if that fails, the engine keeps its previous settings.
  // Refined makes its octaves' rings (if that fails, the engine runs
  // Classic), and Classic lets them go.
  void RequestSettings(int32_t sampleRate, const Formant& half, const Formant& unison, const Formant& dbl) noexcept;
  void RequestTracking(TrackingMode mode) noexcept;
  TrackingMode Tracking() const noexcept { return tracking_; }

  // Takes what the requests above left: buffers, settings and tracking.
  void BeginBlock(bool bassOn, bool unisonShifted, bool altoOn) noexcept {
    BeginBlock(requested_, requestedBuffers_.get(), bassOn, unisonShifted, altoOn);
  }
  // Audio thread: takes settings and buffers handed over by the caller
  // (buffers may be null, or taken already; so may the settings' Refined
  // rings): new buffers and rings are adopted, settings with a new serial
  // applied once buffers of their ring length are in, the tracking taken
  // (Refined once its rings are in).
  void BeginBlock(const Settings& settings, tBuffers* buffers, bool bassOn, bool unisonShifted, bool altoOn) noexcept;

  struct Out {
    float Bass, Unison, Alto;
  };
  // Audio thread: one input sample through the sections that are on.
  Out Process(float x) noexcept {
    if (tracking_ == tmRefined) return ProcessRefined(x);
    shifter_.Process(x);
    Out out{0.0f, 0.0f, 0.0f};
    if (bassOn_) {
      BassOctaver.Process(shifter_.HalfSpeedOut);
      out.Bass = BassOctaver.HalfSpeedOut;
    }
    if (unisonShifted_) out.Unison = shifter_.UnisonSpeedOut;
    if (altoOn_) {
      AltoOctaver.Process(shifter_.DoubleSpeedOut);
      out.Alto = AltoOctaver.DoubleSpeedOut;
    }
    return out;
  }

  // Audio thread: one sample in the Refined mode: the pitch of the input
  // guides the formant shifter's cycles and the octave taps' joins.
  Out ProcessRefined(float x) noexcept {
    tracker_.Process(x);
    const bool bandKnown = inputBand_.Known();
    inputBand_.Process(x);
    refinedAlto_.LimitBand(AltoBandTop(), AltoBandHeard(bandKnown));
    shifter_.GuidePeriod = tracker_.Period;
    shifter_.Process(x);
    Out out{0.0f, 0.0f, 0.0f};
    const tFormantShifter::tCyclePhase& half = shifter_.HalfCycle;
    const tFormantShifter::tCyclePhase& dbl = shifter_.DoubleCycle;
    if (bassOn_) out.Bass = refinedBass_.Process(shifter_.HalfSpeedOut, tracker_.Period, half.Period, half.Phase);
    if (unisonShifted_) out.Unison = shifter_.UnisonSpeedOut;
    if (altoOn_) out.Alto = refinedAlto_.Process(shifter_.DoubleSpeedOut, tracker_.Period, dbl.Period, dbl.Phase);
    return out;
  }

  // Audio thread: count samples through the sections that are on, exactly as
  // count calls of Process would give them; a section that is off gets 0.
  // Cheaper per sample than Process: each object runs over a stretch at a
  // time.
  void ProcessBlock(const float* in, int32_t count, float* bass, float* unison, float* alto) noexcept;

  // Returns every engine object to its start, the octavers' path filters
  // included, so that nothing of the signal before a stop rings on (audio
  // thread, or while no block runs).
  void Reset() noexcept;

  // Blocks in which the engine has run (for tests and diagnostics).
  uint64_t ProcessedBlocks() const noexcept { return blocks_.load(std::memory_order_relaxed); }

  // The engine objects, for inspection from the audio thread (tests).
  const tFormantShifter& FormantShifter() const noexcept { return shifter_; }
  const tOctaver& Bass() const noexcept { return BassOctaver; }
  const tOctaver& Alto() const noexcept { return AltoOctaver; }
  const tPitchTracker& PitchTracker() const noexcept { return tracker_; }
  const tBandwidthMeter& InputBand() const noexcept { return inputBand_; }
  const tRefinedOctaver& RefinedBass() const noexcept { return refinedBass_; }
  const tRefinedOctaver& RefinedAlto() const noexcept { return refinedAlto_; }

  // Sets of buffers the requests still hold: waiting for a block, or handed
  // back and not yet freed (tests).
  size_t HeldBufferSets() const noexcept { return (requestedBuffers_ ? 1 : 0) + (requestedRings_ ? 1 : 0); }

 private:
  // ProcessBlock in the Classic mode.
  void ProcessClassic(const float* in, int32_t count, float* bass, float* unison, float* alto) noexcept;
  void Adopt(tBuffers& buffers) noexcept;
  void Adopt(tRefinedRings& rings) noexcept;
  // Refined rings while Refined is requested; none (the engine's handed
  // back) while Classic is.
  void RequestRings() noexcept;
  void ApplyTracking(TrackingMode wanted) noexcept;
  // Rate and formants (five values for each head), unless the buffers for
  // the rate are not in yet (false).
  bool Apply(int32_t rate, const float* formants) noexcept;
  void SwitchOutputs(bool bassOn, bool unisonShifted, bool altoOn) noexcept;

  tFormantShifter shifter_;
  tOctaver BassOctaver;
  tOctaver AltoOctaver;
  tPitchTracker tracker_;
  // Refined: the band the input occupies, and the band of the shifter's
  // double-speed output made from it, which the octave up keeps to.
  tBandwidthMeter inputBand_;
  double AltoBandTop() const noexcept;
  // Whether the octave up is heard with the band it has: it is on, and that
  // band was measured (bandKnown: the meter had measured before the
  // sample). A new band is glided to while it is, else settled on quickly.
  bool AltoBandHeard(bool bandKnown) const noexcept { return altoOn_ && bandKnown; }
  tRefinedOctaver refinedBass_{false};
  tRefinedOctaver refinedAlto_{true};
  TrackingMode tracking_ = tmClassic;  // audio thread
  int32_t refinedRate_ = 0;            // audio thread: the rate the Refined paths run at
  static constexpr int32_t kStretch = 256;  // ProcessBlock's stretch
  float halfStretch_[kStretch] = {};         // the shifter's outputs that feed the octavers
  float doubleStretch_[kStretch] = {};
  float unisonStretch_[kStretch] = {};   // Refined: the shifter's unison output
  double periodStretch_[kStretch] = {};  // Refined: the tracker's period of each sample
  // Refined: where in the voice's cycle each sample of the shifter's
  // outputs that feed the octaves lies.
  tFormantShifter::tCyclePhase halfCycleStretch_[kStretch] = {};
  tFormantShifter::tCyclePhase doubleCycleStretch_[kStretch] = {};
  bool bassOn_ = false;
  bool unisonShifted_ = false;
  bool altoOn_ = false;

  uint64_t appliedSettings_ = 0;  // audio thread only: Settings::Serial in use
  int32_t appliedRate_ = -1;      // audio thread only: the settings in use
  float appliedFormants_[15] = {};
  std::atomic<uint64_t> blocks_{0};

  // What RequestSettings and RequestTracking left for the next block, and
  // the ring length the engine ends up with once it is taken.
  Settings requested_;
  std::unique_ptr<tBuffers> requestedBuffers_;
  int32_t requestedLength_ = 0;
  std::unique_ptr<tRefinedRings> requestedRings_;
  int32_t requestedRingLength_ = 0;  // of the Refined rings the engine ends up with
};

}  // namespace tw
