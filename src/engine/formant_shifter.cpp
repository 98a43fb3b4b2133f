#include "engine/formant_shifter.h"

#include <algorithm>

#include <cmath>
#include <cstring>

#include "analysis/fft.h"
#include "engine/engine_limits.h"
#include "engine/periodic_cycle.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {

namespace {
const char* const kHeadNames[3] = {kHalfspeedHeadName, kUnisonspeedHeadName, kDoublespeedHeadName};
}  // namespace

std::unique_ptr<tFormantShifter::tStorage> tFormantShifter::MakeStorage(int32_t ringLength) {
  MaskFloatingPointExceptions();
  auto s = std::make_unique<tStorage>();
  s->RingLength = ringLength;
  for (auto& ring : s->Rings) ring.assign(static_cast<size_t>(ringLength), 0.0f);
  s->Raw.assign(static_cast<size_t>(ringLength), 0.0f);
  // A cycle spans at most the whole ring; its power-of-two length is at most
  // the ring's, and a spectrum needs two more slots.
  s->Spectrum = tZeroedVector<float>(static_cast<size_t>(ringLength) + 2);
  s->Work = tZeroedVector<float>(static_cast<size_t>(ringLength) + 2);
  s->Magnitudes = tZeroedVector<double>(static_cast<size_t>(ringLength) / 2 + 1);
  // A spectrum's two more slots, and two more that keep each buffer on 16 bytes.
  s->EarlyStride = std::min(ringLength, kEarlyPoints) + 4;
  s->Early = tZeroedVector<float>(4 * static_cast<size_t>(s->EarlyStride));
  s->Resampler.Reserve(ringLength);
  return s;
}

void tFormantShifter::AdoptStorage(std::unique_ptr<tStorage>& storage) noexcept {
  MaskFloatingPointExceptions();
  if (!storage) return;
  store_.swap(storage);
  BindStorage();
}

// Lengths, rings and heads follow the storage in use.
void tFormantShifter::BindStorage() {
  BufferLength = store_->RingLength;
  Mask = BufferLength - 1;
  for (int i = 0; i < 3; ++i) rings_[i] = store_->Rings[i].data();
  raw_ = store_->Raw.data();
  Reset();
  for (int i = 0; i < 3; ++i) heads_[i]->Configure(BufferLength, CrossfadeLength, rings_[i], false, kHeadNames[i]);
}

tFormantShifter::tFormantShifter(int32_t sampleRate, bool demon) : Demon(demon), ExtremeKeeper(EngineRate(sampleRate)) {
  MaskFloatingPointExceptions();
  PrepareFftTables();
  for (auto& head : heads_) {
    if (Demon) {
      head = std::make_unique<tDemonPlaybackHead>(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    } else {
      head = std::make_unique<tFormantShiftedPlaybackHead>(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
  }
  SetSampleRate(sampleRate);
  FftLength = 0;
  FftHalf = 0;
}

tFormantShifter::~tFormantShifter() { MaskFloatingPointExceptions(); }

void tFormantShifter::SetSampleRate(int32_t sampleRate) {
  MaskFloatingPointExceptions();
  const int32_t rate = EngineRate(sampleRate);
  if (rate == SampleRate) return;
  SampleRate = rate;
  CrossfadeLength = RoundToInt(rate * 0.001 * 1.25);
  MaxCycle = RoundToInt(2.0 * rate / 75);
  MinCycle = RoundToInt(rate / 1000.0);
  QuietLength = MaxCycle;  // longer than any gap inside a pitch cycle
  int32_t window = 4;
  const int32_t wanted = RoundToInt(rate * 0.002);
  while (wanted > window && window < tRMSSilenceDetector::kMaxWindow) window *= 2;
  SilenceDetector.Configure(window);
  const int32_t length = EngineRingLength(rate);
  if (StorageLength() != length) store_ = MakeStorage(length);
  ExtremeKeeper.SetSampleRate(rate);
  BindStorage();
  Analyser.SetSampleRate(rate);
}

void tFormantShifter::Reset() {
  MaskFloatingPointExceptions();
  if (store_) {
    for (auto& ring : store_->Rings) std::fill(ring.begin(), ring.end(), 0.0f);
    std::fill(store_->Raw.begin(), store_->Raw.end(), 0.0f);
  }
  CyclePoints.Reset();
  ready_.Reset();
  for (tCycleMark& m : marks_) m = tCycleMark{};
  for (tCycleMark& m : playing_) m = tCycleMark{};
  HalfCycle = DoubleCycle = tCyclePhase{};
  TightestSpread = 1.0;
  pending_.Active = false;
  queued_.Active = false;
  early_.Active = false;
  earlyLead_ = lastCycleLength_ = 0;
  seenHead_ = -2;
  seenPosition_ = -1;
  SilenceDetector.Reset();
  SilentRun = 0;
  Analyser.Reset();
  ExtremeKeeper.Refresh();
  for (auto& head : heads_) {
    head->Reset();
    head->ForgetJoin();
  }
  headsRunning_ = false;
  for (tJumpFade& fade : jumpFade_) fade.Length = fade.Done = 0;
  HalfSpeedOut = 0.0f;
  UnisonSpeedOut = 0.0f;
  DoubleSpeedOut = 0.0f;
  WritePos = 0;
  LastCrossing = 0;
  PrevPolarity = -0.1f;
  NextForcedPoint = -1;
}

void tFormantShifter::SetHalfSpeedFormant(float factor, float lowEdgeFactor, float highEdgeHz, float fadeIn,
                                          float fadeOut) {
  heads_[kHalf]->SetFormant(factor, lowEdgeFactor, highEdgeHz, fadeIn, fadeOut);
}

void tFormantShifter::SetUnisonSpeedFormant(float factor, float lowEdgeFactor, float highEdgeHz, float fadeIn,
                                            float fadeOut) {
  heads_[kUnison]->SetFormant(factor, lowEdgeFactor, highEdgeHz, fadeIn, fadeOut);
}

void tFormantShifter::SetDoubleSpeedFormant(float factor, float lowEdgeFactor, float highEdgeHz, float fadeIn,
                                            float fadeOut) {
  heads_[kDouble]->SetFormant(factor, lowEdgeFactor, highEdgeHz, fadeIn, fadeOut);
}

bool tFormantShifter::OutputOn(int which) const noexcept {
  return which == kHalf ? HalfSpeedOn : (which == kUnison ? UnisonSpeedOn : DoubleSpeedOn);
}

void tFormantShifter::Process(float x) {
  x += 1e-18f;
  const float pol = ExtremeKeeper.Process(x);
  const float lowPassed = Analyser.LowPass.Process(x);
  SilenceDetector.Process(x);
  Step(x, pol, lowPassed, SilenceDetector.Silent);
}

void tFormantShifter::ProcessBlock(const float* in, int32_t count, float* halfOut, float* unisonOut, float* doubleOut,
                                   const double* guide, tCyclePhase* halfCycle, tCyclePhase* doubleCycle) {
  for (int32_t done = 0; done < count;) {
    const int32_t n = count - done < kChunk ? count - done : kChunk;
    const tExtremeKeeper::tStretch keeper = PrepareChunk(in + done, n);
    keeper.Keeper->ProcessBlock(keeper.In, keeper.Polarity, n, keeper.Also, keeper.AlsoOut);
    // An output that is off may come as a null pointer, which takes no offset.
    const auto at = [done](auto* out) { return out != nullptr ? out + done : nullptr; };
    StepChunk(n, at(halfOut), at(unisonOut), at(doubleOut), at(guide), at(halfCycle), at(doubleCycle));
    done += n;
  }
}

tExtremeKeeper::tStretch tFormantShifter::PrepareChunk(const float* in, int32_t n) {
  for (int32_t i = 0; i < n; ++i) chunkInput_[i] = in[i] + 1e-18f;
  // Like the keeper, the silence meter reads nothing but the input: it runs
  // ahead over the chunk as well.
  SilenceDetector.ProcessBlock(chunkInput_, n, chunkSilent_, chunkOnset_);
  return {&ExtremeKeeper, chunkInput_, chunkPolarity_, &Analyser.LowPass, chunkLowPassed_};
}

void tFormantShifter::StepChunk(int32_t n, float* halfOut, float* unisonOut, float* doubleOut, const double* guide,
                                tCyclePhase* halfCycle, tCyclePhase* doubleCycle) {
  stretchCost_ = 0;
  stretchBudget_ = -1;
  stretchLength_ = n;
  for (int32_t i = 0; i < n; ++i) {
    if (guide != nullptr) GuidePeriod = guide[i];
    Step(chunkInput_[i], chunkPolarity_[i], chunkLowPassed_[i], chunkSilent_[i]);
    if (HalfSpeedOn) halfOut[i] = HalfSpeedOut;
    if (UnisonSpeedOn) unisonOut[i] = UnisonSpeedOut;
    if (DoubleSpeedOn) doubleOut[i] = DoubleSpeedOut;
    if (halfCycle != nullptr) halfCycle[i] = HalfCycle;
    if (doubleCycle != nullptr) doubleCycle[i] = DoubleCycle;
  }
}

void tFormantShifter::Step(float x, float pol, float lowPassed, bool silent) {
  const int32_t pos = WritePos & Mask;
  for (float* ring : rings_) ring[pos] = x;
  raw_[pos] = x;
  Analyser.ProcessFiltered(pos, x, lowPassed);
  const bool quiet = SilentRun >= QuietLength;
  if (silent) {
    if (SilentRun < QuietLength) ++SilentRun;
  } else {
    SilentRun = 0;
  }

  // A cycle ends at the rising crossing that closes the deepest trough since
  // the last boundary, chosen when the polarity flips upwards; without one
  // for too long a boundary is forced here. In silence only forced points
  // count, and the first sound after it starts afresh.
  bool taken = false;
  int32_t point = 0;
  if (quiet && !silent) {
    StartAfterSilence(pos);
  } else if (quiet) {
    if (!CyclePoints.HasPoint()) NextForcedPoint = pos;
    if (pos == NextForcedPoint) {
      point = pos;
      taken = true;
    }
    Analyser.Restart(true);
  } else if (pol >= 0.0f && PrevPolarity < 0.0f) {
    const int32_t c = Analyser.LargestUpCrossing();
    Analyser.Restart(false);
    if (c >= 0) {
      LastCrossing = c & Mask;
      point = LastCrossing;
      taken = true;
    }
  }
  if (!taken && !quiet && pos == NextForcedPoint) {
    point = pos;
    taken = true;
    Analyser.Restart(true);
  }
  if (taken && CyclePoints.HasPoint()) {
    // Too close to the newest point, or behind it (a crossing older than a
    // point forced since): no cycle, or one around the whole ring.
    const int32_t d = CyclePoints.DistanceFromNewest(point, BufferLength);
    if (d <= MinCycle || d > MaxCycle + MaxCycle) taken = false;
  }
  if (taken && GuidePeriod > 0 && CyclePoints.Primed) {
    taken = FollowGuide(point, pos);
    // A crossing refused here must not take the place of the point forced
    // at this very sample.
    if (!taken && pos == NextForcedPoint) {
      point = pos;
      taken = true;
      Analyser.Restart(true);
    }
  }
  if (taken) {
    CyclePoints.AddPoint(point);
    NextForcedPoint = (pos + (MaxCycle & Mask)) & Mask;
    if (Refined && quiet) {
      // Refined: a cycle forced in silence holds nothing to re-synthesise
      // (the rings keep the silence as it came), and its transform, as long
      // as the longest cycle, would land in one block.
      FinishPending();
      SetReady(CyclePoints.CycleStart(), CyclePoints.CycleEnd());
      for (auto& head : heads_) head->ForgetJoin();
    } else {
      ProcessNewCycle();
    }
  }

  AdvancePending();
  if (!Refined) {
    WatchCandidate(quiet);
    AdvanceEarly();
  }
  // Once all three heads run they run until the next reset.
  if (headsRunning_) {
  } else if (Refined) {
    if (ready_.Primed) {
      for (auto& head : heads_) {
        if (!head->Running) head->StartNewestCycle(ready_, kReasonInitialPrimer);
      }
      headsRunning_ = true;
    }
  } else if (CyclePoints.Primed) {
    for (auto& head : heads_) {
      if (!head->Running) {
        FinishPending();
        head->StartNewestCycle(CyclePoints, kReasonInitialPrimer);
      }
    }
    headsRunning_ = true;
  }

  PrevPolarity = pol;
  WritePos = (pos + 1) & Mask;

  if (HalfSpeedOn) HalfSpeedOut = PlayUnison(kHalf);
  if (UnisonSpeedOn) UnisonSpeedOut = PlayUnison(kUnison);
  if (DoubleSpeedOn) DoubleSpeedOut = PlayUnison(kDouble);
}

void tFormantShifter::StartAfterSilence(int32_t pos) {
  FinishPending();
  Analyser.Restart(true);
  // The ring holds silence just before pos: a cycle of it there, ended
  // where the sound begins, is what the heads play until the voice's first
  // cycle is complete. Their own silent cycles are left at once (nothing
  // audible is cut).
  CyclePoints.AddPoint((pos - MinCycle - 1) & Mask);
  CyclePoints.AddPoint(pos);
  lastCycleLength_ = 0;  // the voice's first cycle is no longer than the silence's
  NextForcedPoint = (pos + (MaxCycle & Mask)) & Mask;
  SetReady(CyclePoints.CycleStart(), CyclePoints.CycleEnd());
  for (auto& head : heads_) {
    head->StartNewestCycle(CyclePoints, kReasonAfterSilence);
    head->ForgetJoin();
  }
}

// A crossing too soon after the newest point (a ripple inside the cycle) is
// no boundary; one a little too late (up to 2.6 periods) means a crossing
// was missed, and the cycle in between is cut a guide period apart, at the same place of the waveform's
// cycle as the newest point. So every cycle spans one period of the voice:
// a cycle of two periods would, once its harmonics are moved, sing a
// sub-octave.
bool tFormantShifter::FollowGuide(int32_t point, int32_t pos) {
  if (!(GuidePeriod > 0 && GuidePeriod < MaxCycle)) return true;
  const int32_t period = RoundToInt(GuidePeriod);
  if (period <= MinCycle || period >= MaxCycle) return true;
  int32_t d = CyclePoints.DistanceFromNewest(point, BufferLength);
  if (d < (7 * period) / 10) return false;
  // Much further on, the voice stopped or changed: that is no run of missed
  // crossings to fill in.
  if (d > (26 * period) / 10) return true;
  while (d > (14 * period) / 10) {
    CyclePoints.AddPoint((CyclePoints.CycleEnd() + period) & Mask);
    NextForcedPoint = (pos + (MaxCycle & Mask)) & Mask;
    ProcessNewCycle();
    d -= period;
  }
  return d >= (7 * period) / 10;
}

// Refined: the cycle analysed is one true period from its start, read at
// sub-sample phases, and every head writes it back at the ring's own times.
bool tFormantShifter::MeasurePeriod(tPendingCycle& p) {
  const int32_t s = p.Start;
  const int32_t e = p.End;
  int32_t length = e - s;
  if (length <= 0) length += BufferLength;
  if (length < 16 || length > MaxCycle + MaxCycle) return false;
  // One true period. A cut within 6 % of the tracker's period is one cycle
  // of the voice, whose own length (jitter) is measured near the cut; a cut
  // further off (crossings in speech are not always a period apart) is
  // read, and blended, as one period of the voice near the tracker's.
  const double guide = p.Guide;
  const bool guided = guide > 16 && guide < MaxCycle && std::fabs(length - guide) > 0.06 * guide;
  double period = guided ? PeriodNear(raw_, Mask, e, guide) : LocalPeriod(raw_, Mask, e, length);
  if (guided && length < MaxCycle) {
    // The tracker may be a few percent off for a while (more than the room
    // PeriodNear searches): a cut whose own length repeats clearly better
    // than the period near the tracker's is one period of the voice.
    const double own = LocalPeriod(raw_, Mask, e, length);
    if (PeriodMatch(raw_, Mask, e, own) > PeriodMatch(raw_, Mask, e, period) + kOwnCutPreferred) period = own;
  }
  if (!(period > 8 && period < 2.0 * length)) return false;  // NaN from non-finite input too
  // A cut far longer than the voice's period is no cycle of it (a note's
  // end: its last period and the fading tail after it). Read as one period
  // it would sing on at full level to the cut's end and stop there: its
  // write-back follows the input's level along the cut.
  // The gains are measured in parts later on (before the transform), with
  // the period the pending cycle held when its cut was measured.
  p.GainCount = 0;
  p.GainLength = length > kLongestCut * period ? length : 0;
  p.GainPeriod = std::max<int32_t>(1, static_cast<int32_t>(p.Period));
  const int32_t n = tCycleResampler::LengthFor(2 * static_cast<int32_t>(std::ceil(period)));
  if (n + 2 > static_cast<int32_t>(store_->Spectrum.size())) return false;
  FftLength = n;
  FftHalf = n / 2;
  p.Period = period;
  p.N = n;
  StartPeriodBlend(p.Blend, n);
  MeasuredCut = length;
  MeasuredGuide = guide;
  MeasuredPeriod = period;
  ++MeasuredCycles;
  return true;
}

void tFormantShifter::TransformPeriod(tPendingCycle& p) {
  const int32_t n = p.N;
  const double period = p.Period;
  float* spectrum = store_->Spectrum.data();
  RealFFT(spectrum, n / 2, +1);
  UnpackSpectrum(spectrum, n);
  spectrum[0] = 0.0f;  // no mean: the voice has none
  // Harmonics above half the rate are no part of the voice: what the
  // interpolation left there would be moved into the band by a formant
  // shift down and doubled by the octave above.
  const int32_t top = std::min(n / 2, static_cast<int32_t>(period / 2));
  for (int32_t k = top + 1; k <= n / 2; ++k) spectrum[2 * k] = spectrum[2 * k + 1] = 0.0f;
  double* magnitudes = store_->Magnitudes.data();
  for (int32_t k = 0; k <= top; ++k) {
    const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
    magnitudes[k] = std::sqrt(re * re + im * im);
  }
  std::fill(magnitudes + top + 1, magnitudes + n / 2 + 1, 0.0);
  p.Cycle = tCycleSpectrum{spectrum, n, p.Start, p.End, SampleRate};
  p.Cycle.Period = period;
  p.Cycle.Magnitudes = magnitudes;
  if (p.GainCount > 1) {
    p.Cycle.Gains = p.Gains;
    p.Cycle.GainStep = p.GainStep;
    p.Cycle.GainCount = p.GainCount;
  }
}

void tFormantShifter::MeasureGains(tPendingCycle& p, int part) {
  constexpr int32_t kPoints = tPendingCycle::kGainPoints;
  const int32_t length = p.GainLength;
  const int32_t step = std::max<int32_t>(1, (length + kPoints - 2) / (kPoints - 1));
  // The level of a stretch: its RMS over the samples up to the newest.
  auto level = [&](int32_t from, int32_t count) {
    double sum = 0;
    int32_t n = 0;
    for (int32_t j = 0; j < count; ++j) {
      const int32_t at = (from + j) & Mask;
      if (((p.Limit - at) & Mask) > length + step) break;  // past the newest sample
      sum += static_cast<double>(raw_[at]) * raw_[at];
      ++n;
    }
    return n > 0 ? std::sqrt(sum / n) : 0.0;
  };
  const int32_t period = p.GainPeriod;
  if (part == 0) {
    p.GainReference = level(p.Start, period);
    p.GainFill = 0;
  }
  const double reference = p.GainReference;
  if (!(reference > 0)) return;
  // Points GainFill .. the part's last, one every step samples along the cut.
  const int32_t last = kPoints * (part + 1) / kGainParts;
  for (int32_t count = p.GainFill; count < last && count * step <= length; ++count) {
    // Centred on each point, one period long.
    const double g = level(p.Start + count * step - period / 2, period) / reference;
    p.Gains[count] = static_cast<float>(std::min(1.0, g));
    p.GainFill = count + 1;
  }
  if (part + 1 < kGainParts) return;
  p.GainStep = step;
  p.GainCount = p.GainFill;
}

void tFormantShifter::SetReady(int32_t start, int32_t end, double period) {
  if (!(ready_.HasPoint() && ready_.CycleEnd() == start)) ready_.AddPoint(start);
  ready_.AddPoint(end);
  // A cycle that follows on from the one before starts at the phase that
  // one's periodic write-back has reached at their boundary.
  const tCycleMark& last = marks_[newestMark_];
  double phase = 0;
  if (period > 0 && last.Period > 0 && last.End == start) {
    int32_t length = (last.End - last.Start) & Mask;
    if (length == 0) length = BufferLength;
    phase = last.Phase + length / last.Period;
    phase -= std::floor(phase);
  }
  newestMark_ = (newestMark_ + 1) % kMarks;
  marks_[newestMark_] = tCycleMark{start, end, period, phase, period > 0 ? 1 / period : 0.0};
}

const tFormantShifter::tCycleMark* tFormantShifter::FindMark(int32_t start) const noexcept {
  for (int i = 0; i < kMarks; ++i) {
    const tCycleMark& m = marks_[(newestMark_ + kMarks - i) % kMarks];
    if (m.Start == start) return &m;
  }
  return nullptr;
}

tFormantShifter::tCyclePhase tFormantShifter::PlayedPhase(int which) {
  const tFormantShiftedPlaybackHead& head = *heads_[which];
  tCycleMark& m = playing_[which];
  if (m.Start != head.CycleStart || m.End != head.CycleEnd) {
    const tCycleMark* found = FindMark(head.CycleStart);
    m = found != nullptr && found->End == head.CycleEnd ? *found : tCycleMark{head.CycleStart, head.CycleEnd, 0, 0, 0};
  }
  if (!(m.Period > 0)) return {};
  double phase = m.Phase + ((head.Position - m.Start) & Mask) * m.Inverse;
  if (phase >= 1) phase -= std::floor(phase);
  return {m.Period, phase};
}

void tFormantShifter::SetRefined(bool on) noexcept {
  // A cycle under way is finished in the mode it began in; Refined's heads
  // then start from the newest cycle, which is done.
  FinishPending();
  early_.Active = false;
  ready_.Reset();
  if (CyclePoints.Primed) SetReady(CyclePoints.CycleStart(), CyclePoints.CycleEnd());
  Refined = on;
  for (auto& head : heads_) {
    head->SmoothJoins = on;
    head->ForgetJoin();
  }
}

float tFormantShifter::PlayUnison(int which) {
  if (Refined) return PlayRefined(which);
  tFormantShiftedPlaybackHead& head = *heads_[which];
  if (pending_.Active && ((head.Position + 1) & Mask) == (head.CycleEnd & Mask)) FinishPending();
  const float s = rings_[which][head.Position & Mask];
  head.StepUnison(CyclePoints);
  return s;
}

// Refined: the head plays cycles that are done, and nothing before the
// first of them.
float tFormantShifter::PlayRefined(int which) {
  tFormantShiftedPlaybackHead& head = *heads_[which];
  if (!head.Running) return 0.0f;
  if (which == kHalf) HalfCycle = PlayedPhase(which);
  if (which == kDouble) DoubleCycle = PlayedPhase(which);
  float s = rings_[which][head.Position & Mask];
  tJumpFade& fade = jumpFade_[which];
  if (fade.Done < fade.Length) {
    const float g = static_cast<float>(fade.Gain.Next());
    s = g * s + (1.0f - g) * fade.Old[fade.Done];
    ++fade.Done;
  }
  const int32_t next = (head.Position + 1) & Mask;
  const int32_t start = head.CycleStart;
  head.StepUnison(ready_);
  if ((head.Position & Mask) != next) StartJumpFade(which, next, head.CycleStart == start);
  return s;
}

void tFormantShifter::StartJumpFade(int which, int32_t next, bool replay) {
  tJumpFade& fade = jumpFade_[which];
  const tFormantShiftedPlaybackHead& head = *heads_[which];
  int32_t length = std::min(kJumpFadeMax, CrossfadeLength);
  if (replay) {
    // The replayed cycle's own continuation (the cycle after it may be
    // re-synthesised already).
    int32_t tailLength = 0;
    const float* tail = head.TailEndingAt(head.CycleEnd, tailLength);
    length = std::min(length, tailLength);
    std::copy(tail, tail + std::max(length, 0), fade.Old);
  } else {
    // The ring after the old end holds the next cycle, already written back;
    // nothing beyond the newest input is read.
    length = std::min(length, (WritePos - next) & Mask);
    for (int32_t j = 0; j < length; ++j) fade.Old[j] = rings_[which][(next + j) & Mask];
  }
  fade.Length = std::max(length, 0);
  fade.Done = 0;
  fade.Gain.Start(fade.Length);
}

// A completed cycle's work (its transform, then each enabled head's
// re-synthesis) is queued and done a step at a time over the samples that
// follow, so that no single block carries all of it. A head does not read a
// cycle before it starts it, and it starts the newest one only when it
// reaches the end of the one it plays: the steps are spread over the time
// until the first head gets there, and whatever is left is finished then (or
// when the next cycle completes). The result is the same, bit for bit, as
// doing it all at once.
void tFormantShifter::ProcessNewCycle() {
  if (Refined && pending_.Active && pending_.RefinedSteps && !queued_.Active && CyclePoints.Primed) {
    // Refined: a cycle that completes while the one before is still under
    // way (crossings missed, the cycles in between cut at once) waits its
    // turn, and the steps of both are spread over what is left of the
    // first one's window and the whole of its own.
    CaptureCycle(queued_);
    queued_.Active = true;
    const int32_t remaining = (kRefinedSteps - pending_.Step) + kRefinedSteps;
    const int32_t window = std::max(0, RefinedWindow(pending_) - pending_.Elapsed) + RefinedWindow(queued_);
    pending_.Spacing = window / (remaining + 1);
    pending_.Since = 0;
    if (pending_.Spacing == 0) FinishPending();
    return;
  }
  FinishPending();
  if (!CyclePoints.Primed) return;
  tPendingCycle& p = pending_;
  const int32_t slack = CaptureCycle(p);
  p.Active = true;
  if (Refined) {
    early_.Active = false;
    p.Spacing = RefinedWindow(p) / (kRefinedSteps + 1);
    if (p.Spacing == 0) FinishPending();
    return;
  }
  TakeEarlyWork(p);
  lastCycleLength_ = ((p.End - p.Start - 1) & Mask) + 1;
  p.Spacing = slack / (kPendingSteps + 1);
  RunPendingStep();  // the read at once, the transform and the heads later
  if (p.Spacing == 0) FinishPending();
}

int32_t tFormantShifter::CaptureCycle(tPendingCycle& p) {
  p.Start = CyclePoints.CycleStart();
  p.End = CyclePoints.CycleEnd();
  int32_t slack = BufferLength;
  for (int i = 0; i < 3; ++i) {
    p.On[i] = OutputOn(i);
    const tFormantShiftedPlaybackHead& h = *heads_[i];
    p.Formant[i] = FormantOf(i);
    if (!h.Running) slack = 0;
    if (p.On[i]) slack = std::min(slack, (h.CycleEnd - h.Position) & Mask);
  }
  p.Step = 0;
  p.Since = 0;
  p.Elapsed = 0;
  p.Done = 0;
  p.GainLength = p.GainFill = 0;
  p.RefinedSteps = Refined;
  p.AheadSteps = 0;
  for (bool& taken : p.AheadHead) taken = false;
  p.Guide = GuidePeriod;
  p.Limit = WritePos & Mask;
  return slack;
}

// Refined: the heads take a cycle only once it is done, so its work has
// until the next cycle completes: it is spread over five eighths of the
// cycle's length, which leaves room for a shorter one next. (At a note's
// start the heads replay its first cycle while the second is done; from
// then on they meet each cycle with some half a cycle to spare, and keep
// that while the pitch holds.)
int32_t tFormantShifter::RefinedWindow(const tPendingCycle& p) const {
  int32_t length = p.End - p.Start;
  if (length <= 0) length += BufferLength;
  return (5 * std::min(length, MaxCycle)) / 8;
}

void tFormantShifter::AdvancePending() {
  tPendingCycle& p = pending_;
  if (!p.Active) return;
  ++p.Elapsed;
  if (queued_.Active) ++queued_.Elapsed;
  if (p.RefinedSteps) RunAhead(p);
  if (++p.Since >= p.Spacing) {
    p.Since = 0;
    RunPendingStep();
  }
}

void tFormantShifter::FinishPending() {
  if (pending_.Active && (pending_.Step > 0 || pending_.RefinedSteps)) ++HurriedCycles;
  while (pending_.Active) RunPendingStep();
}

void tFormantShifter::RunPendingStep() {
  tPendingCycle& p = pending_;
  if (p.RefinedSteps) {
    // Steps with nothing to do (an output that is off) take no turn.
    while (p.Active && !RunRefinedStep(p)) {
    }
    return;
  }
  if (p.Step == 0) {
    p.Analysed = false;
    if (p.AheadSteps > 0) {
      TakeEarlyRead(p);
    } else {
      ReadCycle(p);
    }
  } else if (p.Step == 1) {
    if (!p.Analysed) TransformCycle(p), ++HeavySteps;
  } else {
    // Each head in two steps: the formant move into the shared work buffer,
    // then its write-back, before the next head uses the buffer. A head
    // whose move and inverse transform were done early writes back from its
    // own buffer.
    const int i = (p.Step - 2) / 2;
    float* work = store_->Work.data();
    tFormantShiftedPlaybackHead& h = *heads_[i];
    if ((p.Step - 2) % 2 == 0) {
      if (p.AheadHead[i]) {
        p.Shifted = true;
      } else {
        p.Shifted = ShiftHead(p, i, work);
        if (p.Shifted) ++HeavySteps;
      }
    } else if (p.Shifted) {
      if (p.AheadHead[i]) {
        h.WriteBack(p.Cycle, EarlyBuffer(1 + i), store_->Resampler, 0, 1);
      } else {
        h.FinishCycle(p.Cycle, work, store_->Resampler);
        ++HeavySteps;
      }
      if (i == kHalf) EarlyRingWritten(p.Start, p.End);
    }
  }
  if (++p.Step > kPendingSteps) p.Active = false;
}

// Head i's formant move of the pending cycle into work, at the formant the
// cycle was completed with (the head keeps the newest for what follows);
// whether there was a move to make.
bool tFormantShifter::ShiftHead(tPendingCycle& p, int i, float* work) {
  return ShiftHeadAt(i, p.On[i], p.Formant[i], p.Cycle, work);
}

bool tFormantShifter::ShiftHeadAt(int i, bool on, const tHeadFormant& formant, const tCycleSpectrum& cycle,
                                  float* work) {
  tFormantShiftedPlaybackHead& h = *heads_[i];
  if (!on || cycle.N < 2) return false;
  const tHeadFormant newest = FormantOf(i);
  h.SetFormant(formant.Factor, formant.LowEdgeFactor, formant.HighEdgeHz, formant.FadeIn, formant.FadeOut);
  const bool shifted = Demon ? static_cast<tDemonPlaybackHead&>(h).ShiftCycle(cycle, work) : h.ShiftCycle(cycle, work);
  h.SetFormant(newest.Factor, newest.LowEdgeFactor, newest.HighEdgeHz, newest.FadeIn, newest.FadeOut);
  return shifted;
}

tFormantShifter::tHeadFormant tFormantShifter::FormantOf(int which) const noexcept {
  const tFormantShiftedPlaybackHead& h = *heads_[which];
  return {h.Factor, h.LowEdgeFactor, h.HighEdgeHz, h.FadeInFraction, h.FadeOutFraction};
}

bool tFormantShifter::SameFormant(const tHeadFormant& a, const tHeadFormant& b) noexcept {
  return std::memcmp(&a, &b, sizeof(tHeadFormant)) == 0;
}

// Refined: the step's pieces (those not run ahead), then its turn; the last
// step makes the cycle ready.
bool tFormantShifter::RunRefinedStep(tPendingCycle& p) {
  const int step = p.Step;
  // The last piece the step needs: the read's parts are steps of their own,
  // the gains go with the transform.
  const int need = step <= kReadParts ? step : (step == kReadParts + 1 ? kTransformPiece : step + kGainParts);
  while (p.Done <= need) RunPieceCounted(p);
  const bool worked = p.Worked[need];
  if (++p.Step >= kRefinedSteps) {
    p.Active = false;
    int32_t length = p.End - p.Start;
    if (length <= 0) length += BufferLength;
    // Written back periodic in its measured period, or (read whole) in its
    // length.
    SetReady(p.Start, p.End, p.Cycle.N < 2 ? 0.0 : (p.Analysed ? p.Period : length));
    TightestSpread = std::min(TightestSpread, static_cast<double>(p.Elapsed) / length);
    if (queued_.Active) {
      // The waiting cycle's turn, at the spacing both were given.
      const int32_t spacing = p.Spacing;
      p = queued_;
      p.Spacing = spacing;
      p.Since = 0;
      p.Active = true;
      queued_.Active = false;
    }
  }
  return worked;
}

// A piece's cost, roughly, in transforms of 2048 points: its kind's share
// of a cycle's work at that size, in proportion to the cycle's points (the
// long cuts that silence forces are read and transformed at 8192).
double tFormantShifter::PieceCost(const tPendingCycle& p, int i) const {
  const double size = std::max(p.N, FftLength) / 2048.0;
  if (i == 0) return 0.3;
  if (i <= kReadParts) return size * (p.Analysed ? 0.3 : (i == 1 ? 1.0 : 0.0));
  if (i < kTransformPiece) return p.Analysed && p.GainLength > 0 ? size : 0.0;
  if (i == kTransformPiece) return p.Analysed ? size : 0.0;
  const int j = i - kTransformPiece - 1;
  if (!p.On[j / kHeadSteps]) return 0.0;
  static constexpr double kHeadCost[kHeadSteps] = {1.0, 0.8, 0.2, 0.2};
  return size * kHeadCost[j % kHeadSteps];
}

void tFormantShifter::RunPieceCounted(tPendingCycle& p) {
  const int i = p.Done;
  const double cost = PieceCost(p, i);
  p.Worked[i] = RunPiece(p, i);
  p.Done = i + 1;
  if (p.Worked[i]) stretchCost_ += cost;
  if (p.Worked[i] && cost >= kHeavy) ++HeavySteps;
}

// The pieces run ahead of the steps as early as they may, within a budget a
// stretch: a little more than an even share of what is left over the time
// until the steps need it (twice that before a busy stretch, so that the steps
// find theirs done there; a light piece in a busy one). A piece larger than
// the budget runs alone in a stretch of its own. So a step seldom finds its
// own still to do.
void tFormantShifter::RunAhead(tPendingCycle& p) {
  if (stretchBudget_ < 0 || p.Done == 0) {
    // The steepest share: the pieces up to each one over the time until
    // the step that needs it.
    double rate = 0, upTo = 0;
    for (int i = p.Done; i < kRefinedPieces; ++i) {
      upTo += PieceCost(p, i);
      const int step = i <= kReadParts ? i : (i <= kTransformPiece ? kReadParts + 1 : i - kGainParts);
      const int32_t until = std::max<int32_t>(1, p.Spacing * (step + 1 - p.Step) - p.Since);
      rate = std::max(rate, upTo / until);
    }
    const int32_t room = BusyNext ? 2 * stretchLength_ : stretchLength_;
    stretchBudget_ = BusyStretch ? kBusyBudget : kBudgetMargin * rate * room;
  }
  while (p.Done < kRefinedPieces) {
    const double cost = PieceCost(p, p.Done);
    const bool fits = stretchCost_ + cost <= stretchBudget_ || (stretchCost_ == 0 && !BusyStretch);
    if (cost > 0 && !fits) return;
    RunPieceCounted(p);
  }
}

bool tFormantShifter::RunPiece(tPendingCycle& p, int i) {
  float* spectrum = store_->Spectrum.data();
  if (i == 0) {
    p.Analysed = MeasurePeriod(p);
    if (!p.Analysed) ReadCycle(p);
    return true;
  }
  if (i <= kReadParts) {
    if (!p.Analysed) {
      if (i != 1) return false;
      TransformCycle(p);
      return true;
    }
    const int32_t from = p.N * (i - 1) / kReadParts, to = p.N * i / kReadParts;
    if (p.N <= kBlendPoints) {
      // The blend's weights depend on nothing but the number of points:
      // kept for the next cycles, not stepped along at every one. A new
      // number's are stepped along once, a part at a time as before, and
      // kept as they come.
      if (from == 0 && blendPoints_ != p.N) {
        blendPoints_ = 0;
        blendFilling_ = p.N;
      }
      if (blendFilling_ == p.N) {
        for (int32_t k = from; k < to; ++k) blendWeights_[k] = static_cast<float>(p.Blend.Next());
        if (to == p.N) blendPoints_ = p.N, blendFilling_ = 0;
      }
      ReadPeriodRange(raw_, Mask, p.Start, p.Period, p.Limit, spectrum, p.N, from, to, blendWeights_);
    } else {
      ReadPeriodRange(raw_, Mask, p.Start, p.Period, p.Limit, spectrum, p.N, from, to, p.Blend);
    }
    return true;
  }
  if (i < kTransformPiece) {
    if (!p.Analysed || p.GainLength == 0) return false;
    MeasureGains(p, i - kReadParts - 1);
    return true;
  }
  if (i == kTransformPiece) {
    if (!p.Analysed) return false;
    TransformPeriod(p);
    return true;
  }
  const int h = (i - kTransformPiece - 1) / kHeadSteps;
  const int part = (i - kTransformPiece - 1) % kHeadSteps;
  float* work = store_->Work.data();
  tFormantShiftedPlaybackHead& head = *heads_[h];
  if (part == 0) {
    p.Shifted = ShiftHead(p, h, work);
    return p.Shifted;
  }
  if (!p.Shifted) return false;
  if (part == 1) {
    head.InverseTransform(p.Cycle, work);
  } else {
    head.WriteBack(p.Cycle, work, store_->Resampler, part - 2, kWriteParts);
  }
  return true;
}

void tFormantShifter::ReadCycle(tPendingCycle& p) {
  tCycleResampler& resampler = store_->Resampler;
  resampler.ReadCycle(rings_[kHalf], BufferLength, p.Start, p.End);
  const int32_t n = resampler.Count;
  FftLength = n;
  FftHalf = n / 2;
  resampler.CopyOut(store_->Spectrum.data());
}

void tFormantShifter::TransformCycle(tPendingCycle& p) {
  const int32_t n = FftLength;
  float* spectrum = store_->Spectrum.data();
  RealFFT(spectrum, n / 2, +1);
  UnpackSpectrum(spectrum, n);
  p.Cycle = tCycleSpectrum{spectrum, n, p.Start, p.End, SampleRate};
}

// Classic: the crossing list changes when a trough closes; the deepest
// trough's crossing since the last boundary is then the end the cycle would
// get if the polarity turned up now. Work begins there when that end differs
// from the one the work under way was begun for.
void tFormantShifter::WatchCandidate(bool quiet) {
  const tZCrossingList& list = Analyser.Crossings;
  const int32_t newest = list.Head >= 0 ? list.Positions[list.Head] : -1;
  if (list.Head == seenHead_ && newest == seenPosition_) return;
  seenHead_ = list.Head;
  seenPosition_ = newest;
  if (!EarlyWork || quiet || GuidePeriod > 0 || !CyclePoints.HasPoint()) return;
  const int32_t c = Analyser.LargestUpCrossing();
  if (c < 0) return;
  const int32_t start = CyclePoints.CycleEnd() & Mask;
  const int32_t end = c & Mask;
  if (early_.Active && early_.Start == start && early_.End == end) return;
  // As the completion would take it: not too short, not around the ring.
  const int32_t d = CyclePoints.DistanceFromNewest(end, BufferLength);
  if (d <= MinCycle || d > MaxCycle + MaxCycle) return;
  // A crossing well inside the cycle (the voice's period is about the last
  // cycle's) is seldom the end: no work on it.
  if (4 * d < 3 * lastCycleLength_) return;
  if (tCycleResampler::LengthFor(d) + 2 > store_->EarlyStride) return;
  if (early_.Active) ++EarlyDropped;
  tEarlyWork& w = early_;
  w.Active = true;
  w.Start = start;
  w.End = end;
  w.Step = 0;
  w.Elapsed = 0;
  for (int i = 0; i < 3; ++i) {
    w.On[i] = OutputOn(i);
    w.Formant[i] = FormantOf(i);
    w.Moved[i] = false;
  }
  // Spread to end some way before the completion, if it comes as long after
  // the work's start as the last time.
  const int32_t lead = earlyLead_ > 0 ? earlyLead_ : d / 2;
  w.Spacing = std::max<int32_t>(1, lead / (kEarlySteps + 2));
  w.Since = 0;
  RunEarlyStep();  // the read at once
}

void tFormantShifter::AdvanceEarly() {
  tEarlyWork& w = early_;
  if (!w.Active) return;
  ++w.Elapsed;
  if (w.Step < kEarlySteps && ++w.Since >= w.Spacing) RunEarlyStep();
}

bool tFormantShifter::EarlyBuffersInUse() const noexcept {
  const tPendingCycle& p = pending_;
  return p.Active && !p.RefinedSteps && (p.AheadHead[0] || p.AheadHead[1] || p.AheadHead[2]);
}

void tFormantShifter::RunEarlyStep() {
  tEarlyWork& w = early_;
  float* spectrum = EarlyBuffer(kEarlySpectrum);
  const tCycleSpectrum cycle{spectrum, w.N, w.Start, w.End, SampleRate};
  if (w.Step == 0) {
    tCycleResampler& resampler = store_->Resampler;
    resampler.ReadCycle(rings_[kHalf], BufferLength, w.Start, w.End);
    w.N = resampler.Count;
    resampler.CopyOut(spectrum);
  } else if (w.Step == 1) {
    RealFFT(spectrum, w.N / 2, +1);
    UnpackSpectrum(spectrum, w.N);
    ++HeavySteps;
  } else {
    // A demon head's move draws random numbers, which must come in the
    // order of the completions: its heads are left to the pending cycle.
    // The heads' buffers wait while the cycle before writes back from them.
    if (Demon) {
      w.Step = kEarlySteps;
      return;
    }
    if (EarlyBuffersInUse()) return;  // tried again at the next sample
    const int i = (w.Step - 2) / 2;
    float* work = EarlyBuffer(1 + i);
    if ((w.Step - 2) % 2 == 0) {
      w.Moved[i] = ShiftHeadAt(i, w.On[i], w.Formant[i], cycle, work);
      if (w.Moved[i]) ++HeavySteps;
    } else if (w.Moved[i]) {
      heads_[i]->InverseTransform(cycle, work);
      ++HeavySteps;
    }
  }
  ++w.Step;
  w.Since = 0;
}

void tFormantShifter::TakeEarlyWork(tPendingCycle& p) {
  tEarlyWork& w = early_;
  if (!w.Active) return;
  w.Active = false;
  // The ring the read took is overwritten by new input only a ring later.
  if (w.Start != p.Start || w.End != p.End || w.Step == 0 || w.Elapsed > BufferLength / 2) {
    ++EarlyDropped;
    return;
  }
  ++EarlyTaken;
  earlyLead_ = w.Elapsed;
  p.AheadSteps = w.Step;
  for (int i = 0; i < 3; ++i) {
    // Both of the head's steps were done, at the formant and switch the
    // cycle completed with.
    // (A head whose move had nothing to do has nothing to write back.)
    if (w.Step < 4 + 2 * i || !w.Moved[i]) continue;
    p.AheadHead[i] = w.On[i] == p.On[i] && SameFormant(w.Formant[i], p.Formant[i]);
    if (!p.AheadHead[i]) ++EarlyHeadsRedone;
  }
}

// The read (and the transform) done early, into the spectrum where the
// pending cycle's own would be.
void tFormantShifter::TakeEarlyRead(tPendingCycle& p) {
  const tEarlyWork& w = early_;
  const int32_t n = w.N;
  const bool transformed = p.AheadSteps >= 2;
  float* spectrum = store_->Spectrum.data();
  std::memcpy(spectrum, EarlyBuffer(kEarlySpectrum), sizeof(float) * static_cast<size_t>(transformed ? n + 2 : n));
  FftLength = n;
  FftHalf = n / 2;
  if (transformed) {
    p.Cycle = tCycleSpectrum{spectrum, n, p.Start, p.End, SampleRate};
    p.Analysed = true;
  }
}

// Only the cycle before the early one is written back meanwhile, which ends
// where that one starts; a write over what the early read took makes it
// stale.
void tFormantShifter::EarlyRingWritten(int32_t start, int32_t end) noexcept {
  tEarlyWork& w = early_;
  if (!w.Active || w.Step == 0) return;
  const int32_t written = ((end - start - 1) & Mask) + 1;
  const int32_t read = ((w.End - w.Start - 1) & Mask) + 1;
  if (((w.Start - start) & Mask) < written || ((start - w.Start) & Mask) < read) {
    w.Active = false;
    ++EarlyDropped;
  }
}

}  // namespace tw
