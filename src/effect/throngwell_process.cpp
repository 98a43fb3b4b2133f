// The audio path: every frame, the mono source goes into the dry ring and the
// section rings, each active clone reads its section's ring, and the wet sums
// are mixed with the delayed, balanced dry signal back into the same frame.
//
// A block runs as stretches of frames: the rings are written for the whole
// stretch first, then every clone runs over it, then the frames are mixed.
// A stretch is never longer than the room the rings have beyond the longest
// read in use, so no read sees a sample that the frame-by-frame order would
// not yet have written or would already have overwritten.

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "effect/host_frames.h"
#include "effect/throngwell.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {
namespace {

using ensemble::kTiny;

float DbGain(double v, double rangeDb) { return static_cast<float>(std::pow(10.0, (v - 0.5) * rangeDb / 20.0)); }

// The engine's recursive filters keep their state for good, and a finite but
// enormous sample (near the float limit) would overflow them into NaN. No
// real signal, float or 16-bit scale, comes anywhere near this bound.
constexpr float kEngineInputLimit = 1e15f;

// What the rings take: a finite sample near the float limit, scaled by the
// unison level and summed over 32 clones with their dynamics and the output
// gain (together less than 1e3 with every setting in range), would overflow
// the mix. Within this bound it never does, and no signal comes near it.
constexpr float kInputLimit = 1e30f;

// The ends exactly: a glide that is over leaves the new value itself.
float Lerp(float from, float to, float w) {
  if (w >= 1.0f) return to;
  if (w <= 0.0f) return from;
  return from + (to - from) * w;
}

// A section ring's gain within a glide: a section that stays on moves from
// its old gain to its new one; one that comes on is written at its new gain
// from the start (its voices are heard only once it is warm), and one that
// goes off keeps its old gain while its voices fade out.
float SectionGain(bool wasOn, float was, bool isOn, float is, float u) {
  if (wasOn && isOn) return Lerp(was, is, u);
  return isOn ? is : was;
}

#if defined(__SSE2__)
// Lerp of four frames: the same operations and the same ends.
__m128 LerpPs(__m128 from, __m128 to, __m128 w) {
  const __m128 inside = _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), w));
  const __m128 atEnd = _mm_cmpge_ps(w, _mm_set1_ps(1.0f));
  const __m128 atStart = _mm_cmple_ps(w, _mm_setzero_ps());
  const __m128 r = _mm_or_ps(_mm_and_ps(atEnd, to), _mm_andnot_ps(atEnd, inside));
  return _mm_or_ps(_mm_and_ps(atStart, from), _mm_andnot_ps(atStart, r));
}

// Four samples read down a ring from p + 3 to p, in frame order.
__m128 LoadDown(const float* p) {
  const __m128 v = _mm_loadu_ps(p);
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

void StoreStereo(float* out, __m128 left, __m128 right) {
  _mm_storeu_ps(out, _mm_unpacklo_ps(left, right));
  _mm_storeu_ps(out + 4, _mm_unpackhi_ps(left, right));
}
#endif
}  // namespace

tThrongwell::BlockValues tThrongwell::ReadBlockValues(const std::array<float, kThrongwellParamCount>& p) {
  BlockValues b{};
  b.Clones = RoundClamped(31.0 * p[kClones], 0, 31) + 1;
  b.DynamicsDepth = p[kDynamicsDepth];
  b.DynamicsActive = b.DynamicsDepth > ensemble::kDynamicsThreshold;
  const int32_t m = RoundToInt(5.0 * p[kSplit]);
  const tSingingSections sections = SectionsOf(m);
  b.BassOn = sections.Bass;
  b.UnisonOn = sections.Unison;
  b.AltoOn = sections.Alto;
  b.UnisonShifted = b.UnisonOn && std::fabs(p[kUnisonFormants] - 0.5f) > ensemble::kUnisonBypass;

  b.BassGain = DbGain(p[kBassLevel], 20.0);
  b.UnisonGain = DbGain(p[kUnisonLevel], 20.0);
  b.AltoGain = DbGain(p[kAltoLevel], 20.0);
  const float outputGain = DbGain(p[kGain], 40.0);
  b.Wet = p[kMix] * outputGain;
  b.Dry = (1.0f - p[kMix]) * outputGain;
  if (b.Wet < 0.1f) b.Wet += kTiny;
  if (b.Dry < 0.1f) b.Dry += kTiny;

  const float centre = SpreadCentre(p[kFocus], p[kBalance]);
  b.DryLeft = ensemble::kDryPan * centre;
  b.DryRight = ensemble::kDryPan * (1.0f - centre);
  b.Spread = SpreadLineOf(p[kFocus], p[kBalance]);
  return b;
}

// Blocks up to this long begin a crossfade after their frames (TransformInPlace).
constexpr int32_t kLatestCrossfadeFrames = 256;

bool tThrongwell::SameBlockValues(const BlockValues& a, const BlockValues& b) noexcept {
  return a.Clones == b.Clones && a.DynamicsActive == b.DynamicsActive && a.DynamicsDepth == b.DynamicsDepth &&
         a.BassOn == b.BassOn && a.UnisonOn == b.UnisonOn && a.AltoOn == b.AltoOn &&
         a.UnisonShifted == b.UnisonShifted && a.BassGain == b.BassGain && a.UnisonGain == b.UnisonGain &&
         a.AltoGain == b.AltoGain && a.Wet == b.Wet && a.Dry == b.Dry && a.DryLeft == b.DryLeft &&
         a.DryRight == b.DryRight && a.Spread.Scale == b.Spread.Scale && a.Spread.Offset == b.Spread.Offset;
}

// Takes the newest snapshot, if one came and may be taken now: every clone's
// settings and the restarts asked for, the rings and the dry delay, and how
// long a stretch may be with the reads they allow.
//
// Under automation a new snapshot may come every block. One that only moves
// gains is taken at once and retargets the glide from where the sound is,
// with one set of voices. One that changes the voices crossfades them, never
// back to back: while a crossfade runs, and for a rest of twice its length
// after it, the newest waits (it holds every change before it, so nothing
// queues, and the voices keep their phases across it). Continuous changes
// of the voices so cost a third more, not double.
void tThrongwell::TakeSnapshot(bool mayGlide, bool mayCrossfade) noexcept {
  // seq_cst: pairs with Publish, after the epoch's seq_cst entry (tAudioEpoch).
  // A load that finds nothing stands for an exchange that found nothing (it
  // takes its place in the same order), and costs no locked operation in the
  // blocks without a new snapshot.
  tEnsembleSnapshot* const pending = handOver_.Pending.load(std::memory_order_seq_cst) != nullptr
                                         ? handOver_.Pending.exchange(nullptr, std::memory_order_seq_cst)
                                         : nullptr;
  if (tEnsembleSnapshot* s = pending) {
    waiting_ = s;
    handOver_.Held.store(s, std::memory_order_seq_cst);
  }
  if (waiting_ == nullptr) return;
  tEnsembleSnapshot* s = waiting_;
  tEnsembleSnapshot* previous = active_;
  // A change of rings (a new rate) starts from silence anyway, and so does a
  // stop: no glide. Nor from or to settings outside the parameters' range
  // (a host may send anything): a glide from an infinite gain would be
  // heard as 15 ms of infinities, so such a change takes effect at once.
  if (glide_.Crossfading()) return;  // a crossfade runs: the newest waits
  const bool glide = mayGlide && glideOn_.load(std::memory_order_relaxed) && previous != nullptr &&
                     previous->Rings == s->Rings && previous->WithinRange && s->WithinRange;
  const tSnapshotChange change = !glide ? tSnapshotChange{} : ChangeBetween(*previous, *s);
  const bool voicesChange = glide && change.Voices;
  // A new dry delay alone crossfades the dry reads only: the voices go on
  // as they are, one set of them.
  const bool light = glide && !voicesChange && previous->DryDelay == s->DryDelay;
  // Read while the previous snapshot is still ours: once the new one is in
  // use, the set-up side may free it.
  const bool newTables = light && change.Tables;
  const bool newGains = light && change.Gains;
  const bool gainsOnly = light && !newTables && newGains && change.OnlyGains && VoicesGoOnFrom(*previous, *s);
  if (glide && !light && !glide_.MayCrossfade()) return;  // a crossfade rests after it
  if (glide && !light && !mayCrossfade) return;           // it begins after this block (TransformInPlace)
  // New tables are taken at most every kTableRestSeconds: each starts a depth
  // glide of its own, which the next one retargets from where it got to, so
  // a lane sending a value every block is heard the same, at a fraction of
  // the hand-overs (every clone's table changes with each).
  if (newTables && !glide_.MayTakeTables()) return;
  if (newTables) glide_.TablesTaken(std::max(1, RoundToInt(ensemble::kTableRestSeconds * EffectiveSampleRate())));
  if (!glide) glide_.End();  // a step: a gain glide under way ends here
  // A change that moves no gain (a new vibrato depth or rate, which the
  // voices take on their own) has nothing to glide: a glide under way goes
  // on to the values it was heading for, which are still the newest.
  const BlockValues values = s->Values;
  if (light && !SameBlockValues(values, activeValues_)) BeginLightGlide(previous);
  else if (glide && !light) BeginGlide(previous, voicesChange);
  // The voices' plan holds until a voice is written below (most changes
  // under automation move block gains only, or the spread's basis holds).
  if (!keepPlan_) bank_.DropPlan();
  active_ = s;
  // After FadingFrom, before Held: the set-up side reads them the other way round.
  handOver_.InUse.store(s, std::memory_order_seq_cst);
  waiting_ = nullptr;
  handOver_.Held.store(nullptr, std::memory_order_seq_cst);
  activeValues_ = values;
  // Block gains only: every voice's settings are the ones it has (the same
  // shapes too), so there is nothing to hand the voices.
  if (light && !newTables && !newGains) return;
  // The clones' gains and nothing else (focus, balance): each voice takes
  // its new ones, or keeps the spread's basis while the spread glides.
  if (gainsOnly) {
    TakeGainsOnly(*s);
    return;
  }
  bank_.DropPlan();  // the voices take new settings from here on
  const bool crossfade = glide && !light;
  const int32_t fadingLimit = stretchLimit_;
  tRingSet& rings = *s->Rings;
  // New rings give every voice a new source; otherwise a voice whose
  // settings did not change keeps what it has.
  const bool newRings = rings_[0] != rings.Ring(0);
  for (int32_t k = 0; k < 4; ++k) rings_[k] = rings.Ring(k);
  ringMask_ = rings.Length - 1;
  dry_.Attach(rings_[kDryRing], ringMask_);
  dry_.SetDelay(s->DryDelay);

  UseGains(false);  // every voice at the new settings' gains, as Apply gives them
  double largestTable = 0;
  bool negative = false;
  std::array<double, kCloneCount> before;
  for (int32_t j = 0; j < kCloneCount; ++j) before[static_cast<size_t>(j)] = bank_.ReadAmplitude(j);
  for (int32_t j = 0; j < kCloneCount; ++j) {
    const tCloneSettings& c = s->Clones[j];
    tSingleClone& v = bank_.Voices[j];
    if (!newRings && v.AppliedSerial == c.Serial) continue;
    v.Apply(c, rings_[1 + std::clamp(c.Source, 0, 2)], j);
    v.AppliedSerial = c.Serial;
  }
  bank_.KeepPhases();
  // New tables without a crossfade: each swing's depth glides from the one
  // it read to the new table's, so the read point does not jump. Behind a
  // crossfade the fade hides the step.
  bank_.GlideDepths(before, light ? DepthGlideFrames() : 0);
  for (int32_t j = 0; j < kCloneCount; ++j) {
    const tCloneSettings& c = s->Clones[j];
    largestTable = std::max(largestTable, bank_.Voices[j].Reach());
    negative = negative || c.Amplitude < 0;
  }
  // A read lies between the timing delay (less the largest table entry when
  // tables can be negative) and the delay plus the largest entry, scaled up
  // to 1.5 in random mode, plus the interpolation's second sample.
  int64_t longest = dry_.Delay(), shortest = dry_.Delay();
  for (int32_t j = 0; j < kCloneCount; ++j) {
    const tSingleClone& v = bank_.Voices[j];
    const double table = v.VibratoRandom ? ensemble::kRandomScaleMax * largestTable : v.Reach();
    const int64_t reach = static_cast<int64_t>(std::min(table, 1e12)) + 2;
    longest = std::max<int64_t>(longest, static_cast<int64_t>(v.TimingDelay) + reach);
    shortest = std::min<int64_t>(shortest, static_cast<int64_t>(v.TimingDelay) - (negative ? reach : 0));
  }
  const int64_t room = static_cast<int64_t>(ringMask_) - longest;
  stretchLimit_ = shortest < 0 ? 1 : static_cast<int32_t>(std::clamp<int64_t>(room, 1, tCloneBank::kMaxStretch));
  settledStretchLimit_ = stretchLimit_;
  // The fading voices read as before: a stretch must suit both sets.
  if (crossfade) stretchLimit_ = std::min(stretchLimit_, fadingLimit);
}

// What taking s after previous changes. The set-up side compared s with the
// snapshot it published before, which is mostly the one in use, and with the
// one in use when that was another (a snapshot waited): a block that holds a
// snapshot back, and tries it again at its end, mostly finds the comparison
// made.
tSnapshotChange tThrongwell::ChangeBetween(const tEnsembleSnapshot& previous, const tEnsembleSnapshot& s) noexcept {
  if (knownChanges_ && s.ComparedWith == previous.Sequence) return s.Change;
  if (knownChanges_ && s.ComparedWithInUse == previous.Sequence) {
    ++changesFromInUse_;
    return s.ChangeFromInUse;
  }
  return CompareSnapshots(previous, s);
}

// Whether every voice holds the settings it goes on from, s's or those of
// the snapshot before (a voice that was not handed the previous ones takes
// the full path). Read while previous is still in use: once s is, the
// set-up side may free it.
bool tThrongwell::VoicesGoOnFrom(const tEnsembleSnapshot& previous, const tEnsembleSnapshot& s) const noexcept {
  for (int32_t j = 0; j < kCloneCount; ++j) {
    const uint64_t applied = bank_.Voices[static_cast<size_t>(j)].AppliedSerial;
    if (applied != s.Clones[static_cast<size_t>(j)].Serial && applied != previous.Clones[static_cast<size_t>(j)].Serial)
      return false;
  }
  return true;
}

// A light change with the same rings (a glide needs them): only the gains
// move, and every voice that changed takes them.
void tThrongwell::TakeGainsOnly(const tEnsembleSnapshot& s) noexcept {
  // Voices that hold the spread's basis keep it (and the plan made of it).
  if (!basisGains_) bank_.DropPlan();
  for (int32_t j = 0; j < kCloneCount; ++j) {
    tSingleClone& v = bank_.Voices[static_cast<size_t>(j)];
    const tCloneSettings& c = s.Clones[static_cast<size_t>(j)];
    v.AppliedSerial = c.Serial;
    if (!basisGains_) {
      v.GainLeft = c.GainLeft;
      v.GainRight = c.GainRight;
    }
  }
}

// The block values as they are heard now: within a glide, part way from the
// old values to the new ones along its curve.
tThrongwell::BlockValues tThrongwell::CurrentValues(const tEnsembleSnapshot& target) const noexcept {
  BlockValues b = &target == active_ ? activeValues_ : target.Values;
  if (!glide_.Running()) return b;
  const float u = glide_.CurveNow();
  const BlockValues& f = fading_.Values;
  for (auto field : {&BlockValues::BassGain, &BlockValues::UnisonGain, &BlockValues::AltoGain, &BlockValues::Wet,
                     &BlockValues::Dry, &BlockValues::DryLeft, &BlockValues::DryRight})
    b.*field = f.*field + (b.*field - f.*field) * u;
  b.Spread.Scale = f.Spread.Scale + (b.Spread.Scale - f.Spread.Scale) * u;
  b.Spread.Offset = f.Spread.Offset + (b.Spread.Offset - f.Spread.Offset) * u;
  return b;
}

// The voices' own gains, or the spread's basis in their place: GainLeft =
// Weight * place and GainRight = Weight, so that a render's left sum is the
// clones' places weighted and its right sum their plain weighted sum. Any
// spread line's sums are then Scale * left + Offset * right and the rest of
// the plain sum (GlideStretch).
void tThrongwell::UseGains(bool basis) noexcept {
  if (basis == basisGains_ || active_ == nullptr) return;
  basisGains_ = basis;
  bank_.DropPlan();
  for (int32_t j = 0; j < kCloneCount; ++j) {
    tSingleClone& v = bank_.Voices[static_cast<size_t>(j)];
    const tCloneSettings& c = active_->Clones[static_cast<size_t>(j)];
    v.GainLeft = basis ? active_->Weight * active_->Places[static_cast<size_t>(j)] : c.GainLeft;
    v.GainRight = basis ? active_->Weight : c.GainRight;
  }
}

// A change that only moves gains: they glide from where they are now to the
// new values; the voices go on as they are, one set of them.
void tThrongwell::BeginLightGlide(tEnsembleSnapshot* from) noexcept {
  fading_.Values = CurrentValues(*from);
  dry_.BeginGlide();
  glide_.BeginLight(GlideFrames());
}

// The voices as they are now go on beside the live ones for the glide: each
// keeps reading its own table (in random vibrato the one it borrowed), the
// rings and the snapshot they came from, which the set-up side keeps until
// the glide is over.
void tThrongwell::BeginGlide(tEnsembleSnapshot* from, bool fadeVoices) noexcept {
  handOver_.FadingFrom.store(from, std::memory_order_seq_cst);
  const BlockValues now = CurrentValues(*from);  // from where a gain glide had got to
  fading_.Values = now;
  fading_.Render = fadeVoices;
  dry_.BeginGlide();
  glide_.BeginCrossfade(GlideFrames());
  if (!fadeVoices) return;
  // Only the voices heard fade out (a fading voice in random vibrato holds
  // the table it borrowed, not its owner's voice).
  const int32_t heard = std::clamp(now.Clones, 0, kCloneCount);
  std::copy_n(bank_.Voices.begin(), heard, fading_.Voices.begin());
  for (int32_t j = 0; j < heard; ++j) {
    tSingleClone& v = fading_.Voices[static_cast<size_t>(j)];
    if (v.VibratoRandom) v.Table = bank_.Voices[static_cast<size_t>(v.TableOwner & kCloneMask)].Table;
    // A depth glide under way stops where it is: the fading voice reads its
    // table at that depth, to the nearest sample.
    if (v.DepthGliding) v.Table.Amplitude = RoundClamped(bank_.ReadAmplitude(j), INT32_MIN, INT32_MAX);
    v.DepthGliding = false;
    // Within a glide of the spread the voices hold its basis: the fading
    // ones sound at the gains heard now.
    if (basisGains_) {
      const float pos = now.Spread.Scale * from->Places[static_cast<size_t>(j)] + now.Spread.Offset;
      v.GainLeft = from->Weight * pos;
      v.GainRight = from->Weight * (1.0f - pos);
    }
  }
}

// A table read at a moving amplitude bends the pitch in proportion to the
// speed of the move: a new depth or rate takes longer than other glides.
int32_t tThrongwell::DepthGlideFrames() const noexcept {
  if (!glideOn_.load(std::memory_order_relaxed)) return 0;
  return std::max(1, RoundToInt(ensemble::kDepthGlideSeconds * EffectiveSampleRate()));
}

int32_t tThrongwell::GlideFrames() const noexcept {
  if (!glideOn_.load(std::memory_order_relaxed)) return 0;
  return std::max(1, RoundToInt(ensemble::kGlideSeconds * EffectiveSampleRate()));
}

int32_t tThrongwell::StopTransform() {
  MaskFloatingPointExceptions();
  // The audio thread clears the rings and resets the engine at the start of
  // its next block: a stop never costs the host a block.
  stopPending_.store(true);
  return 0;
}

// Each frame's source into the dry and the unison rings at the unison gain
// `to`, or within a glide from `from` to `to` along weight (one per frame),
// and into the engine's input. Float stereo, the usual format, goes four
// frames at a time with the very operations of the frame loop, the rings'
// writes running down (frame n + 1 one index below frame n) until they wrap.
void tThrongwell::WriteInputFast(const tHostFrames& host, int32_t at, int32_t frames, float from, float to,
                                 const float* weight) noexcept {
  int32_t n = 0;
#if defined(__SSE2__)
  if (!host.Pcm && host.Stride == 2) {
    float* const dryRing = rings_[kDryRing];
    float* const unisonRing = rings_[1];
    float* const engineIn = engineIn_.data();
    const float* const in = host.F32 + 2 * static_cast<size_t>(at);
    const __m128 gainFrom = _mm_set1_ps(from), gainTo = _mm_set1_ps(to), tiny = _mm_set1_ps(kTiny);
    const __m128 low = _mm_set1_ps(-kInputLimit), high = _mm_set1_ps(kInputLimit);
    const __m128 engineLow = _mm_set1_ps(-kEngineInputLimit), engineHigh = _mm_set1_ps(kEngineInputLimit);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    while (frames - n >= 4) {
      const int32_t w = dry_.Index(n);
      const int32_t run = std::min(frames - n, w + 1) / 4 * 4;  // frames before the writes wrap
      if (run == 0) break;
      const size_t first = static_cast<size_t>(w) - 3;  // the four writes of a group, last first
      for (int32_t k = 0; k < run; k += 4, n += 4) {
        const __m128 pairs0 = _mm_loadu_ps(in + 2 * static_cast<size_t>(n));
        const __m128 pairs1 = _mm_loadu_ps(in + 2 * static_cast<size_t>(n) + 4);
        __m128 x = _mm_shuffle_ps(pairs0, pairs1, _MM_SHUFFLE(2, 0, 2, 0));   // the left of each frame
        x = _mm_and_ps(x, _mm_cmplt_ps(_mm_and_ps(x, magnitude), infinity));  // NaN and infinities: 0
        x = _mm_add_ps(_mm_min_ps(_mm_max_ps(x, low), high), tiny);
        const __m128 g = weight != nullptr ? LerpPs(gainFrom, gainTo, _mm_loadu_ps(weight + n)) : gainTo;
        const __m128 gx = _mm_mul_ps(g, x);
        const __m128 down = _mm_shuffle_ps(gx, gx, _MM_SHUFFLE(0, 1, 2, 3));
        _mm_storeu_ps(dryRing + first - static_cast<size_t>(k), down);
        _mm_storeu_ps(unisonRing + first - static_cast<size_t>(k), down);
        _mm_storeu_ps(engineIn + n, _mm_min_ps(_mm_max_ps(x, engineLow), engineHigh));
      }
    }
  }
#endif
  float* const unisonRing = rings_[1];
  float* const engineIn = engineIn_.data();
  for (; n < frames; ++n) {
    const float x = std::clamp(host.In(at + n), -kInputLimit, kInputLimit) + kTiny;
    const int32_t w = dry_.Index(n);
    const float gain = weight != nullptr ? Lerp(from, to, weight[n]) : to;
    dry_.Write(w, gain * x);
    unisonRing[w] = gain * x;
    engineIn[n] = std::clamp(x, -kEngineInputLimit, kEngineInputLimit);
  }
  dry_.Advance(frames);
}

void tThrongwell::ProcessStretch(void* buffer, int32_t at, int32_t frames, const BlockValues& b,
                                 bool engineOn) noexcept {
  const tHostFrames host(buffer, blockFormat_.SampleFormat == sfPcm16, blockFormat_.Channels);
  const int32_t mask = ringMask_;
  const int32_t writeStart = dry_.Position();
  UseGains(false);
  WriteInputFast(host, at, frames, b.UnisonGain, b.UnisonGain, nullptr);
  if (engineOn) WriteSections(writeStart, frames, b, false);

  float* const left = sumLeft_.data();
  float* const right = sumRight_.data();
  std::fill(left, left + frames, 0.0f);
  std::fill(right, right + frames, 0.0f);
  // Nothing but these stretches moved the voices since the last one, or the
  // voices' plan was dropped (a snapshot taken, a glide's stretches).
  bank_.RenderSteady(b.Clones, frames, writeStart, mask, b.DynamicsActive, b.DynamicsDepth, left, right);
  MixPlain(host, at, frames, writeStart, b);
}

// The wet sums and the dry read at its delay into the host's frames, at the
// block's gains.
void tThrongwell::MixPlain(const tHostFrames& host, int32_t at, int32_t frames, int32_t writeStart,
                           const BlockValues& b) const noexcept {
  const float* const left = sumLeft_.data();
  const float* const right = sumRight_.data();
  const int32_t mask = ringMask_;
  int32_t n = 0;
#if defined(__SSE2__)
  // Float stereo, the usual format, four frames at a time with the very
  // operations of the frame loop below: the dry reads run down the ring
  // (frame n + 1 was written one index below frame n) until it wraps.
  if (!host.Pcm && host.Stride == 2) {
    const __m128 wet = _mm_set1_ps(b.Wet), dry = _mm_set1_ps(b.Dry);
    const __m128 dryLeft = _mm_set1_ps(b.DryLeft), dryRight = _mm_set1_ps(b.DryRight);
    float* const out = host.F32 + 2 * static_cast<size_t>(at);
    while (frames - n >= 4) {
      const int32_t r = dry_.ReadIndex((writeStart - 1 - n) & mask);
      const int32_t run = std::min(frames - n, r + 1) / 4 * 4;  // frames before the read wraps
      if (run == 0) break;
      const float* d0 = dry_.Ring() + r - 3;  // the four reads of a group, last first
      for (const int32_t end = n + run; n < end; n += 4, d0 -= 4) {
        const __m128 d = LoadDown(d0);
        const __m128 dd = _mm_mul_ps(dry, d);
        const __m128 l = _mm_add_ps(_mm_mul_ps(wet, _mm_loadu_ps(left + n)), _mm_mul_ps(dd, dryLeft));
        const __m128 rr = _mm_add_ps(_mm_mul_ps(wet, _mm_loadu_ps(right + n)), _mm_mul_ps(dd, dryRight));
        StoreStereo(out + 2 * static_cast<size_t>(n), l, rr);
      }
    }
  }
#endif
  for (; n < frames; ++n) {
    const int32_t w = (writeStart - 1 - n) & mask;
    const float d = dry_.Read(w);
    host.Out(at + n, b.Wet * left[n] + b.Dry * d * b.DryLeft, b.Wet * right[n] + b.Dry * d * b.DryRight);
  }
}

// The engine over the stretch and its outputs into the section rings. Within
// a glide each ring's gain moves from its old value to its new one (a section
// that turns on or off glides from or to 0, and a unison that turns shifted
// or plain crossfades its two sources); a section that is warming up is
// held back as its warm-up says.
void tThrongwell::WriteSections(int32_t writeStart, int32_t frames, const BlockValues& b, bool gliding) noexcept {
  const int32_t mask = ringMask_;
  float* const unisonRing = rings_[1];
  float* const bassRing = rings_[2];
  float* const altoRing = rings_[3];
  float* const bass = engineBass_.data();
  float* const unison = engineUnison_.data();
  float* const alto = engineAlto_.data();
  // The engine runs over the whole stretch at once (the same samples as one
  // call per frame, computed a stretch at a time).
  engine_.ProcessBlock(engineIn_.data(), frames, bass, unison, alto);
  if (!gliding && !warmUp_.AnyWarming()) {
    for (int32_t n = 0; n < frames; ++n) {
      const int32_t w = (writeStart - 1 - n) & mask;
      if (b.BassOn) bassRing[w] = b.BassGain * bass[n];
      if (b.UnisonShifted) unisonRing[w] = b.UnisonGain * unison[n];
      if (b.AltoOn) altoRing[w] = b.AltoGain * alto[n];
    }
    return;
  }
  const BlockValues& f = gliding ? fading_.Values : b;
  const float* const weight = weight_.data();
  for (int32_t n = 0; n < frames; ++n) {
    const int32_t w = (writeStart - 1 - n) & mask;
    const float u = gliding ? weight[n] : 1.0f;
    const float mb = warmUp_.Gain(tSectionWarmUp::kBass, n), mu = warmUp_.Gain(tSectionWarmUp::kUnison, n),
                ma = warmUp_.Gain(tSectionWarmUp::kAlto, n);
    if (f.BassOn || b.BassOn) bassRing[w] = SectionGain(f.BassOn, f.BassGain, b.BassOn, b.BassGain, u) * mb * bass[n];
    if (f.AltoOn || b.AltoOn) altoRing[w] = SectionGain(f.AltoOn, f.AltoGain, b.AltoOn, b.AltoGain, u) * ma * alto[n];
    if (f.UnisonShifted || b.UnisonShifted) {
      const float share = Lerp(f.UnisonShifted ? mu : 0.0f, b.UnisonShifted ? mu : 0.0f, u);
      const float plain = unisonRing[w];  // the input at this frame's unison gain, written before
      const float gain = Lerp(f.UnisonGain, b.UnisonGain, u);
      unisonRing[w] = Lerp(plain, gain * unison[n], share);
    }
  }
  warmUp_.Advance(frames, {b.BassOn, b.UnisonShifted, b.AltoOn}, gliding);
}

// A stretch within a glide: the ring writers move their gains from the old to
// the new values (a section that turns on or off glides from or to 0, and a
// unison that turns shifted or plain crossfades its two sources), the live
// voices and the fading ones each make their sums, and the sums, the dry
// reads at the old and the new delay and the mix gains all cross over along
// the glide's curve.
void tThrongwell::GlideStretch(void* buffer, int32_t at, int32_t frames, const BlockValues& b) noexcept {
  const BlockValues& f = fading_.Values;
  const tHostFrames host(buffer, blockFormat_.SampleFormat == sfPcm16, blockFormat_.Channels);
  const int32_t mask = ringMask_;
  const int32_t writeStart = dry_.Position();
  float* const weight = weight_.data();
  glide_.Weights(frames, weight);

  WriteInputFast(host, at, frames, f.UnisonGain, b.UnisonGain, weight);
  if (f.BassOn || b.BassOn || f.AltoOn || b.AltoOn || f.UnisonShifted || b.UnisonShifted)
    WriteSections(writeStart, frames, b, true);

  // A gain glide has one set of voices. Where the spread moves, they render
  // its basis (UseGains), from which the sums of the spread heard before and
  // of the new one both follow, and the mix below crosses from the one to
  // the other, as if every clone's gains glided.
  const bool spreadGlides = glide_.Light() && (f.Spread.Scale != b.Spread.Scale || f.Spread.Offset != b.Spread.Offset);
  UseGains(spreadGlides);
  float* const left = sumLeft_.data();
  float* const right = sumRight_.data();
  std::fill(left, left + frames, 0.0f);
  std::fill(right, right + frames, 0.0f);
  const bool fadeVoices = !glide_.Light() && fading_.Render;
  if (fadeVoices) {
    std::fill(fading_.Left.begin(), fading_.Left.begin() + frames, 0.0f);
    std::fill(fading_.Right.begin(), fading_.Right.begin() + frames, 0.0f);
  }
  // Where each fading voice goes on at its live one's place (only a delay,
  // a ring, the dynamics or gains changed), the two sets run as pairs.
  const bool paired =
      fadeVoices && f.Clones == b.Clones &&
      bank_.RenderPaired(fading_.Voices, b.Clones, frames, writeStart, mask, b.DynamicsActive, b.DynamicsDepth,
                         f.DynamicsActive, left, right, fading_.Left.data(), fading_.Right.data());
  // Between a glide's stretches the voices are written only where the plan
  // is dropped (a snapshot taken, the gains switched to or from the spread's
  // basis, a paired stretch), so the live voices keep it from one to the
  // next as steady stretches do.
  if (!paired && !keepPlan_)
    bank_.Render(b.Clones, frames, writeStart, mask, b.DynamicsActive, b.DynamicsDepth, left, right);
  else if (!paired)
    bank_.RenderSteady(b.Clones, frames, writeStart, mask, b.DynamicsActive, b.DynamicsDepth, left, right);
  const float* fadeLeft = left;
  const float* fadeRight = right;
  if (spreadGlides) {
    float* const wasLeft = fading_.Left.data();
    float* const wasRight = fading_.Right.data();
    int32_t n = 0;
#if defined(__SSE2__)
    // Four frames at a time, with the operations of the frame loop below.
    const __m128 wasScale = _mm_set1_ps(f.Spread.Scale), wasOffset = _mm_set1_ps(f.Spread.Offset);
    const __m128 nowScale = _mm_set1_ps(b.Spread.Scale), nowOffset = _mm_set1_ps(b.Spread.Offset);
    for (; n + 4 <= frames; n += 4) {
      const __m128 placed = _mm_loadu_ps(left + n), sum = _mm_loadu_ps(right + n);
      const __m128 was = _mm_add_ps(_mm_mul_ps(wasScale, placed), _mm_mul_ps(wasOffset, sum));
      const __m128 now = _mm_add_ps(_mm_mul_ps(nowScale, placed), _mm_mul_ps(nowOffset, sum));
      _mm_storeu_ps(wasLeft + n, was);
      _mm_storeu_ps(wasRight + n, _mm_sub_ps(sum, was));
      _mm_storeu_ps(left + n, now);
      _mm_storeu_ps(right + n, _mm_sub_ps(sum, now));
    }
#endif
    for (; n < frames; ++n) {
      const float placed = left[n], sum = right[n];
      const float was = f.Spread.Scale * placed + f.Spread.Offset * sum;
      const float now = b.Spread.Scale * placed + b.Spread.Offset * sum;
      wasLeft[n] = was;
      wasRight[n] = sum - was;
      left[n] = now;
      right[n] = sum - now;
    }
    fadeLeft = wasLeft;
    fadeRight = wasRight;
  } else if (fadeVoices) {
    // Past the glide's end the fading voices weigh nothing: run as pairs
    // (RenderPaired) they go on to the stretch's end beside the live ones,
    // else they are not run there (the stretch may go on beyond it, see
    // TransformInPlace).
    if (!paired)
      bank_.RenderFadingSet(fading_.Voices, f.Clones, std::min(frames, glide_.FramesLeft()), writeStart, mask,
                            f.DynamicsActive, fading_.Left.data(), fading_.Right.data());
    fadeLeft = fading_.Left.data();
    fadeRight = fading_.Right.data();
  }

  // Only the section rings' gains move (a level): the mix is the plain one.
  // (Lerp of a value to itself is that value, so this is the same sum.)
  if (glide_.Light() && !spreadGlides && !dry_.DelayGlides() && f.Wet == b.Wet && f.Dry == b.Dry &&
      f.DryLeft == b.DryLeft && f.DryRight == b.DryRight) {
    MixPlain(host, at, frames, writeStart, b);
  } else {
    int32_t n = 0;
#if defined(__SSE2__)
    // Float stereo four frames at a time, as the frame loop below computes
    // them, while neither dry read wraps.
    if (!host.Pcm && host.Stride == 2) {
      float* const out = host.F32 + 2 * static_cast<size_t>(at);
      const __m128 wetFrom = _mm_set1_ps(f.Wet), wetTo = _mm_set1_ps(b.Wet);
      const __m128 dryFrom = _mm_set1_ps(f.Dry), dryTo = _mm_set1_ps(b.Dry);
      const __m128 panLeftFrom = _mm_set1_ps(f.DryLeft), panLeftTo = _mm_set1_ps(b.DryLeft);
      const __m128 panRightFrom = _mm_set1_ps(f.DryRight), panRightTo = _mm_set1_ps(b.DryRight);
      while (frames - n >= 4) {
        const int32_t w = (writeStart - 1 - n) & mask;
        const int32_t now = dry_.ReadIndex(w), before = dry_.ReadIndexBeforeGlide(w);
        const int32_t run = std::min(frames - n, std::min(now, before) + 1) / 4 * 4;
        if (run == 0) break;
        const float* readNow = dry_.Ring() + now - 3;
        const float* readBefore = dry_.Ring() + before - 3;
        for (const int32_t end = n + run; n < end; n += 4, readNow -= 4, readBefore -= 4) {
          const __m128 u = _mm_loadu_ps(weight + n);
          const __m128 d = LerpPs(LoadDown(readBefore), LoadDown(readNow), u);
          const __m128 wet = LerpPs(wetFrom, wetTo, u);
          const __m128 dd = _mm_mul_ps(LerpPs(dryFrom, dryTo, u), d);
          const __m128 l = _mm_add_ps(_mm_mul_ps(wet, LerpPs(_mm_loadu_ps(fadeLeft + n), _mm_loadu_ps(left + n), u)),
                                      _mm_mul_ps(dd, LerpPs(panLeftFrom, panLeftTo, u)));
          const __m128 r = _mm_add_ps(_mm_mul_ps(wet, LerpPs(_mm_loadu_ps(fadeRight + n), _mm_loadu_ps(right + n), u)),
                                      _mm_mul_ps(dd, LerpPs(panRightFrom, panRightTo, u)));
          StoreStereo(out + 2 * static_cast<size_t>(n), l, r);
        }
      }
    }
#endif
    for (; n < frames; ++n) {
      const float u = weight[n];
      const int32_t w = (writeStart - 1 - n) & mask;
      const float d = Lerp(dry_.ReadBeforeGlide(w), dry_.Read(w), u);
      const float wet = Lerp(f.Wet, b.Wet, u), dry = Lerp(f.Dry, b.Dry, u);
      host.Out(at + n, wet * Lerp(fadeLeft[n], left[n], u) + dry * d * Lerp(f.DryLeft, b.DryLeft, u),
               wet * Lerp(fadeRight[n], right[n], u) + dry * d * Lerp(f.DryRight, b.DryRight, u));
    }
  }
  if (glide_.Advance(frames)) stretchLimit_ = settledStretchLimit_;
}

int32_t tThrongwell::TransformInPlace(void* buffer, int32_t frames) {
  MaskFloatingPointExceptions();
  if (buffer == nullptr || frames <= 0) return 0;
  if (!epoch_.Enter()) return 0;  // re-entry: leave the buffer alone
  // A stop ends a glide at once, so that the newest settings are taken in
  // this very block rather than waiting for a glide from what came before
  // the stop (which may be anything the host sent).
  // A stop that comes while this is read is the next block's.
  const bool stop = stopPending_.load(std::memory_order_relaxed) && stopPending_.exchange(false);
  if (stop) glide_.End();
  // A crossfade's start costs as much again as one of its blocks (every
  // voice takes its settings, the fading ones are copied): in a small block
  // that work is done after the block's frames, which then cost no more
  // than still ones, and the crossfade begins with the next block, a few
  // milliseconds later. Larger blocks begin it at once.
  const bool crossfadeNow = frames > kLatestCrossfadeFrames;
  TakeSnapshot(!stop, crossfadeNow);
  if (active_ == nullptr) {  // the set-up side never got memory for a first snapshot
    epoch_.Leave();
    return 0;
  }
  const BlockValues b = activeValues_;
  // The host's format once for the whole block: a format set while the block
  // runs is the next block's (the host hands each block in the format in
  // force when it starts).
  blockFormat_ = GetFormat();
  const size_t ringLength = static_cast<size_t>(ringMask_ + 1);
  if (stop) {
    std::fill(rings_[0], rings_[0] + 4 * ringLength, 0.0f);
    dry_.Restart();
    engine_.Reset();
    glide_.Stop();  // a stop starts from silence: nothing to glide from
    warmUp_.Reset();
    stretchLimit_ = settledStretchLimit_;
  }
  // The rest after a crossfade runs down in every block that has none.
  glide_.RunDown(frames);
  const bool gliding = glide_.Running();
  if (glide_.JustBegun()) {
    // A section that comes on is heard once the engine has found its pitch.
    // Its ring is not cleared (a quarter of a megabyte at 96 kHz, in one
    // block): what it held from before is read only by its new voices while
    // they are held back (below), silent, until every read lies in what the
    // warm-up wrote.
    warmUp_.SetLengths(std::max(1, RoundToInt(ensemble::kWarmUpSeconds * EffectiveSampleRate())), glide_.Total());
    if (b.BassOn && !fading_.Values.BassOn) warmUp_.Start(tSectionWarmUp::kBass);
    if (b.AltoOn && !fading_.Values.AltoOn) warmUp_.Start(tSectionWarmUp::kAlto);
    if (b.UnisonShifted && !fading_.Values.UnisonShifted) warmUp_.Start(tSectionWarmUp::kUnison);
    // The voices as they were go on sounding until every new voice of a
    // section that came on reads its ring at full level (the warm-up, its
    // ramp and the voice's own delay), and only then the two crossfade: a
    // new section never leaves a gap.
    int32_t hold = 0;
    const bool anyWarming = warmUp_.JustStarted(tSectionWarmUp::kBass) || warmUp_.JustStarted(tSectionWarmUp::kAlto);
    for (int32_t j = 0; anyWarming && j < std::clamp(b.Clones, 0, kCloneCount); ++j) {
      const tSingleClone& v = bank_.Voices[static_cast<size_t>(j)];
      const bool warming = (v.Source == rings_[2] && warmUp_.JustStarted(tSectionWarmUp::kBass)) ||
                           (v.Source == rings_[3] && warmUp_.JustStarted(tSectionWarmUp::kAlto));
      if (!warming) continue;
      const double reach = std::min(v.Table.MaxMagnitude() * (v.VibratoRandom ? ensemble::kRandomScaleMax : 1.0), 1e6);
      hold = std::max<int64_t>(hold, std::min<int64_t>(static_cast<int64_t>(warmUp_.Silent()) + warmUp_.Ramp() +
                                                           v.TimingDelay + static_cast<int64_t>(reach) + 2,
                                                       1 << 20));
    }
    glide_.Hold(hold);
  }
  // A section that goes off keeps sounding while its voices fade out.
  const bool bassOn = b.BassOn || (gliding && fading_.Values.BassOn);
  const bool altoOn = b.AltoOn || (gliding && fading_.Values.AltoOn);
  const bool shifted = b.UnisonShifted || (gliding && fading_.Values.UnisonShifted);
  const bool engineOn = bassOn || altoOn || shifted;
  if (engineOn) {
    // The engine takes the newest settings, also while a crossfade holds
    // their snapshot back: they change how the sections are made, which the
    // crossfade does not wait for. The held snapshot is kept like the one in
    // use (HandOver::Held), so what it names stays.
    const tEnsembleSnapshot& newest = waiting_ != nullptr ? *waiting_ : *active_;
    engine_.BeginBlock(newest.Engine, newest.EngineBuffers.Get(), bassOn, shifted, altoOn);
  }

  for (int32_t at = 0; at < frames;) {
    int32_t n = std::min(frames - at, stretchLimit_);
    if (glide_.Running()) {
      // A glide that ends within the stretch runs it whole, its curve at the
      // new values past the end (the same samples as a plain stretch after
      // it): the live voices are not cut into two runs for the block that
      // ends a glide, the costliest of a lane of changes otherwise.
      GlideStretch(buffer, at, n, b);
    } else {
      ProcessStretch(buffer, at, n, b, engineOn);
    }
    at += n;
  }
  if (!crossfadeNow && waiting_ != nullptr) TakeSnapshot(true, true);
  if (!glide_.Running() && handOver_.FadingFrom.load(std::memory_order_relaxed) != nullptr)
    handOver_.FadingFrom.store(nullptr, std::memory_order_seq_cst);

  epoch_.Leave();
  return 0;
}

}  // namespace tw
