#include "engine/ensemble_engine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/engine_limits.h"
#include "platform/fpu.h"

namespace tw {

tEnsembleEngine::tEnsembleEngine() : shifter_(0, false), BassOctaver(0, true, false), AltoOctaver(0, false, true) {
  MaskFloatingPointExceptions();
  requestedLength_ = shifter_.StorageLength();
}

tEnsembleEngine::~tEnsembleEngine() { MaskFloatingPointExceptions(); }

tEnsembleEngine::tBuffers::tBuffers(int32_t ringLength)
    : RingLength(ringLength),
      Shifter(tFormantShifter::MakeStorage(ringLength)),
      Bass(tOctaver::MakeStorage(ringLength, true, false)),
      Alto(tOctaver::MakeStorage(ringLength, false, true)) {}

tEnsembleEngine::tRefinedRings::tRefinedRings(int32_t ringLength) : RingLength(ringLength) {
  if (ringLength > 0) {
    Bass = tRefinedOctaver::MakeRing(ringLength);
    Alto = tRefinedOctaver::MakeRing(ringLength);
  }
}

int32_t tEnsembleEngine::RingLengthFor(int32_t sampleRate) noexcept { return EngineRingLength(EngineRate(sampleRate)); }

void tEnsembleEngine::RequestSettings(int32_t sampleRate, const Formant& half, const Formant& unison,
                                      const Formant& dbl) noexcept {
  MaskFloatingPointExceptions();
  // A set the engine took holds the buffers it handed back: nothing reads
  // them any more.
  if (requestedBuffers_ && requestedBuffers_->Taken.load(std::memory_order_relaxed)) requestedBuffers_.reset();
  const int32_t length = RingLengthFor(sampleRate);
  if (length != requestedLength_) {
    try {
      requestedBuffers_ = std::make_unique<tBuffers>(length);  // one never taken goes
    } catch (const std::bad_alloc&) {
      return;  // no buffers for the new rate: the engine stays as it is
    }
    requestedLength_ = length;
  }
  ++requested_.Serial;
  requested_.SampleRate = sampleRate;
  requested_.Half = half;
  requested_.Unison = unison;
  requested_.Double = dbl;
  RequestRings();
}

void tEnsembleEngine::RequestTracking(TrackingMode mode) noexcept {
  MaskFloatingPointExceptions();
  requested_.Tracking = mode;
  RequestRings();
}

void tEnsembleEngine::RequestRings() noexcept {
  if (requestedRings_ && requestedRings_->Taken.load(std::memory_order_relaxed)) requestedRings_.reset();
  const int32_t length = requested_.Tracking == tmRefined ? tRefinedOctaver::RingLengthFor(requested_.SampleRate) : 0;
  if (length != requestedRingLength_) {
    try {
      requestedRings_ = std::make_unique<tRefinedRings>(length);  // one never taken goes
      requestedRingLength_ = length;
    } catch (const std::bad_alloc&) {
      // No rings: Refined waits in Classic for a request that finds memory.
    }
  }
  requested_.RefinedRings = requestedRings_.get();
}

void tEnsembleEngine::Adopt(tBuffers& b) noexcept {
  shifter_.AdoptStorage(b.Shifter);
  BassOctaver.AdoptStorage(b.Bass);
  AltoOctaver.AdoptStorage(b.Alto);
  b.Taken.store(true, std::memory_order_release);
}

// Rings of the length the octaves have already are not swapped: a Refined
// path that runs on keeps its own, and the set's go back unused.
void tEnsembleEngine::Adopt(tRefinedRings& r) noexcept {
  if (r.RingLength != refinedBass_.RingLength()) {
    refinedBass_.AdoptRing(r.Bass);
    refinedAlto_.AdoptRing(r.Alto);
  }
  r.Taken.store(true, std::memory_order_release);
}

bool tEnsembleEngine::Apply(int32_t rate, const float* f) noexcept {
  if (EngineRingLength(EngineRate(rate)) != shifter_.StorageLength()) return false;
  // Only a new rate restarts the pitch tracking (and starts the rings
  // afresh, so there is nothing to glide from). A new formant changes the
  // colour of what the octavers follow, not its pitch: their tracking goes
  // on, and the shifter's heads take the new formant with their next cycle.
  const bool newRate = rate != appliedRate_;
  shifter_.SetSampleRate(rate);
  shifter_.SetHalfSpeedFormant(f[0], f[1], f[2], f[3], f[4]);
  shifter_.SetUnisonSpeedFormant(f[5], f[6], f[7], f[8], f[9]);
  shifter_.SetDoubleSpeedFormant(f[10], f[11], f[12], f[13], f[14]);
  if (newRate) {
    BassOctaver.SetSampleRate(rate);
    AltoOctaver.SetSampleRate(rate);
  }
  appliedRate_ = rate;
  std::copy(f, f + 15, appliedFormants_);
  return true;
}

void tEnsembleEngine::ApplyTracking(TrackingMode mode) noexcept {
  const int32_t rate = shifter_.SampleRate;
  // Refined needs its rings; without them the engine stays in (or goes back
  // to) Classic, whose objects always have their buffers.
  const int32_t needed = tRefinedOctaver::RingLengthFor(rate);
  const bool ringsIn = refinedBass_.RingLength() >= needed && refinedAlto_.RingLength() >= needed;
  const TrackingMode wanted = mode == tmRefined && ringsIn ? tmRefined : tmClassic;
  if (wanted == tracking_ && (wanted == tmClassic || rate == refinedRate_)) return;
  if (wanted == tmRefined) {
    tracker_.SetSampleRate(rate);
    inputBand_.SetSampleRate(rate);
    refinedBass_.SetSampleRate(rate);
    refinedAlto_.SetSampleRate(rate);
    refinedRate_ = rate;
  } else if (tracking_ == tmRefined) {
    BassOctaver.SetSampleRate(rate);  // back to Classic: its tracking starts afresh
    AltoOctaver.SetSampleRate(rate);
  }
  if (wanted != tracking_) {
    shifter_.SetRefined(wanted == tmRefined);
    shifter_.GuidePeriod = 0;
  }
  tracking_ = wanted;
}

void tEnsembleEngine::BeginBlock(const Settings& settings, tBuffers* buffers, bool bassOn, bool unisonShifted,
                                 bool altoOn) noexcept {
  if (buffers != nullptr && !buffers->Taken.load(std::memory_order_relaxed)) Adopt(*buffers);
  if (settings.Serial != 0 && settings.Serial != appliedSettings_) {
    const float f[15] = {settings.Half.Factor,          settings.Half.LowEdgeFactor, settings.Half.HighEdgeHz,
                         settings.Half.FadeIn,          settings.Half.FadeOut,       settings.Unison.Factor,
                         settings.Unison.LowEdgeFactor, settings.Unison.HighEdgeHz,  settings.Unison.FadeIn,
                         settings.Unison.FadeOut,       settings.Double.Factor,      settings.Double.LowEdgeFactor,
                         settings.Double.HighEdgeHz,    settings.Double.FadeIn,      settings.Double.FadeOut};
    if (Apply(settings.SampleRate, f)) appliedSettings_ = settings.Serial;
  }
  tRefinedRings* rings = settings.RefinedRings;
  if (rings != nullptr && !rings->Taken.load(std::memory_order_relaxed)) Adopt(*rings);
  ApplyTracking(settings.Tracking);
  SwitchOutputs(bassOn, unisonShifted, altoOn);
}

void tEnsembleEngine::SwitchOutputs(bool bassOn, bool unisonShifted, bool altoOn) noexcept {
  bassOn_ = bassOn;
  unisonShifted_ = unisonShifted;
  altoOn_ = altoOn;
  shifter_.HalfSpeedOn = bassOn;
  shifter_.UnisonSpeedOn = unisonShifted;
  shifter_.DoubleSpeedOn = altoOn;
  blocks_.fetch_add(1, std::memory_order_relaxed);
}

void tEnsembleEngine::ProcessBlock(const float* in, int32_t count, float* bass, float* unison, float* alto) noexcept {
  if (tracking_ == tmRefined) {
    // The same steps as ProcessRefined, a stretch at a time: the tracker's
    // period of every sample first, then the shifter's block path with it.
    for (int32_t done = 0; done < count;) {
      const int32_t n = count - done < kStretch ? count - done : kStretch;
      // The input's band changes at most once a stretch (the meter's blocks
      // are longer): where it does, the octave up takes it as it would
      // sample by sample.
      const double bandBefore = AltoBandTop();
      const bool bandHeard = AltoBandHeard(inputBand_.Known());
      int32_t bandChange = n;
      // The meter's transform is heavy: the shifter's heavy pieces keep out
      // of the stretch it runs in.
      const int32_t toAnalysis = inputBand_.SamplesToAnalysis();
      shifter_.BusyStretch = toAnalysis <= n;
      shifter_.BusyNext = toAnalysis > n && toAnalysis <= 2 * n;
      for (int32_t i = 0; i < n; ++i) {
        tracker_.Process(in[done + i]);
        inputBand_.Process(in[done + i]);
        if (bandChange == n && AltoBandTop() != bandBefore) bandChange = i;
        periodStretch_[i] = tracker_.Period;
      }
      const double bandAfter = AltoBandTop();
      shifter_.ProcessBlock(in + done, n, halfStretch_, unisonStretch_, doubleStretch_, periodStretch_,
                            halfCycleStretch_, doubleCycleStretch_);
      for (int32_t i = 0; i < n; ++i) {
        const tFormantShifter::tCyclePhase& h = halfCycleStretch_[i];
        const tFormantShifter::tCyclePhase& d = doubleCycleStretch_[i];
        bass[done + i] = bassOn_ ? refinedBass_.Process(halfStretch_[i], periodStretch_[i], h.Period, h.Phase) : 0.0f;
        unison[done + i] = unisonShifted_ ? unisonStretch_[i] : 0.0f;
        refinedAlto_.LimitBand(i < bandChange ? bandBefore : bandAfter, bandHeard);
        alto[done + i] = altoOn_ ? refinedAlto_.Process(doubleStretch_[i], periodStretch_[i], d.Period, d.Phase) : 0.0f;
      }
      done += n;
    }
    return;
  }
  ProcessClassic(in, count, bass, unison, alto);
}

// The shifter runs a chunk ahead of the octavers: its keeper (which reads
// nothing but the input) works on the next chunk while the octavers' keepers
// work on the shifter's outputs of this one, in one loop, so that the three
// recursions wait side by side instead of one after another.
void tEnsembleEngine::ProcessClassic(const float* in, int32_t count, float* bass, float* unison, float* alto) noexcept {
  constexpr int32_t kChunk = tFormantShifter::kChunk;
  static_assert(kChunk <= kStretch, "a chunk of the shifter's outputs fits the stretch buffers");
  int32_t n = count < kChunk ? count : kChunk;
  tExtremeKeeper::tStretch ahead{};
  if (n > 0) {
    ahead = shifter_.PrepareChunk(in, n);
    ahead.Keeper->ProcessBlock(ahead.In, ahead.Polarity, n, ahead.Also, ahead.AlsoOut);
  }
  for (int32_t done = 0; done < count; done += n) {
    n = count - done < kChunk ? count - done : kChunk;
    shifter_.StepChunk(n, halfStretch_, unison + done, doubleStretch_, nullptr);
    // The next chunk's keeper work, beside the octavers' keepers of this one.
    const int32_t next = count - done - n < kChunk ? count - done - n : kChunk;
    const tExtremeKeeper::tStretch* extra = nullptr;
    if (next > 0) {
      ahead = shifter_.PrepareChunk(in + done + n, next);
      extra = &ahead;
    }
    if (bassOn_ && altoOn_) {
      tOctaver::ProcessBlockPair(BassOctaver, halfStretch_, bass + done, AltoOctaver, doubleStretch_, alto + done, n,
                                 extra, next);
    } else if (bassOn_) {
      BassOctaver.ProcessBlock(halfStretch_, n, bass + done, extra, next);
    } else if (altoOn_) {
      AltoOctaver.ProcessBlock(doubleStretch_, n, alto + done, extra, next);
    } else if (extra != nullptr) {
      ahead.Keeper->ProcessBlock(ahead.In, ahead.Polarity, next, ahead.Also, ahead.AlsoOut);
    }
    if (!bassOn_) std::fill(bass + done, bass + done + n, 0.0f);
    if (!unisonShifted_) std::fill(unison + done, unison + done + n, 0.0f);
    if (!altoOn_) std::fill(alto + done, alto + done + n, 0.0f);
  }
}

// The shifter's double-speed output holds the input's band, its formants
// moved down by the head's factor (a factor above 1 moves none of it above
// the band); 0 when the input fills the whole band.
double tEnsembleEngine::AltoBandTop() const noexcept {
  const double top = inputBand_.Top();
  if (!(top < 0.5 * shifter_.SampleRate)) return 0;
  return std::min(1.0, static_cast<double>(appliedFormants_[10])) * top;
}

void tEnsembleEngine::Reset() noexcept {
  shifter_.Reset();
  tracker_.Reset();
  inputBand_.Reset();
  refinedBass_.Reset();
  refinedAlto_.Reset();
  BassOctaver.Reset();
  AltoOctaver.Reset();
  BassOctaver.ClearPathFilters();
  AltoOctaver.ClearPathFilters();
}

}  // namespace tw
