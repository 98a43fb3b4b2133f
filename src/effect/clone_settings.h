#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tw {

// The ensemble's design constants, named once.
namespace ensemble {
inline constexpr float kTiny = 1e-23f;              // keeps sums, gains and table entries off denormals
inline constexpr double kDefaultRate = 44100.0;     // used until a format gives a rate
inline constexpr double kVibratoDepthScale = 0.025; // peak offset per unit depth, in vibrato cycles
inline constexpr float kDynUpScale = 0.35f;         // upward dynamics swing per unit depth
inline constexpr float kDynDownScale = 0.99f;       // downward swing per unit depth
inline constexpr double kDynShortestHalf = 0.1;     // seconds, dynamics rate 1
inline constexpr double kDynHalfRange = 1.9;        // seconds added at dynamics rate 0
inline constexpr float kBassDepthFactor = 1.1f;     // bass clones wobble a little more
inline constexpr float kAltoDepthFactor = 0.9f;     // alto clones a little less
inline constexpr double kCloneWeight = 1.078;       // over sqrt(clone count)
inline constexpr float kDryPan = 1.3f;              // dry share at the spread's centre, times 2
inline constexpr float kDynamicsThreshold = 0.02f;  // dynamics depth at or below: off
inline constexpr float kUnisonBypass = 0.02f;       // unison formants this close to 0.5: unshifted
inline constexpr float kRandomScaleMax = 1.5f;      // random vibrato scales a table by 0.5..1.5
inline constexpr double kGlideSeconds = 0.015;      // how long a change takes to glide in, at any rate
inline constexpr double kDepthGlideSeconds = 0.05;  // a new vibrato depth or rate glides in: no bent pitch
inline constexpr double kTableRestSeconds = 0.01;   // new vibrato tables are taken at most this often
inline constexpr double kWarmUpSeconds = 0.15;      // a section coming on waits this long for the engine
// The vibrato rate knob's range in Hz, and the wider one of small ensembles
// (at most kFewClones clones, random vibrato off), before each clone's factor.
inline constexpr double kVibratoLowHz = 1.1, kVibratoHighHz = 8.0;
inline constexpr double kFewVibratoLowHz = 0.75, kFewVibratoHighHz = 12.0;
inline constexpr int32_t kFewClones = 3;
// The longest the octave and shifted-unison sections trail the input,
// rounded up: the pitch engine replays whole cycles of up to 2/75 s, one or
// two behind in the formant shifter and as many again in the octavers.
inline constexpr double kSectionsLagSeconds = 0.2;

// The formant heads' band: harmonics from this multiple of the cycle's f0
// (the alto's from a higher one: its octave up starts there) up to the
// high edge move; the move fades in over the band's first share and out
// from the fade-out share on.
inline constexpr float kHeadLowEdgeFactor = 0.8f;
inline constexpr float kAltoHeadLowEdgeFactor = 1.5f;
inline constexpr float kHeadHighEdgeHz = 8000.0f;
inline constexpr float kHeadFadeIn = 0.05f;
inline constexpr float kHeadFadeOut = 0.8f;
// The formant knobs' ranges: bass 2.0 down to 1.4, alto 0.5 up to 0.675,
// unison 0.85 up to 1 (the knob's lower half) and on to 1.3 (its upper half).
inline constexpr float kBassFormantTop = 2.0f, kBassFormantSpan = 0.6f;
inline constexpr float kAltoFormantBottom = 0.5f, kAltoFormantSpan = 0.175f;
inline constexpr float kUnisonFormantBottom = 0.85f, kUnisonFormantLowSpan = 0.15f, kUnisonFormantHighSpan = 0.3f;

// The glide's curve: the share of the new value after k of total frames,
// 0.5 - cos(pi k / total) / 2 (a raised cosine: it starts and ends without
// a kink, so a change adds no step and no burst of high frequencies). Old and
// new reads crossfade with equal gain: shares 1 - w and w.
float GlideCurve(int32_t k, int32_t total) noexcept;

// Largest half swing a table is built for: the slowest vibrato at 192 kHz
// needs about 186000 entries; beyond that only nonsense parameter values or
// sample rates can ask, and they get this length.
inline constexpr int32_t kMaxHalf = 1 << 18;
inline constexpr int32_t kMaxDynLen = 1 << 28;
inline constexpr int32_t kMaxRing = 1 << 18;  // samples per ring, at the most

// The ensemble's four rings for a sample rate: a power of two that holds the
// longest read any in-range setting can ask for (271 ms of timing plus the
// slowest, deepest vibrato at the largest random scale, or a quarter second
// of dry delay), with room to spare for processing a stretch of frames at a
// time. The rule gives 32768 samples up to about 60 kHz, 65536 up to 120 kHz,
// and never more than kMaxRing.
int32_t RingLengthFor(double sampleRate) noexcept;
}  // namespace ensemble

// A reference-counted handle for what the set-up side shares between clone
// settings and snapshots (shapes, rings). Copies and releases happen on the
// set-up side (under its lock); the audio thread only reads through the raw
// pointers a snapshot it holds exposes, and never copies or releases one.
// The count is atomic all the same, so that a copy made anywhere else can
// never corrupt it: taking a reference needs no ordering (the one copied
// from keeps the value alive), and the release that drops the count to zero
// acquires every other owner's writes before the value is destroyed.
template <typename T>
class tShared {
 public:
  tShared() = default;
  template <typename... A>
  static tShared Make(A&&... args) {
    tShared s;
    s.b_ = new Block(std::forward<A>(args)...);
    return s;
  }
  tShared(const tShared& o) noexcept : b_(o.b_) {
    if (b_) b_->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  tShared(tShared&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  tShared& operator=(tShared o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~tShared() { Reset(); }
  void Reset() noexcept {
    if (b_ && b_->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b_;
    b_ = nullptr;
  }
  T* Get() const noexcept { return b_ ? &b_->Value : nullptr; }
  T* operator->() const noexcept { return &b_->Value; }
  T& operator*() const noexcept { return b_->Value; }
  explicit operator bool() const noexcept { return b_ != nullptr; }
  bool operator==(const tShared& o) const noexcept { return b_ == o.b_; }

 private:
  struct Block {
    template <typename... A>
    explicit Block(A&&... args) : Value(std::forward<A>(args)...) {}
    T Value;
    std::atomic<long> Refs{1};
  };
  Block* b_ = nullptr;
};

// Rows for vibrato shapes, kept for reuse once freed: shapes of every length
// come and go as the vibrato moves, and recycling their rows keeps the heap
// from fragmenting. Set-up side only. Trim gives the unused rows back.
class tRowPool {
 public:
  static constexpr int32_t kRow = 512;
  tRowPool() = default;
  ~tRowPool();
  tRowPool(const tRowPool&) = delete;
  tRowPool& operator=(const tRowPool&) = delete;
  double* Take();                      // may throw std::bad_alloc
  void Give(double* row) noexcept;     // never allocates
  void Trim() noexcept;
  size_t FreeRows() const noexcept { return free_.size(); }

 private:
  std::vector<double*> free_;
  size_t total_ = 0;  // rows this pool has made and not trimmed
};

// Half a raised-cosine swing, 0.5 - cos(pi k / half) / 2 for k = 0..half, in
// double precision: the shape every vibrato table of that length scales. One
// shape serves every clone whose half swing has that length.
//
// A shape keeps its cosines by angle addition rather than as a table:
// cos(a + b) = cos a cos b - sin a sin b, with a on anchors every kStep
// entries and b = 0..kStep-1 steps, so entry k is
// 0.5 - (cos a[k / kStep] cos b[k % kStep] - sin a sin b) / 2. Anchors come
// from the library every kExactEvery anchors and by rotation in between, so
// no entry is more than a few dozen roundings from the direct formula: far
// below what the float entries built from it can resolve. Kept so, a shape
// is a few KB at any vibrato rate rather than a whole table: a new
// rate gives every clone heard a new shape, and writing whole tables for
// them, as fast as a host automates the rate, would push the audio thread's
// working set out of the caches. The audio thread works out the entries it
// reads, a stretch at a time (Entries).
//
// Its numbers are kept in rows of equal size (the steps' cosines and sines
// first, then the anchors' pairs), so that shapes of every length come and
// go without fragmenting the heap.
struct tVibShape {
  static constexpr int32_t kRowBits = 9;
  static constexpr int32_t kRow = 1 << kRowBits;  // numbers per row
  static_assert(kRow == tRowPool::kRow);
  static constexpr int32_t kStepBits = 6;
  static constexpr int32_t kStep = 1 << kStepBits;  // entries per anchor
  // The steps' cosines, then their sines, each kStepRun long: the first
  // kStepWrap steps again after the kStep of one anchor, so that a vector of
  // up to kStepWrap consecutive entries that passes an anchor loads its steps
  // in one piece (its lanes beyond the anchor take the next one's pair).
  static constexpr int32_t kStepWrap = 16;
  static constexpr int32_t kStepRun = kStep + kStepWrap;
  static constexpr int32_t kExactEvery = 16;        // anchors per library cosine
  // Rows come from the pool when one is given (and go back to it), else
  // from the heap.
  explicit tVibShape(int32_t half, tRowPool* pool = nullptr);
  ~tVibShape();
  tVibShape(const tVibShape&) = delete;
  tVibShape& operator=(const tVibShape&) = delete;

  // Entry k, for k = 0..Half (the ends exactly 0 and 1).
  double At(int32_t k) const noexcept {
    if (k <= 0 || Half <= 0) return 0.0;
    if (k >= Half) return 1.0;
    const double* a = Anchor(k >> kStepBits);
    const int32_t j = k & (kStep - 1);
    return 0.5 - (a[0] * Rows[0][j] - a[1] * Rows[0][kStepRun + j]) / 2.0;
  }

  // Entries lo..lo+n-1 (all within 0..Half) into out, each exactly as At
  // gives it; the work of one anchor runs over its steps in order, which
  // the compiler turns into vector code.
  [[gnu::always_inline]] inline void Entries(int32_t lo, int32_t n, double* __restrict out) const noexcept {
    const double* __restrict cb = Rows[0];
    const double* __restrict sb = Rows[0] + kStepRun;
    int32_t k = lo;
    const int32_t end = lo + n;
    while (k < end) {
      const int32_t anchor = k >> kStepBits;
      const int32_t stop = std::min(end, (anchor + 1) << kStepBits);
      const double* a = Anchor(anchor);
      const double ca = a[0], sa = a[1];
      double* __restrict o = out + (k - lo);
      const int32_t j0 = k & (kStep - 1);
      const int32_t count = stop - k;
      for (int32_t j = 0; j < count; ++j) o[j] = 0.5 - (ca * cb[j0 + j] - sa * sb[j0 + j]) / 2.0;
      k = stop;
    }
    if (lo <= 0 && end > 0) out[-lo] = 0.0;
    if (lo <= Half && Half < end) out[Half - lo] = 1.0;
  }

  // For a kernel that works out entries itself: anchor a's cosine and sine,
  // and the steps' cosines (then, kStepRun on, their sines).
  const double* Anchor(int32_t a) const noexcept {
    const int32_t at = kAnchorBase + 2 * a;  // a pair never spans rows: both are even
    return Rows[at >> kRowBits] + (at & (kRow - 1));
  }
  const double* Steps() const noexcept { return Rows[0]; }

  int32_t Half;
  int32_t RowCount;
  double** Rows;  // RowCount rows of kRow numbers
  tRowPool* Pool;

 private:
  static constexpr int32_t kAnchorBase = 2 * kStepRun;  // where the anchors' pairs begin
};

// The direct formula for one entry of a shape (tests compare the built shape
// against it).
double DirectShapeEntry(int32_t k, int32_t half) noexcept;

// One clone's vibrato table as the audio path reads it: entry k is
// float(Amplitude * Shape[k] + 1e-23) for k <= Half. A running swing always
// turns at the end of the table it reads (tCloneBank::KeepPhases), so no
// index beyond Half is read; one would read as a zero offset.
struct tVibTableView {
  int32_t Amplitude = 0;
  int32_t Half = 0;
  const tVibShape* Shape = nullptr;

  float Entry(int32_t k) const noexcept {
    if (k < 0) k = 0;
    if (k <= Half) return Shape ? static_cast<float>(Amplitude * Shape->At(k) + 1e-23) : static_cast<float>(1e-23);
    return static_cast<float>(1e-23);  // unreachable with a consistent turning index
  }
  // The largest magnitude of any entry (bounds the read offsets).
  double MaxMagnitude() const noexcept;
};

// What a clone's settings come from: the parameters as the ensemble's set-up
// derives them for this clone.
struct tCloneInputs {
  float SampleRate;       // the effect's rate; below 1 means 44100
  float VibratoRate;      // parameter 3
  float VibratoDepth;     // after the clone's and the section's factors
  bool VibratoRandom;
  float DynamicsRate;     // parameter 16
  bool DynamicsRandom;
  float DynamicsDepth;    // parameter 15
  float TimingAmount;     // 0..30 units of 9 ms beyond 1 ms
  float GainLeft, GainRight;
  int32_t Source;         // ring: 0 unison, 1 bass, 2 alto
  float RateFactor;
  float Phase;
  double LowBound, HighBound;  // log10 of the vibrato range in Hz
  bool ResetDynamics;
  // The vibrato starts from the clone's start phase: the clone is newly
  // heard, or the rate is new. Any other change keeps the swing running.
  bool RestartVibrato;
};

// Everything the set-up side derives for one clone, and the restarts it asks
// the audio thread for. A pure function of the inputs and of the clone's
// previous settings.
struct tCloneSettings {
  // Settings.
  float SampleRate = 0;
  int32_t Source = 0;
  float GainLeft = 0.5f, GainRight = 0.5f;
  float TimingAmount = 0.56f;
  int32_t TimingDelay = 0;
  float VibratoRate = 0.5f, VibratoDepth = 0.5f, VibratoHz = 0;
  bool VibratoRandom = false, DynamicsRandom = false;
  float DynamicsRate = 0;
  float RateFactor = 0.65f, Phase = 0;
  int32_t Amplitude = 0;
  int32_t Half = 0;
  int32_t VibTableEnd = 0;  // Half - 1
  int32_t DynBaseLen = 0;
  // The table: shapes shared with other clones and snapshots.
  tShared<const tVibShape> Shape;

  // Vibrato restart from the start phase, asked for when the clone is newly
  // heard or the rate is new (the serial counts them): direction, index and
  // turning index (the new table's end); the table read is the clone's own.
  uint32_t RestartSerial = 0;
  int32_t VibDir = 1, VibPos = 0, TurnPos = 0;
  // Dynamics restart, asked for when depth, rate or random mode changed:
  // the swing's position, length and depths.
  uint32_t DynRestartSerial = 0;
  int32_t DynLen = 0, DynPos = 0, DynDir = 1;
  float DynUp = 0, DynDown = 0, DynSpan = 0;

  // Moves on whenever anything the audio thread takes from these settings
  // changes (the fields above, the table, a restart): equal serials mean
  // equal settings, so a hand-over passes an unchanged clone by.
  uint64_t Serial = 0;

  tVibTableView View() const noexcept;
};

// Where a running vibrato continues when the half swing it turns in changes
// length: at the same fraction of the swing, so that the read point keeps its
// place and the pitch moves on from where it is.
int32_t ContinuedVibPos(int32_t pos, int32_t oldTurn, int32_t newTurn) noexcept;

// Derives a clone's settings. The shape for the new half swing is not looked
// up here: the caller attaches it (shapes are shared and may fail to
// allocate). `previous` supplies the state kept when no restart is asked for.
tCloneSettings DeriveCloneSettings(const tCloneSettings& previous, const tCloneInputs& in) noexcept;

}  // namespace tw
