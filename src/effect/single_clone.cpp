#include "effect/single_clone.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "effect/glide_clock.h"
#include "platform/numeric.h"
#include "platform/random.h"
#include "platform/simd.h"

#if defined(TW_SIMD_DISPATCH)
#include <immintrin.h>
#endif

namespace tw {
namespace {

using ensemble::kTiny;

// Read indices stay exact in the straight-line kernel while every offset it
// can see (an amplitude times a random scale of at most 1.5) stays below
// 2^22 in magnitude: there the offset less a half is exact in float, and
// adding and taking away 1.5 * 2^23 rounds it half to even as the
// frame-by-frame step's conversion in double does.
constexpr double kKernelAmplitudeLimit = 1 << 21;

// One straight run of a clone: for frame i of the run the vibrato index is
// p0 + dir (i + 1) and the dynamics index d0 + ddir (i + 1), and neither
// swing turns. The arithmetic gives what the frame-by-frame step gives,
// value for value (the read offset is rounded in float within the range
// kKernelAmplitudeLimit keeps), so the sums come out bit for bit the same.
struct tRun {
  const tVibShape* Table;
  double Amplitude;
  // Within a depth glide: frame i reads at DepthFrom + (Amplitude - DepthFrom) DepthWeight[i].
  const float* DepthWeight;
  double DepthFrom;
  float Scale;
  int32_t P0, Dir;
  const float* Source;
  uint32_t ReadBase;  // ring index of frame 0's read before the vibrato offset
  uint32_t Mask;
  bool Dynamics;
  int32_t D0, Ddir;
  float DynLen, DynDown, DynSpan;
  float GainLeft, GainRight;
  float* Left;
  float* Right;
  int32_t Frames;
};

// The ring reads of n frames: f[i] interpolated between the samples at
// index[i] and the one after it.
struct tFetchPlain {
  [[gnu::always_inline]] void operator()(const float* __restrict source, uint32_t mask, const int32_t* index,
                                         const float* fraction, float* __restrict f, int32_t n) const noexcept {
    for (int32_t i = 0; i < n; ++i) {
      const float s0 = source[index[i]];
      const float s1 = source[(static_cast<uint32_t>(index[i]) + 1u) & mask];
      f[i] = s0 + fraction[i] * (s1 - s0);
    }
  }
};

#if defined(TW_SIMD_DISPATCH)
// The samples at k and one after for eight reads, from the sixteen samples
// from their lowest index on; false (nothing read) when they spread wider
// or that window would pass the end of the ring (of mask + 1 samples).
__attribute__((target("avx2"), always_inline)) inline bool ReadWindow(const float* source, __m256i k, uint32_t mask,
                                                                      __m256& s0, __m256& s1) noexcept {
  __m256i lo = _mm256_min_epi32(k, _mm256_shuffle_epi32(k, 0x4E));
  lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, 0xB1));
  lo = _mm256_min_epi32(lo, _mm256_permute2x128_si256(lo, lo, 1));
  __m256i hi = _mm256_max_epi32(k, _mm256_shuffle_epi32(k, 0x4E));
  hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, 0xB1));
  hi = _mm256_max_epi32(hi, _mm256_permute2x128_si256(hi, hi, 1));
  const int32_t start = _mm256_cvtsi256_si32(lo);
  if (_mm256_cvtsi256_si32(hi) - start > 14 || start > static_cast<int32_t>(mask) + 1 - 16) return false;
  const __m256 low = _mm256_loadu_ps(source + start), high = _mm256_loadu_ps(source + start + 8);
  // The window's sample at each lane's position (0..15): from the low or
  // the high half.
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i at0 = _mm256_sub_epi32(k, lo), at1 = _mm256_add_epi32(at0, _mm256_set1_epi32(1));
  s0 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, at0), _mm256_permutevar8x32_ps(high, at0),
                        _mm256_castsi256_ps(_mm256_cmpgt_epi32(at0, seven)));
  s1 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, at1), _mm256_permutevar8x32_ps(high, at1),
                        _mm256_castsi256_ps(_mm256_cmpgt_epi32(at1, seven)));
  return true;
}

// The same with AVX2, eight frames at a time. A voice's read point moves by
// about one sample a frame (the vibrato bends it by a small fraction of
// that), so the sixteen samples from the lowest index of eight frames on
// usually hold every sample they read: two loads and a lane shuffle each
// stand for sixteen scalar loads. Eight frames whose reads spread wider (a
// deep, fast vibrato, or the ring's wrap in between) are read one by one.
__attribute__((target("avx2"))) void FetchWindowed(const float* source, uint32_t mask, const int32_t* index,
                                                   const float* fraction, float* f, int32_t n) noexcept {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 s0, s1;
    if (!ReadWindow(source, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i)), mask, s0, s1)) {
      tFetchPlain{}(source, mask, index + i, fraction + i, f + i, 8);
      continue;
    }
    const __m256 t = _mm256_mul_ps(_mm256_loadu_ps(fraction + i), _mm256_sub_ps(s1, s0));
    _mm256_storeu_ps(f + i, _mm256_add_ps(s0, t));
  }
  tFetchPlain{}(source, mask, index + i, fraction + i, f + i, n - i);
}
struct tFetchWindowed {
  void operator()(const float* source, uint32_t mask, const int32_t* index, const float* fraction, float* f,
                  int32_t n) const noexcept {
    FetchWindowed(source, mask, index, fraction, f, n);
  }
};
#endif

// The ring reads f of frames at..at+n-1 of run r weighted into its sums.
[[gnu::always_inline]] inline void AddChunk(const tRun& r, int32_t at, const float* f, int32_t n) noexcept {
  float* __restrict left = r.Left + at;
  float* __restrict right = r.Right + at;
  if (r.Dynamics) {
    const int32_t d = r.D0 + r.Ddir * (at + 1);
    const float low = 1.0f - r.DynDown;
    for (int32_t i = 0; i < n; ++i) {
      const float e = low + (static_cast<float>(d + r.Ddir * i) / r.DynLen) * r.DynSpan;
      left[i] += (f[i] + kTiny) * r.GainLeft * e;
      right[i] += (f[i] + kTiny) * r.GainRight * e;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      left[i] = (left[i] + kTiny) + f[i] * r.GainLeft;
      right[i] = (right[i] + kTiny) + f[i] * r.GainRight;
    }
  }
}

// The body of the kernel, compiled twice: for the baseline (SSE2) and, where
// the processor has it, for AVX2 (its gathers fetch the ring reads). No FMA
// either way: a fused multiply-add would round differently.
//
// With a twin (a voice fading out beside the live one r, at the same place
// of the same table: only its delay, ring, dynamics or gains differ) the
// read offsets are worked out once and read at both voices' taps, each into
// its own sums: the same operations as rendering the two runs one after the
// other.
template <bool Twin, typename Fetch>
[[gnu::always_inline]] inline void RenderRunBody(const tRun& r, const tRun* twin, Fetch fetch) noexcept {
  constexpr int32_t kChunk = 128;
  constexpr float kMagic = 12582912.0f;  // 1.5 * 2^23
  alignas(32) int32_t index[kChunk];
  alignas(32) int32_t twinIndex[Twin ? kChunk : 1];
  alignas(32) float fraction[kChunk];
  alignas(32) float f[kChunk];
  alignas(32) double entries[kChunk];
  for (int32_t at = 0; at < r.Frames; at += kChunk) {
    const int32_t n = std::min(kChunk, r.Frames - at);
    // The shape's entries this chunk reads, lowest first; frame i reads
    // shape[Dir i].
    const int32_t first = r.P0 + r.Dir * (at + 1);
    r.Table->Entries(r.Dir > 0 ? first : first - (n - 1), n, entries);
    const double* shape = r.Dir > 0 ? entries : entries + (n - 1);
    const uint32_t base = r.ReadBase - static_cast<uint32_t>(at);
    const uint32_t twinBase = Twin ? twin->ReadBase - static_cast<uint32_t>(at) : 0u;
    auto place = [&](int32_t i, float t) {
      const float rounded = ((t - 0.5f) + kMagic) - kMagic;
      const int32_t whole = static_cast<int32_t>(rounded);
      index[i] = static_cast<int32_t>((base - static_cast<uint32_t>(i) + static_cast<uint32_t>(whole)) & r.Mask);
      if constexpr (Twin)
        twinIndex[i] =
            static_cast<int32_t>((twinBase - static_cast<uint32_t>(i) + static_cast<uint32_t>(whole)) & r.Mask);
      fraction[i] = (t + kTiny) - static_cast<float>(whole);
    };
    if (r.DepthWeight == nullptr) {
      for (int32_t i = 0; i < n; ++i) place(i, r.Scale * static_cast<float>(r.Amplitude * shape[r.Dir * i] + 1e-23));
    } else {
      const float* w = r.DepthWeight + at;
      for (int32_t i = 0; i < n; ++i) {
        const double a = r.DepthFrom + (r.Amplitude - r.DepthFrom) * w[i];
        place(i, r.Scale * static_cast<float>(a * shape[r.Dir * i] + 1e-23));
      }
    }
    fetch(r.Source, r.Mask, index, fraction, f, n);
    AddChunk(r, at, f, n);
    if constexpr (Twin) {
      fetch(twin->Source, r.Mask, twinIndex, fraction, f, n);
      AddChunk(*twin, at, f, n);
    }
  }
}

// The kernels take their runs' twins as an array (twins[c] beside runs[c],
// see RenderRunBody) or, for runs without any, as this.
struct tNoTwins {};
template <typename Twins>
constexpr bool kHasTwins = !std::is_same_v<Twins, tNoTwins>;

// Twin c of twins, or none.
template <typename Twins>
[[gnu::always_inline]] inline const tRun* TwinOf(const Twins& twins, int32_t c) noexcept {
  if constexpr (kHasTwins<Twins>) return &twins[c];
  else return nullptr;
}

#if defined(TW_SIMD_DISPATCH)
// Runs longer than this go through the body above: over long runs its
// staged loops overlap better than the written-out kernel below.
constexpr int32_t kShortRun = 32;

template <bool Twin>
__attribute__((target("avx2"))) void RenderRunAvx2Body(const tRun& r, const tRun* twin) noexcept {
  RenderRunBody<Twin>(r, twin, tFetchWindowed{});
}

// The samples at k and one after for eight reads from the sixteen samples
// that start two before the last lane's: a voice's read point moves by about
// one sample a frame, so the eighth frame's read is about the lowest, and a
// vibrato bends the others by a few samples at the most. False (nothing
// read) when a lane falls outside that window or the window would pass the
// end of the ring (of mask + 1 samples).
__attribute__((target("avx2"), always_inline)) inline bool ReadNearWindow(const float* source, __m256i k, uint32_t mask,
                                                                          __m256& s0, __m256& s1) noexcept {
  const int32_t start = _mm_extract_epi32(_mm256_extracti128_si256(k, 1), 3) - 2;
  if (start < 0 || start > static_cast<int32_t>(mask) + 1 - 16) return false;
  const __m256i at0 = _mm256_sub_epi32(k, _mm256_set1_epi32(start));
  const __m256i fourteen = _mm256_set1_epi32(14);
  // Every lane at 0..14 (negative ones are large without their sign).
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_min_epu32(at0, fourteen), at0)) != -1) return false;
  const __m256 low = _mm256_loadu_ps(source + start), high = _mm256_loadu_ps(source + start + 8);
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i at1 = _mm256_add_epi32(at0, _mm256_set1_epi32(1));
  s0 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, at0), _mm256_permutevar8x32_ps(high, at0),
                        _mm256_castsi256_ps(_mm256_cmpgt_epi32(at0, seven)));
  s1 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, at1), _mm256_permutevar8x32_ps(high, at1),
                        _mm256_castsi256_ps(_mm256_cmpgt_epi32(at1, seven)));
  return true;
}

// Shape entries lowest..lowest+7 (all strictly inside the table), four in
// each half: the lanes past the anchor of the first take the next anchor's
// pair (the steps run on past the anchor in the shape's rows).
__attribute__((target("avx2"), always_inline)) inline void ShapeEntries8(const tVibShape& shape, int32_t lowest,
                                                                         __m256d& e0, __m256d& e1) noexcept {
  const __m256d halfD = _mm256_set1_pd(0.5);
  const double* cb = shape.Steps();
  const double* sb = cb + tVibShape::kStepRun;
  const int32_t anchor = lowest >> tVibShape::kStepBits;
  const int32_t j = lowest & (tVibShape::kStep - 1);
  const double* a = shape.Anchor(anchor);
  __m256d ca0 = _mm256_set1_pd(a[0]), sa0 = _mm256_set1_pd(a[1]);
  __m256d ca1 = ca0, sa1 = sa0;
  if (j > tVibShape::kStep - 8) {
    const double* b = shape.Anchor(anchor + 1);
    const __m256i past = _mm256_set1_epi64x(tVibShape::kStep - 1 - j);  // lanes above this one
    const __m256d next0 = _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_setr_epi64x(0, 1, 2, 3), past));
    const __m256d next1 = _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_setr_epi64x(4, 5, 6, 7), past));
    const __m256d cb1 = _mm256_set1_pd(b[0]), sb1 = _mm256_set1_pd(b[1]);
    ca1 = _mm256_blendv_pd(ca0, cb1, next1);
    sa1 = _mm256_blendv_pd(sa0, sb1, next1);
    ca0 = _mm256_blendv_pd(ca0, cb1, next0);
    sa0 = _mm256_blendv_pd(sa0, sb1, next0);
  }
  e0 = _mm256_sub_pd(halfD, _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(ca0, _mm256_loadu_pd(cb + j)),
                                                        _mm256_mul_pd(sa0, _mm256_loadu_pd(sb + j))),
                                          halfD));
  e1 = _mm256_sub_pd(halfD, _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(ca1, _mm256_loadu_pd(cb + j + 4)),
                                                        _mm256_mul_pd(sa1, _mm256_loadu_pd(sb + j + 4))),
                                          halfD));
}

// Where eight frames of a run read: the whole samples of their offsets and
// the fractions between.
struct tNarrowPlace {
  __m256i Whole;
  __m256 Fraction;
};

// The read offsets of eight frames of run r from frame i on (shape index k
// for the first); keep: the frames of the run.
__attribute__((target("avx2"), always_inline)) inline tNarrowPlace NarrowPlace(const tRun& r, int32_t i, int32_t k,
                                                                               __m256i keep) noexcept {
  const tVibShape& shape = *r.Table;
  const int32_t lowest = r.Dir > 0 ? k : k - 7;
  __m256d e0, e1;
  if (lowest > 0 && lowest + 7 < shape.Half) {
    __m256d up0, up1;
    ShapeEntries8(shape, lowest, up0, up1);
    if (r.Dir > 0) {
      e0 = up0;
      e1 = up1;
    } else {
      e0 = _mm256_permute4x64_pd(up1, 0x1B);
      e1 = _mm256_permute4x64_pd(up0, 0x1B);
    }
  } else {
    alignas(32) double each[8];
    for (int32_t q = 0; q < 8; ++q) each[q] = shape.At(k + r.Dir * q);
    e0 = _mm256_load_pd(each);
    e1 = _mm256_load_pd(each + 4);
  }
  __m256d a0 = _mm256_set1_pd(r.Amplitude), a1 = a0;
  if (r.DepthWeight != nullptr) {
    const __m256 w = _mm256_maskload_ps(r.DepthWeight + i, keep);
    const __m256d from = _mm256_set1_pd(r.DepthFrom), reach = _mm256_set1_pd(r.Amplitude - r.DepthFrom);
    a0 = _mm256_add_pd(from, _mm256_mul_pd(reach, _mm256_cvtps_pd(_mm256_castps256_ps128(w))));
    a1 = _mm256_add_pd(from, _mm256_mul_pd(reach, _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1))));
  }
  const __m256d tinyD = _mm256_set1_pd(1e-23);
  const __m256 tiny = _mm256_set1_ps(kTiny), magic = _mm256_set1_ps(12582912.0f);
  const __m128 v0 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(a0, e0), tinyD));
  const __m128 v1 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(a1, e1), tinyD));
  const __m256 t = _mm256_mul_ps(_mm256_set1_ps(r.Scale), _mm256_insertf128_ps(_mm256_castps128_ps256(v0), v1, 1));
  const __m256 rounded = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(t, _mm256_set1_ps(0.5f)), magic), magic);
  const __m256i whole = _mm256_cvttps_epi32(rounded);
  return {whole, _mm256_sub_ps(_mm256_add_ps(t, tiny), _mm256_cvtepi32_ps(whole))};
}

// Eight frames of run r from frame i on read where p says, added to the
// sums l and rr of those frames.
__attribute__((target("avx2"), always_inline)) inline void NarrowTap(const tRun& r, int32_t i, const tNarrowPlace& p,
                                                                     __m256& l, __m256& rr) noexcept {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 tiny = _mm256_set1_ps(kTiny);
  const __m256i base = _mm256_set1_epi32(static_cast<int32_t>(r.ReadBase - static_cast<uint32_t>(i)));
  const __m256i k0 = _mm256_and_si256(_mm256_add_epi32(_mm256_sub_epi32(base, lane), p.Whole),
                                      _mm256_set1_epi32(static_cast<int32_t>(r.Mask)));
  const __m256 fraction = p.Fraction;
  __m256 s0, s1, f;
  if (ReadNearWindow(r.Source, k0, r.Mask, s0, s1)) {
    f = _mm256_add_ps(s0, _mm256_mul_ps(fraction, _mm256_sub_ps(s1, s0)));
  } else {
    alignas(32) int32_t at[8];
    alignas(32) float fractions[8], each[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), k0);
    _mm256_store_ps(fractions, fraction);
    tFetchPlain{}(r.Source, r.Mask, at, fractions, each, 8);
    f = _mm256_load_ps(each);
  }
  const __m256 gainLeft = _mm256_set1_ps(r.GainLeft), gainRight = _mm256_set1_ps(r.GainRight);
  if (r.Dynamics) {
    const __m256i step = r.Ddir > 0 ? lane : _mm256_sub_epi32(_mm256_setzero_si256(), lane);
    const __m256i pos = _mm256_add_epi32(_mm256_set1_epi32(r.D0 + r.Ddir * (i + 1)), step);
    const __m256 e = _mm256_add_ps(_mm256_set1_ps(1.0f - r.DynDown),
                                   _mm256_mul_ps(_mm256_div_ps(_mm256_cvtepi32_ps(pos), _mm256_set1_ps(r.DynLen)),
                                                 _mm256_set1_ps(r.DynSpan)));
    const __m256 fe = _mm256_add_ps(f, tiny);
    l = _mm256_add_ps(l, _mm256_mul_ps(_mm256_mul_ps(fe, gainLeft), e));
    rr = _mm256_add_ps(rr, _mm256_mul_ps(_mm256_mul_ps(fe, gainRight), e));
  } else {
    l = _mm256_add_ps(_mm256_add_ps(l, tiny), _mm256_mul_ps(f, gainLeft));
    rr = _mm256_add_ps(_mm256_add_ps(rr, tiny), _mm256_mul_ps(f, gainRight));
  }
}

// Eight frames of run r from frame i on (shape index k for the first),
// added to the sums l and rr of those frames, and with a twin the same
// frames of it, read at the same offsets, to twinL and twinR; keep: the
// frames of the run.
template <bool Twin>
__attribute__((target("avx2"), always_inline)) inline void NarrowGroup(const tRun& r, const tRun* twin, int32_t i,
                                                                       int32_t k, __m256i keep, __m256& l, __m256& rr,
                                                                       __m256& twinL, __m256& twinR) noexcept {
  const tNarrowPlace p = NarrowPlace(r, i, k, keep);
  NarrowTap(r, i, p, l, rr);
  if constexpr (Twin) NarrowTap(*twin, i, p, twinL, twinR);
}

// Eight frames' sums from p, and back, whole when all eight (n) are the
// run's, else only those keep says.
__attribute__((target("avx2"), always_inline)) inline __m256 LoadNarrow(const float* p, int32_t n,
                                                                        __m256i keep) noexcept {
  return n == 8 ? _mm256_loadu_ps(p) : _mm256_maskload_ps(p, keep);
}
__attribute__((target("avx2"), always_inline)) inline void StoreNarrow(float* p, int32_t n, __m256i keep,
                                                                       __m256 v) noexcept {
  if (n == 8) _mm256_storeu_ps(p, v);
  else _mm256_maskstore_ps(p, keep, v);
}

// The kernel with AVX2 written out, eight frames at a time, for the runs of
// small blocks, several runs (clones) to a call: the loops the compiler makes
// of the body above cost a few hundred instructions to enter, as much as a
// 16-frame run's own work. The same operations lane by lane. Eight frames
// whose shape entries touch a table end take them from the shape one by one;
// the last group of a run shorter than eight loads and stores only its own
// frames (its other lanes compute what is never kept). (The runs are taken
// by a plain pointer only because the compiler takes a pointer to const for
// a read of whatever the caller left unset.) Runs: anything that gives run c
// as runs[c], an array of them or a plan's (tPlanRuns); twins: tNoTwins or
// an array of them, each in its own sums.
template <typename Runs, typename Twins>
__attribute__((target("avx2"))) void RenderRunsAvx2(const Runs& runs, const Twins& twins, int32_t count) noexcept {
  constexpr bool kTwin = kHasTwins<Twins>;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int32_t c = 0; c < count; ++c) {
    const tRun& r = runs[c];
    const tRun* twin = TwinOf(twins, c);
    if (r.Frames > kShortRun) {
      RenderRunAvx2Body<kTwin>(r, twin);
      continue;
    }
    int32_t k = r.P0 + r.Dir;  // the shape index of the group's first frame
    for (int32_t i = 0; i < r.Frames; i += 8, k += 8 * r.Dir) {
      // The lanes this group keeps.
      const int32_t n = std::min(8, r.Frames - i);
      const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
      __m256 l = LoadNarrow(r.Left + i, n, keep), rr = LoadNarrow(r.Right + i, n, keep);
      __m256 tl = _mm256_setzero_ps(), tr = tl;
      if constexpr (kTwin) {
        tl = LoadNarrow(twin->Left + i, n, keep);
        tr = LoadNarrow(twin->Right + i, n, keep);
      }
      NarrowGroup<kTwin>(r, twin, i, k, keep, l, rr, tl, tr);
      StoreNarrow(r.Left + i, n, keep, l);
      StoreNarrow(r.Right + i, n, keep, rr);
      if constexpr (kTwin) {
        StoreNarrow(twin->Left + i, n, keep, tl);
        StoreNarrow(twin->Right + i, n, keep, tr);
      }
    }
  }
}

// The same kernel sixteen frames at a time where the processor has the
// x86-64-v4 level (AVX-512), for runs of every length: a 16-frame run is one
// group, a window of 32 samples is read through one two-source shuffle for
// each of the two samples a read interpolates between, and a short last
// group is loaded and stored under a mask. With the twice as wide vectors
// and the shuffles it runs long runs faster than the AVX2 body's stages do.
__attribute__((target("arch=x86-64-v4"), always_inline)) inline bool ReadNearWindow16(const float* source, __m512i k,
                                                                                      uint32_t mask, __m512& s0,
                                                                                      __m512& s1) noexcept {
  const int32_t start = _mm_extract_epi32(_mm512_maskz_extracti32x4_epi32(0xF, k, 3), 3) - 2;
  if (start < 0 || start > static_cast<int32_t>(mask) + 1 - 32) return false;
  const __m512i at0 = _mm512_sub_epi32(k, _mm512_set1_epi32(start));
  if (_mm512_cmple_epu32_mask(at0, _mm512_set1_epi32(30)) != 0xFFFF) return false;
  const __m512 low = _mm512_loadu_ps(source + start), high = _mm512_loadu_ps(source + start + 16);
  s0 = _mm512_permutex2var_ps(low, at0, high);
  s1 = _mm512_permutex2var_ps(low, _mm512_add_epi32(at0, _mm512_set1_epi32(1)), high);
  return true;
}

// Runs of one stretch of at most 16 frames, all adding into the same sums,
// which stay in registers from the first clone to the last, as in the
// AVX-512 kernel's stretches.
constexpr int32_t kNarrowStretch = 16;

// With twins, their sums twinLeft and twinRight stay in registers beside.
template <typename Runs, typename Twins>
__attribute__((target("avx2"))) void RenderStretchAvx2(const Runs& runs, const Twins& twins, int32_t count,
                                                       int32_t frames, float* left, float* right, float* twinLeft,
                                                       float* twinRight) noexcept {
  constexpr bool kTwin = kHasTwins<Twins>;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i keep0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(frames), lane);
  const __m256i keep1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(frames - 8), lane);
  __m256 l0 = _mm256_maskload_ps(left, keep0), r0 = _mm256_maskload_ps(right, keep0);
  __m256 l1 = _mm256_maskload_ps(left + 8, keep1), r1 = _mm256_maskload_ps(right + 8, keep1);
  __m256 tl0 = _mm256_setzero_ps(), tr0 = tl0, tl1 = tl0, tr1 = tl0;
  if constexpr (kTwin) {
    tl0 = _mm256_maskload_ps(twinLeft, keep0);
    tr0 = _mm256_maskload_ps(twinRight, keep0);
    tl1 = _mm256_maskload_ps(twinLeft + 8, keep1);
    tr1 = _mm256_maskload_ps(twinRight + 8, keep1);
  }
  for (int32_t c = 0; c < count; ++c) {
    const tRun& r = runs[c];
    const tRun* twin = TwinOf(twins, c);
    NarrowGroup<kTwin>(r, twin, 0, r.P0 + r.Dir, keep0, l0, r0, tl0, tr0);
    if (frames > 8) NarrowGroup<kTwin>(r, twin, 8, r.P0 + 9 * r.Dir, keep1, l1, r1, tl1, tr1);
  }
  _mm256_maskstore_ps(left, keep0, l0);
  _mm256_maskstore_ps(right, keep0, r0);
  _mm256_maskstore_ps(left + 8, keep1, l1);
  _mm256_maskstore_ps(right + 8, keep1, r1);
  if constexpr (kTwin) {
    _mm256_maskstore_ps(twinLeft, keep0, tl0);
    _mm256_maskstore_ps(twinRight, keep0, tr0);
    _mm256_maskstore_ps(twinLeft + 8, keep1, tl1);
    _mm256_maskstore_ps(twinRight + 8, keep1, tr1);
  }
}

// What the AVX-512 kernel broadcasts once for all its runs.
struct tWideConstants {
  __m512i Lane, LaneBack, Reverse;
  __m512 Tiny, Magic, Half;
  __m512d TinyD, HalfD;
};

__attribute__((target("arch=x86-64-v4"), always_inline)) inline tWideConstants WideConstants() noexcept {
  tWideConstants w;
  w.Lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  w.LaneBack = _mm512_sub_epi32(_mm512_setzero_si512(), w.Lane);
  w.Reverse = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
  w.Tiny = _mm512_set1_ps(kTiny);
  w.Magic = _mm512_set1_ps(12582912.0f);
  w.Half = _mm512_set1_ps(0.5f);
  w.TinyD = _mm512_set1_pd(1e-23);
  w.HalfD = _mm512_set1_pd(0.5);
  return w;
}

// Where sixteen frames of a run read: the whole samples of their offsets
// and the fractions between.
struct tWidePlace {
  __m512i Whole;
  __m512 Fraction;
};

// The read offsets of sixteen frames of run r from frame i on (shape index
// k for the first); keep: the frames of the run (a short last group's other
// lanes compute what is never kept).
__attribute__((target("arch=x86-64-v4"), always_inline)) inline tWidePlace WidePlace(const tRun& r,
                                                                                     const tWideConstants& w, int32_t i,
                                                                                     int32_t k,
                                                                                     __mmask16 keep) noexcept {
  const tVibShape& shape = *r.Table;
  // The sixteen entries, in frame order; the lanes past the first entry's
  // anchor take the next anchor's pair.
  const int32_t lowest = r.Dir > 0 ? k : k - 15;
  __m512d e0, e1;
  if (lowest > 0 && lowest + 15 < shape.Half) {
    const double* cb = shape.Steps();
    const double* sb = cb + tVibShape::kStepRun;
    const int32_t anchor = lowest >> tVibShape::kStepBits;
    const int32_t j = lowest & (tVibShape::kStep - 1);
    const double* a = shape.Anchor(anchor);
    __m512d ca0 = _mm512_set1_pd(a[0]), sa0 = _mm512_set1_pd(a[1]);
    __m512d ca1 = ca0, sa1 = sa0;
    if (j > tVibShape::kStep - 16) {
      const double* b = shape.Anchor(anchor + 1);
      const uint32_t next = (0xFFFFu << (tVibShape::kStep - j)) & 0xFFFFu;  // lanes past the anchor
      const __m512d cn = _mm512_set1_pd(b[0]), sn = _mm512_set1_pd(b[1]);
      ca0 = _mm512_mask_blend_pd(static_cast<__mmask8>(next), ca0, cn);
      sa0 = _mm512_mask_blend_pd(static_cast<__mmask8>(next), sa0, sn);
      ca1 = _mm512_mask_blend_pd(static_cast<__mmask8>(next >> 8), ca1, cn);
      sa1 = _mm512_mask_blend_pd(static_cast<__mmask8>(next >> 8), sa1, sn);
    }
    const __m512d up0 = _mm512_sub_pd(w.HalfD, _mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(ca0, _mm512_loadu_pd(cb + j)),
                                                                           _mm512_mul_pd(sa0, _mm512_loadu_pd(sb + j))),
                                                             w.HalfD));
    const __m512d up1 =
        _mm512_sub_pd(w.HalfD, _mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(ca1, _mm512_loadu_pd(cb + j + 8)),
                                                           _mm512_mul_pd(sa1, _mm512_loadu_pd(sb + j + 8))),
                                             w.HalfD));
    if (r.Dir > 0) {
      e0 = up0;
      e1 = up1;
    } else {
      e0 = _mm512_maskz_permutexvar_pd(0xFF, w.Reverse, up1);
      e1 = _mm512_maskz_permutexvar_pd(0xFF, w.Reverse, up0);
    }
  } else {
    alignas(64) double each[16];
    for (int32_t q = 0; q < 16; ++q) each[q] = shape.At(k + r.Dir * q);
    e0 = _mm512_load_pd(each);
    e1 = _mm512_load_pd(each + 8);
  }
  __m512d a0 = _mm512_set1_pd(r.Amplitude), a1 = a0;
  if (r.DepthWeight != nullptr) {
    const __m512 dw = _mm512_maskz_loadu_ps(keep, r.DepthWeight + i);
    const __m512d from = _mm512_set1_pd(r.DepthFrom), reach = _mm512_set1_pd(r.Amplitude - r.DepthFrom);
    a0 = _mm512_add_pd(from,
                       _mm512_mul_pd(reach, _mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_extractf32x8_ps(0xFF, dw, 0))));
    a1 = _mm512_add_pd(from,
                       _mm512_mul_pd(reach, _mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_extractf32x8_ps(0xFF, dw, 1))));
  }
  const __m256 v0 = _mm512_maskz_cvtpd_ps(0xFF, _mm512_add_pd(_mm512_mul_pd(a0, e0), w.TinyD));
  const __m256 v1 = _mm512_maskz_cvtpd_ps(0xFF, _mm512_add_pd(_mm512_mul_pd(a1, e1), w.TinyD));
  const __m512 t =
      _mm512_mul_ps(_mm512_set1_ps(r.Scale), _mm512_insertf32x8(_mm512_insertf32x8(_mm512_setzero_ps(), v0, 0), v1, 1));
  const __m512 rounded = _mm512_sub_ps(_mm512_add_ps(_mm512_sub_ps(t, w.Half), w.Magic), w.Magic);
  const __m512i whole = _mm512_maskz_cvttps_epi32(0xFFFF, rounded);
  return {whole, _mm512_sub_ps(_mm512_add_ps(t, w.Tiny), _mm512_maskz_cvtepi32_ps(0xFFFF, whole))};
}

// Sixteen frames of run r from frame i on read where p says, added to the
// sums l and rr of those frames.
__attribute__((target("arch=x86-64-v4"), always_inline)) inline void WideTap(const tRun& r, const tWideConstants& w,
                                                                             int32_t i, const tWidePlace& p, __m512& l,
                                                                             __m512& rr) noexcept {
  const __m512i base = _mm512_set1_epi32(static_cast<int32_t>(r.ReadBase - static_cast<uint32_t>(i)));
  const __m512i k0 = _mm512_and_si512(_mm512_add_epi32(_mm512_sub_epi32(base, w.Lane), p.Whole),
                                      _mm512_set1_epi32(static_cast<int32_t>(r.Mask)));
  const __m512 fraction = p.Fraction;
  __m512 s0, s1, f;
  if (ReadNearWindow16(r.Source, k0, r.Mask, s0, s1)) {
    f = _mm512_add_ps(s0, _mm512_mul_ps(fraction, _mm512_sub_ps(s1, s0)));
  } else {
    alignas(64) int32_t at[16];
    alignas(64) float fractions[16], each[16];
    _mm512_store_si512(at, k0);
    _mm512_store_ps(fractions, fraction);
    tFetchPlain{}(r.Source, r.Mask, at, fractions, each, 16);
    f = _mm512_load_ps(each);
  }
  const __m512 gainLeft = _mm512_set1_ps(r.GainLeft), gainRight = _mm512_set1_ps(r.GainRight);
  if (r.Dynamics) {
    const __m512i pos = _mm512_add_epi32(_mm512_set1_epi32(r.D0 + r.Ddir * (i + 1)), r.Ddir > 0 ? w.Lane : w.LaneBack);
    const __m512 e =
        _mm512_add_ps(_mm512_set1_ps(1.0f - r.DynDown),
                      _mm512_mul_ps(_mm512_div_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, pos), _mm512_set1_ps(r.DynLen)),
                                    _mm512_set1_ps(r.DynSpan)));
    const __m512 fe = _mm512_add_ps(f, w.Tiny);
    l = _mm512_add_ps(l, _mm512_mul_ps(_mm512_mul_ps(fe, gainLeft), e));
    rr = _mm512_add_ps(rr, _mm512_mul_ps(_mm512_mul_ps(fe, gainRight), e));
  } else {
    l = _mm512_add_ps(_mm512_add_ps(l, w.Tiny), _mm512_mul_ps(f, gainLeft));
    rr = _mm512_add_ps(_mm512_add_ps(rr, w.Tiny), _mm512_mul_ps(f, gainRight));
  }
}

// Sixteen frames of run r from frame i on (shape index k for the first),
// added to the sums l and rr of those frames, and with a twin the same
// frames of it, read at the same offsets, to twinL and twinR; keep: the
// frames of the run.
template <bool Twin>
__attribute__((target("arch=x86-64-v4"), always_inline)) inline void WideGroup(const tRun& r, const tRun* twin,
                                                                               const tWideConstants& w, int32_t i,
                                                                               int32_t k, __mmask16 keep, __m512& l,
                                                                               __m512& rr, __m512& twinL,
                                                                               __m512& twinR) noexcept {
  const tWidePlace p = WidePlace(r, w, i, k, keep);
  WideTap(r, w, i, p, l, rr);
  if constexpr (Twin) WideTap(*twin, w, i, p, twinL, twinR);
}

template <typename Runs, typename Twins>
__attribute__((target("arch=x86-64-v4"))) void RenderRunsAvx512(const Runs& runs, const Twins& twins,
                                                                int32_t count) noexcept {
  constexpr bool kTwin = kHasTwins<Twins>;
  const tWideConstants w = WideConstants();
  for (int32_t c = 0; c < count; ++c) {
    const tRun& r = runs[c];
    const tRun* twin = TwinOf(twins, c);
    int32_t k = r.P0 + r.Dir;  // the shape index of the group's first frame
    for (int32_t i = 0; i < r.Frames; i += 16, k += 16 * r.Dir) {
      const int32_t n = std::min(16, r.Frames - i);
      const __mmask16 keep = static_cast<__mmask16>((1u << n) - 1u);
      __m512 l = _mm512_maskz_loadu_ps(keep, r.Left + i), rr = _mm512_maskz_loadu_ps(keep, r.Right + i);
      __m512 tl = _mm512_setzero_ps(), tr = tl;
      if constexpr (kTwin) {
        tl = _mm512_maskz_loadu_ps(keep, twin->Left + i);
        tr = _mm512_maskz_loadu_ps(keep, twin->Right + i);
      }
      WideGroup<kTwin>(r, twin, w, i, k, keep, l, rr, tl, tr);
      _mm512_mask_storeu_ps(r.Left + i, keep, l);
      _mm512_mask_storeu_ps(r.Right + i, keep, rr);
      if constexpr (kTwin) {
        _mm512_mask_storeu_ps(twin->Left + i, keep, tl);
        _mm512_mask_storeu_ps(twin->Right + i, keep, tr);
      }
    }
  }
}

// Runs of one stretch of at most 64 frames, all adding into the same sums:
// the sums stay in registers from the first clone to the last (each frame
// still adds the clones in clone order), so no clone waits for the one
// before it to store its sums and load them back. With twins, their sums
// twinLeft and twinRight stay in registers beside.
constexpr int32_t kWideStretch = 64;

template <int32_t Groups, typename Runs, typename Twins>
__attribute__((target("arch=x86-64-v4"), always_inline)) inline void WideStretch(const Runs& runs, const Twins& twins,
                                                                                 int32_t count, int32_t frames,
                                                                                 float* left, float* right,
                                                                                 float* twinLeft,
                                                                                 float* twinRight) noexcept {
  constexpr bool kTwin = kHasTwins<Twins>;
  const tWideConstants w = WideConstants();
  __mmask16 keep[Groups];
  __m512 l[Groups], rr[Groups], tl[Groups], tr[Groups];
  for (int32_t g = 0; g < Groups; ++g) {
    const int32_t n = std::clamp(frames - 16 * g, 0, 16);
    keep[g] = static_cast<__mmask16>((1u << n) - 1u);
    l[g] = _mm512_maskz_loadu_ps(keep[g], left + 16 * g);
    rr[g] = _mm512_maskz_loadu_ps(keep[g], right + 16 * g);
    if constexpr (kTwin) {
      tl[g] = _mm512_maskz_loadu_ps(keep[g], twinLeft + 16 * g);
      tr[g] = _mm512_maskz_loadu_ps(keep[g], twinRight + 16 * g);
    } else {
      tl[g] = tr[g] = _mm512_setzero_ps();
    }
  }
  for (int32_t c = 0; c < count; ++c) {
    const tRun& r = runs[c];
    const tRun* twin = TwinOf(twins, c);
    for (int32_t g = 0; g < Groups; ++g)
      WideGroup<kTwin>(r, twin, w, 16 * g, r.P0 + (16 * g + 1) * r.Dir, keep[g], l[g], rr[g], tl[g], tr[g]);
  }
  for (int32_t g = 0; g < Groups; ++g) {
    _mm512_mask_storeu_ps(left + 16 * g, keep[g], l[g]);
    _mm512_mask_storeu_ps(right + 16 * g, keep[g], rr[g]);
    if constexpr (kTwin) {
      _mm512_mask_storeu_ps(twinLeft + 16 * g, keep[g], tl[g]);
      _mm512_mask_storeu_ps(twinRight + 16 * g, keep[g], tr[g]);
    }
  }
}

template <typename Runs, typename Twins>
__attribute__((target("arch=x86-64-v4"))) void RenderStretchAvx512(const Runs& runs, const Twins& twins, int32_t count,
                                                                   int32_t frames, float* left, float* right,
                                                                   float* twinLeft, float* twinRight) noexcept {
  switch ((frames + 15) / 16) {
    case 1: WideStretch<1>(runs, twins, count, frames, left, right, twinLeft, twinRight); break;
    case 2: WideStretch<2>(runs, twins, count, frames, left, right, twinLeft, twinRight); break;
    case 3: WideStretch<3>(runs, twins, count, frames, left, right, twinLeft, twinRight); break;
    default: WideStretch<4>(runs, twins, count, frames, left, right, twinLeft, twinRight); break;
  }
}
#endif

// The plain kernel over runs 0..count-1 (and their twins), apart from the
// dispatch below: its stages' scratch would otherwise make every stretch's
// call set up a large frame, whichever kernel runs.
template <typename Runs, typename Twins>
[[gnu::noinline]] void RenderRunsPlain(const Runs& runs, const Twins& twins, int32_t count) noexcept {
  for (int32_t c = 0; c < count; ++c) RenderRunBody<kHasTwins<Twins>>(runs[c], TwinOf(twins, c), tFetchPlain{});
}

// Runs 0..count-1 of one stretch of frames frames (runs[c] gives run c), all
// adding into left and right, in clone order, through the kernel the
// processor has; with twins (an array: twins[c] beside runs[c], see
// RenderRunBody) the twins add into twinLeft and twinRight the same way.
// (Without the processor-specific builds each run carries its sums.)
template <typename Runs, typename Twins = tNoTwins>
void RenderRuns(const Runs& runs, int32_t count, int32_t frames, float* left, float* right, const Twins& twins = {},
                float* twinLeft = nullptr, float* twinRight = nullptr) noexcept {
#if defined(TW_SIMD_DISPATCH)
  if (simd::Avx512()) {
    if (frames <= kWideStretch) RenderStretchAvx512(runs, twins, count, frames, left, right, twinLeft, twinRight);
    else RenderRunsAvx512(runs, twins, count);
    return;
  }
  if (simd::Avx2()) {
    if (frames <= kNarrowStretch) RenderStretchAvx2(runs, twins, count, frames, left, right, twinLeft, twinRight);
    else RenderRunsAvx2(runs, twins, count);
    return;
  }
#endif
  (void)left;
  (void)right;
  (void)frames;
  (void)twinLeft;
  (void)twinRight;
  RenderRunsPlain(runs, twins, count);
}

// The kernel's run of clone c over frames frames from its position now:
// its table (amplitude, scale, depth weights if they glide), its reads from
// readBase (the newest sample of the run's first frame) on, its dynamics and
// gains, adding into left and right.
tRun RunOf(const tSingleClone& c, const tVibShape* table, double amplitude, float scale, const float* depthWeight,
           uint32_t readBase, uint32_t mask, bool dynamicsActive, float* left, float* right, int32_t frames) noexcept {
  tRun r;
  r.Table = table;
  r.Amplitude = amplitude;
  r.DepthWeight = depthWeight;
  r.DepthFrom = c.DepthFrom;
  r.Scale = scale;
  r.P0 = c.VibPos;
  r.Dir = c.VibDir;
  r.Source = c.Source;
  r.ReadBase = readBase + static_cast<uint32_t>(c.TimingDelay);
  r.Mask = mask;
  r.Dynamics = dynamicsActive;
  r.D0 = c.DynPos;
  r.Ddir = c.DynDir;
  r.DynLen = static_cast<float>(c.DynLen);
  r.DynDown = c.DynDown;
  r.DynSpan = c.DynSpan;
  r.GainLeft = c.GainLeft;
  r.GainRight = c.GainRight;
  r.Left = left;
  r.Right = right;
  r.Frames = frames;
  return r;
}

// Clones From.. of a bank's plan (tCloneBank::tQuietPlan) as the kernel's
// runs over one stretch: run c is what RunOf would make of clone From + c,
// put together from the plan's arrays as the kernel reads each value.
template <typename Plan>
struct tPlanRuns {
  const Plan& P;
  int32_t From;
  uint32_t ReadBase;  // the newest sample of the stretch's first frame
  const float* DepthWeight;
  float* Left;
  float* Right;
  int32_t Frames;
  [[gnu::always_inline]] tRun operator[](int32_t c) const noexcept {
    const size_t j = static_cast<size_t>(From + c);
    tRun r;
    r.Table = P.Table[j];
    r.Amplitude = P.Amplitude[j];
    r.DepthWeight = P.DepthGlides[j] ? DepthWeight : nullptr;
    r.DepthFrom = P.DepthFrom[j];
    r.Scale = P.Scale[j];
    r.P0 = P.P0[j];
    r.Dir = P.Dir[j];
    r.Source = P.Source[j];
    r.ReadBase = ReadBase + P.Delay[j];
    r.Mask = P.Mask;
    r.Dynamics = P.Dynamics;
    r.D0 = P.D0[j];
    r.Ddir = P.Ddir[j];
    r.DynLen = P.DynLen[j];
    r.DynDown = P.DynDown[j];
    r.DynSpan = P.DynSpan[j];
    r.GainLeft = P.GainLeft[j];
    r.GainRight = P.GainRight[j];
    r.Left = Left;
    r.Right = Right;
    r.Frames = Frames;
    return r;
  }
};

// Frames a swing can move before it turns: the step count whose index stays
// strictly between 0 and the turning index.
int32_t StraightFrames(int32_t pos, int32_t dir, int32_t turn) noexcept {
  if (dir > 0) return std::max(0, turn - pos - 1);
  return pos - 1 < turn ? std::max(0, pos - 1) : 0;
}

// Every clone of a stretch in which none of them turns a swing (so none
// draws from the random sequence) and the kernel serves each one whole:
// each clone's run is set up in one pass, then the kernel runs them all in
// clone order. False, with nothing rendered or moved, when any clone turns or
// needs a frame of its own within the stretch. With ownTables every clone
// reads its own table, as the fading voices do (each holds the one it
// borrowed), else a random clone reads its owner's.
bool RenderQuiet(std::array<tSingleClone, kCloneCount>& voices, int32_t count, int32_t frames, int32_t writeStart,
                 uint32_t mask, bool dynamicsActive, const float* depthWeight, float* left, float* right,
                 bool ownTables) noexcept {
  std::array<tRun, kCloneCount> runs;
  const uint32_t readBase = static_cast<uint32_t>(writeStart) - 1u;
  for (int32_t j = 0; j < count; ++j) {
    const tSingleClone& c = voices[static_cast<size_t>(j)];
    if (StraightFrames(c.VibPos, c.VibDir, c.TurnPos) < frames) return false;
    if (dynamicsActive && (c.DynLen == 0 || StraightFrames(c.DynPos, c.DynDir, c.DynLen) < frames)) return false;
    const tVibTableView& view =
        (c.VibratoRandom && !ownTables ? voices[static_cast<size_t>(c.TableOwner & kCloneMask)] : c).Table;
    // The first and the last index the run reads (a straight run moves one
    // way, so every index in between lies within the table too).
    const int32_t first = c.VibPos + c.VibDir, last = c.VibPos + c.VibDir * frames;
    if (view.Shape == nullptr || c.Source == nullptr || first < 0 || first > view.Half || last < 0 || last > view.Half)
      return false;
    const float scale = c.VibratoRandom ? c.RandomScale : 1.0f;
    const bool depthGlides = c.DepthGliding && depthWeight != nullptr;
    if (!(std::fabs(view.Amplitude * static_cast<double>(scale)) < kKernelAmplitudeLimit) ||
        (depthGlides && !(std::fabs(c.DepthFrom * scale) < kKernelAmplitudeLimit)))
      return false;
    runs[static_cast<size_t>(j)] = RunOf(c, view.Shape, view.Amplitude, scale, depthGlides ? depthWeight : nullptr,
                                         readBase, mask, dynamicsActive, left, right, frames);
  }
  RenderRuns(runs.data(), count, frames, left, right);
  for (int32_t j = 0; j < count; ++j) {
    tSingleClone& c = voices[static_cast<size_t>(j)];
    c.VibPos += c.VibDir * frames;
    if (dynamicsActive) c.DynPos += c.DynDir * frames;
  }
  return true;
}

// Live voice j and the one fading out beside it over a stretch of frames,
// as the kernel's run and its twin (RenderRunBody): where the two read at
// the same place of the same table (a change of their delays, rings,
// dynamics or gains only: the swings go on as they were), neither turns and
// the kernel serves both whole. False where they do not.
bool PairRuns(const std::array<tSingleClone, kCloneCount>& live, const std::array<tSingleClone, kCloneCount>& fading,
              int32_t j, int32_t frames, int32_t writeStart, uint32_t mask, bool liveDynamics, bool fadingDynamics,
              float* left, float* right, float* fadingLeft, float* fadingRight, tRun& run, tRun& twin) noexcept {
  auto straight = [frames](const tSingleClone& c, bool dynamics) {
    return StraightFrames(c.VibPos, c.VibDir, c.TurnPos) >= frames && c.Source != nullptr &&
           (!dynamics || (c.DynLen != 0 && StraightFrames(c.DynPos, c.DynDir, c.DynLen) >= frames));
  };
  const tSingleClone& c = live[static_cast<size_t>(j)];
  const tSingleClone& d = fading[static_cast<size_t>(j)];
  if (c.VibPos != d.VibPos || c.VibDir != d.VibDir || !straight(c, liveDynamics) || !straight(d, fadingDynamics))
    return false;
  // The live voice reads its owner's table in random vibrato; the fading
  // one holds the one it had borrowed.
  const tVibTableView& view = (c.VibratoRandom ? live[static_cast<size_t>(c.TableOwner & kCloneMask)] : c).Table;
  const float scale = c.VibratoRandom ? c.RandomScale : 1.0f;
  if (view.Shape != d.Table.Shape || view.Amplitude != d.Table.Amplitude || view.Half != d.Table.Half ||
      !(scale == (d.VibratoRandom ? d.RandomScale : 1.0f)))
    return false;
  const int32_t first = c.VibPos + c.VibDir, last = c.VibPos + c.VibDir * frames;
  if (view.Shape == nullptr || first < 0 || first > view.Half || last < 0 || last > view.Half ||
      !(std::fabs(view.Amplitude * static_cast<double>(scale)) < kKernelAmplitudeLimit))
    return false;
  const uint32_t readBase = static_cast<uint32_t>(writeStart) - 1u;
  run = RunOf(c, view.Shape, view.Amplitude, scale, nullptr, readBase, mask, liveDynamics, left, right, frames);
  twin = RunOf(d, view.Shape, view.Amplitude, scale, nullptr, readBase, mask, fadingDynamics, fadingLeft, fadingRight,
               frames);
  return true;
}

// A paired run's voices after it.
void AdvancePair(tSingleClone& live, tSingleClone& fading, int32_t frames, bool liveDynamics,
                 bool fadingDynamics) noexcept {
  live.VibPos += live.VibDir * frames;
  fading.VibPos += fading.VibDir * frames;
  if (liveDynamics) live.DynPos += live.DynDir * frames;
  if (fadingDynamics) fading.DynPos += fading.DynDir * frames;
}

// The clone's ring read at vibrato offset t beyond its timing delay,
// interpolated between two samples. Offsets may be anything a nonsense
// setting produces: the index sums wrap in unsigned arithmetic, where
// overflow is defined, and the mask keeps them in the ring.
float ReadRing(const tSingleClone& c, float t, int32_t writePos, int32_t ringMask) noexcept {
  const int32_t i = RoundToInt(static_cast<double>(t) - 0.5);
  const uint32_t mask = static_cast<uint32_t>(ringMask);
  const uint32_t k0 =
      (static_cast<uint32_t>(writePos) + static_cast<uint32_t>(c.TimingDelay) + static_cast<uint32_t>(i)) & mask;
  const uint32_t k1 = (k0 + 1) & mask;
  const float fraction = (t + kTiny) - static_cast<float>(i);
  return c.Source ? c.Source[k0] + fraction * (c.Source[k1] - c.Source[k0]) : 0.0f;
}

// The dynamics factor at the clone's position in its swing.
float DynamicsFactor(const tSingleClone& c) noexcept {
  const float ratio = c.DynLen != 0 ? static_cast<float>(c.DynPos) / static_cast<float>(c.DynLen) : 0.0f;
  return (1.0f - c.DynDown) + ratio * c.DynSpan;
}

}  // namespace

float tSingleClone::Offset(const tVibTableView& table, int32_t pos, float scale) const noexcept {
  if (!DepthGliding || table.Shape == nullptr || pos < 0 || pos > table.Half) return scale * table.Entry(pos);
  const double amplitude = DepthFrom + (static_cast<double>(table.Amplitude) - DepthFrom) * DepthShare;
  return scale * static_cast<float>(amplitude * table.Shape->At(pos) + 1e-23);
}

double tSingleClone::Reach() const noexcept {
  const double own = Table.MaxMagnitude();
  return DepthGliding ? std::max(own, std::fabs(DepthFrom) + 1.0) : own;
}

void tSingleClone::Apply(const tCloneSettings& s, const float* source, int32_t self) noexcept {
  Source = source;
  TimingDelay = s.TimingDelay;
  GainLeft = s.GainLeft;
  GainRight = s.GainRight;
  VibratoRandom = s.VibratoRandom;
  DynamicsRandom = s.DynamicsRandom;
  VibTableEnd = s.VibTableEnd;
  DynBaseLen = s.DynBaseLen;
  Table = s.View();
  if (s.RestartSerial != AppliedRestart) {
    AppliedRestart = s.RestartSerial;
    VibDir = s.VibDir;
    VibPos = s.VibPos;
    TurnPos = s.TurnPos;
    TableOwner = self;
  }
  if (s.DynRestartSerial != AppliedDynRestart) {
    AppliedDynRestart = s.DynRestartSerial;
    DynUp = s.DynUp;
    DynDown = s.DynDown;
    DynSpan = s.DynSpan;
    DynLen = s.DynLen;
    DynPos = s.DynPos;
    DynDir = s.DynDir;
  }
}

void tCloneBank::KeepPhases() noexcept {
  DropPlan();
  for (int32_t j = 0; j < kCloneCount; ++j) {
    tSingleClone& c = Voices[j];
    const int32_t end = (c.VibratoRandom ? Voices[c.TableOwner & kCloneMask] : c).VibTableEnd;
    if (c.TurnPos == end) continue;
    c.VibPos = ContinuedVibPos(c.VibPos, c.TurnPos, end);
    c.TurnPos = end;
  }
}

double tCloneBank::ReadAmplitude(int32_t j) const noexcept {
  const tSingleClone& c = Voices[j & kCloneMask];
  const double own = (c.VibratoRandom ? Voices[c.TableOwner & kCloneMask] : c).Table.Amplitude;
  if (!c.DepthGliding) return own;
  return c.DepthFrom + (own - c.DepthFrom) * depthShare_;
}

void tCloneBank::GlideDepths(const std::array<double, kCloneCount>& before, int32_t frames) noexcept {
  DropPlan();
  bool any = false;
  for (int32_t j = 0; j < kCloneCount; ++j) {
    tSingleClone& c = Voices[j];
    c.DepthGliding = false;
    const double target = ReadAmplitude(j);
    if (frames <= 0 || before[j] == target || !std::isfinite(before[j])) continue;
    c.DepthFrom = before[j];
    c.DepthGliding = any = true;
  }
  depthPos_ = 0;
  depthTotal_ = any ? frames : 0;
  depthShare_ = 0.0f;
  if (any) {
    constexpr double kPi = 3.14159265358979323846;
    depthStepCos_ = std::cos(kPi / frames);
    depthStepSin_ = std::sin(kPi / frames);
  }
}

// The depth curve for the next frames of the stretch, or none when no depth
// glides.
const float* tCloneBank::DepthWeights(int32_t frames) noexcept {
  if (depthPos_ >= depthTotal_) return nullptr;
  // The raised cosine by rotation: two library calls a stretch, not one a
  // frame.
  RaisedCosine(depthPos_ + 1, depthTotal_, depthStepCos_, depthStepSin_, frames, depthWeight_.data());
  return depthWeight_.data();
}

void tCloneBank::AdvanceDepthGlide(int32_t frames) noexcept {
  if (depthPos_ >= depthTotal_ || frames <= 0) return;
  depthPos_ += frames;
  depthShare_ = depthWeight_[frames - 1];
  if (depthPos_ < depthTotal_) return;
  for (tSingleClone& c : Voices) c.DepthGliding = false;
  DropPlan();
}

void tCloneBank::TurnVibratoAtStart(int32_t j) noexcept {
  tSingleClone& c = Voices[j];
  if (c.VibratoRandom) {
    // At the start of a swing the offset is nil at any depth: a borrowed
    // table is read at its own from here.
    c.DepthGliding = false;
    c.RandomScale = static_cast<float>(DrawFloat(j) + 0.5);  // 0.5 .. kRandomScaleMax
    c.TableOwner = DrawInt(j, kCloneCount);
    c.TurnPos = Voices[c.TableOwner & kCloneMask].VibTableEnd;
  } else {
    c.RandomScale = 1.0f;
    c.TableOwner = j;
    c.TurnPos = c.VibTableEnd;
  }
}

void tCloneBank::TurnDynamicsAtBottom(int32_t j, float depth) noexcept {
  tSingleClone& c = Voices[j];
  float r = 1.0f;
  int32_t len;
  if (c.DynamicsRandom) {
    r = static_cast<float>(DrawFloat(j) + 0.5);
    len = Voices[DrawInt(j, kCloneCount) & kCloneMask].DynBaseLen;
  } else {
    len = c.DynBaseLen;
  }
  c.DynLen = len;
  c.DynUp = depth * ensemble::kDynUpScale * r;
  c.DynDown = std::min(c.DynamicsRandom ? c.DynDown : depth * ensemble::kDynDownScale * r, 1.0f);
  c.DynSpan = c.DynUp + c.DynDown;
}

void tCloneBank::TurnDynamicsAtTop(int32_t j, float depth) noexcept {
  tSingleClone& c = Voices[j];
  if (!c.DynamicsRandom) return;
  const float r = static_cast<float>(DrawFloat(j) + 0.5);
  c.DynDown = std::min(depth * ensemble::kDynDownScale * r, 1.0f);
  c.DynSpan = c.DynUp + c.DynDown;
}

float tCloneBank::Step(int32_t j, int32_t writePos, int32_t ringMask, bool dynamicsActive, float dynamicsDepth,
                       float& e) noexcept {
  tSingleClone& c = Voices[j];
  e = 1.0f;

  int32_t pos = c.VibPos + c.VibDir;
  if (pos <= 0) {
    c.VibDir = -c.VibDir;
    pos = 0;
    TurnVibratoAtStart(j);
  } else if (pos >= c.TurnPos) {
    c.VibDir = -c.VibDir;
    pos = c.TurnPos;
  }
  c.VibPos = pos;
  const tSingleClone& owner = c.VibratoRandom ? Voices[c.TableOwner & kCloneMask] : c;
  const float out = ReadRing(c, c.Offset(owner.Table, pos, c.VibratoRandom ? c.RandomScale : 1.0f), writePos, ringMask);

  if (dynamicsActive) {
    int32_t dpos = c.DynPos + c.DynDir;
    if (dpos <= 0) {
      c.DynDir = -c.DynDir;
      dpos = 0;
      TurnDynamicsAtBottom(j, dynamicsDepth);
    } else if (dpos >= c.DynLen) {
      c.DynDir = -c.DynDir;
      dpos = c.DynLen;
      TurnDynamicsAtTop(j, dynamicsDepth);
    }
    c.DynPos = dpos;
    e = DynamicsFactor(c);
  }
  return out;
}

float StepFadingVoice(tSingleClone& c, int32_t writePos, int32_t ringMask, bool dynamicsActive, float& e) noexcept {
  e = 1.0f;
  int32_t pos = c.VibPos + c.VibDir;
  if (pos <= 0) {
    c.VibDir = -c.VibDir;
    pos = 0;
    c.TurnPos = c.Table.Half - 1;  // the table it reads, whoever's it was
  } else if (pos >= c.TurnPos) {
    c.VibDir = -c.VibDir;
    pos = c.TurnPos;
  }
  c.VibPos = pos;
  const float out = ReadRing(c, c.Offset(c.Table, pos, c.VibratoRandom ? c.RandomScale : 1.0f), writePos, ringMask);
  if (dynamicsActive) {
    int32_t dpos = c.DynPos + c.DynDir;
    if (dpos <= 0 || dpos >= c.DynLen) {
      c.DynDir = -c.DynDir;
      dpos = dpos <= 0 ? 0 : c.DynLen;
    }
    c.DynPos = dpos;
    e = DynamicsFactor(c);
  }
  return out;
}

void tCloneBank::Add(float f, float e, const tSingleClone& c, bool dynamicsActive, float& left,
                     float& right) const noexcept {
  if (dynamicsActive) {
    left += (f + kTiny) * c.GainLeft * e;
    right += (f + kTiny) * c.GainRight * e;
  } else {
    left = (left + kTiny) + f * c.GainLeft;
    right = (right + kTiny) + f * c.GainRight;
  }
}

double tCloneBank::DrawFloat(int32_t j) noexcept {
  if (!drawAhead_) return RandomFloat();
  const int32_t k = aheadNext_[j]++;
  if (k < aheadCount_[j]) return FloatOf(ahead_[j][k]);
  ++AheadMisses;  // never, while the reckoning holds
  return RandomFloat();
}

int32_t tCloneBank::DrawInt(int32_t j, int32_t n) noexcept {
  if (!drawAhead_) return RandomInt(n);
  const int32_t k = aheadNext_[j]++;
  if (k < aheadCount_[j]) return IntOf(ahead_[j][k], n);
  ++AheadMisses;
  return RandomInt(n);
}

// Takes every draw clones 0..count-1 will make over the next frames from the
// process-wide sequence in the order the frame-by-frame path makes them
// (frame by frame; within a frame in clone order, and in a clone's step its
// vibrato's turn before its dynamics'), and keeps each clone's for its own
// turns, so that the clones can run the whole stretch one after another
// without cutting it at every draw. Where a turn comes is worked out from
// the swings' positions; only the lengths a draw picks (a borrowed table's,
// a dynamics swing's) are needed to find the next. Declines (drawing
// nothing) where a swing's state is outside what that reckoning covers, or
// a clone could draw more than it keeps.
bool tCloneBank::DrawAhead(int32_t count, int32_t frames, bool dynamicsActive) noexcept {
  struct tNext {
    int32_t Vib = INT_MAX, Dyn = INT_MAX;  // frame of the next drawing turn
    bool DynAtTop = false;
    int32_t DynLen = 0;  // the dynamics swing's length by then (a bottom turn draws a new one)
  };
  std::array<tNext, kCloneCount> next;
  int32_t shortestTurn = INT_MAX, shortestDyn = INT_MAX;
  for (const tSingleClone& c : Voices) {
    shortestTurn = std::min(shortestTurn, c.VibTableEnd);
    shortestDyn = std::min(shortestDyn, c.DynBaseLen);
  }
  bool any = false;
  for (int32_t j = 0; j < count; ++j) {
    const tSingleClone& c = Voices[j];
    tNext& n = next[j];
    if (c.VibratoRandom) {
      if (c.TurnPos < 1 || c.VibPos < 0 || c.VibPos > c.TurnPos || (c.VibDir != 1 && c.VibDir != -1) ||
          shortestTurn < 1)
        return false;
      // Down to the start turn; or up to the end turn and back down.
      n.Vib = c.VibDir < 0 ? std::max(c.VibPos, 1) - 1 : std::max(1, c.TurnPos - c.VibPos) + c.TurnPos - 1;
      // A draw every two turns' lengths at the least.
      if (frames / (2 * shortestTurn) + 1 > 4) return false;
    }
    if (dynamicsActive && c.DynamicsRandom) {
      if (c.DynLen < 1 || c.DynPos < 0 || c.DynPos > c.DynLen || (c.DynDir != 1 && c.DynDir != -1) || shortestDyn < 1)
        return false;
      n.DynAtTop = c.DynDir > 0;
      n.DynLen = c.DynLen;
      n.Dyn = c.DynDir > 0 ? std::max(1, c.DynLen - c.DynPos) - 1 : std::max(c.DynPos, 1) - 1;
      if (frames / std::min(c.DynLen, shortestDyn) + 1 > 4) return false;
    }
    any = any || n.Vib < frames || n.Dyn < frames;
  }
  if (!any) return false;  // nothing draws: the plain stretch
  aheadNext_.fill(0);
  aheadCount_.fill(0);
  auto take = [&](int32_t j) {
    const uint32_t s = RandomDraw();
    ahead_[j][aheadCount_[j]++] = s;
    return s;
  };
  for (;;) {
    // The earliest drawing turn; on one frame the lowest clone, vibrato first.
    int32_t frame = frames, who = -1;
    bool vib = false;
    for (int32_t j = 0; j < count; ++j) {
      if (next[j].Vib < frame) frame = next[j].Vib, who = j, vib = true;
      if (next[j].Dyn < frame) frame = next[j].Dyn, who = j, vib = false;
    }
    if (who < 0) break;
    tNext& n = next[who];
    if (vib) {
      take(who);                                                         // the random scale
      const int32_t owner = IntOf(take(who), kCloneCount) & kCloneMask;  // whose table
      const int32_t turn = Voices[owner].VibTableEnd;
      n.Vib = frame + 2 * turn;  // up to the end turn and back
    } else if (n.DynAtTop) {
      take(who);  // the new downward depth
      n.DynAtTop = false;
      n.Dyn = frame + n.DynLen;
    } else {
      take(who);                                                                          // the depth factor
      const int32_t len = Voices[IntOf(take(who), kCloneCount) & kCloneMask].DynBaseLen;  // whose length
      n.DynAtTop = true;
      n.DynLen = len;
      n.Dyn = frame + len;
    }
  }
  return true;
}

// Frames until clone j may next draw from the random sequence, counting the
// frame of the draw (never later than the real one; earlier only costs a cut).
int32_t tCloneBank::FramesToDraw(int32_t j, bool dynamicsActive) const noexcept {
  const tSingleClone& c = Voices[j];
  int32_t frames = INT_MAX;
  if (c.VibratoRandom) {
    // The start turn: straight down, or up to the end turn and back down.
    if (c.VibDir < 0) {
      frames = c.VibPos - 1 < c.TurnPos ? std::max(c.VibPos, 1) : 1;
    } else {
      const int64_t up = std::max(1, c.TurnPos - c.VibPos);
      frames = static_cast<int32_t>(std::min<int64_t>(INT_MAX, up + std::max(c.TurnPos, 1)));
    }
  }
  if (dynamicsActive && c.DynamicsRandom) {
    // Both turns of the dynamics draw in random mode.
    const int32_t d =
        c.DynDir > 0 ? std::max(1, c.DynLen - c.DynPos) : (c.DynPos - 1 < c.DynLen ? std::max(c.DynPos, 1) : 1);
    frames = std::min(frames, d);
  }
  return frames;
}

namespace {

// A voice over frames [from, to) of a stretch: straight runs through the
// kernel, and every frame where a swing turns or the kernel cannot serve
// (stepOne) one at a time. viewOf gives the table the voice reads now.
template <typename ViewOf, typename StepOne>
void RenderVoice(tSingleClone& c, int32_t from, int32_t to, int32_t writeStart, int32_t ringMask, bool dynamicsActive,
                 float* left, float* right, const float* depthWeight, ViewOf viewOf, StepOne stepOne) noexcept {
  const uint32_t mask = static_cast<uint32_t>(ringMask);
  int32_t n = from;
  while (n < to) {
    int32_t run = std::min(to - n, StraightFrames(c.VibPos, c.VibDir, c.TurnPos));
    if (dynamicsActive) run = std::min(run, StraightFrames(c.DynPos, c.DynDir, c.DynLen));

    const tVibTableView& view = viewOf();
    const float scale = c.VibratoRandom ? c.RandomScale : 1.0f;
    const int32_t first = c.VibPos + c.VibDir;
    const tVibShape* table = nullptr;
    double amplitude = 0;
    if (first >= 0 && first <= view.Half && view.Shape) {
      table = view.Shape;
      amplitude = view.Amplitude;
      run = std::min(run, c.VibDir > 0 ? view.Half - first + 1 : first + 1);
    }
    const bool depthGlides = c.DepthGliding && depthWeight != nullptr;
    if (table == nullptr || !(std::fabs(amplitude * scale) < kKernelAmplitudeLimit) ||
        (depthGlides && !(std::fabs(c.DepthFrom * scale) < kKernelAmplitudeLimit)) || c.Source == nullptr ||
        (dynamicsActive && c.DynLen == 0))
      run = 0;

    if (run <= 0) {
      if (depthWeight != nullptr) c.DepthShare = depthWeight[n];
      stepOne(static_cast<int32_t>((static_cast<uint32_t>(writeStart) - 1u - static_cast<uint32_t>(n)) & mask), left[n],
              right[n]);
      ++n;
      continue;
    }

    const tRun r = RunOf(c, table, amplitude, scale, depthGlides ? depthWeight + n : nullptr,
                         static_cast<uint32_t>(writeStart) - 1u - static_cast<uint32_t>(n), mask, dynamicsActive,
                         left + n, right + n, run);
    RenderRuns(&r, 1, run, left + n, right + n);
    c.VibPos += c.VibDir * run;
    if (dynamicsActive) c.DynPos += c.DynDir * run;
    n += run;
  }
}

}  // namespace

void tCloneBank::RenderClone(int32_t j, int32_t from, int32_t to, int32_t writeStart, int32_t ringMask,
                             bool dynamicsActive, float dynamicsDepth, float* left, float* right) noexcept {
  tSingleClone& c = Voices[j];
  RenderVoice(
      c, from, to, writeStart, ringMask, dynamicsActive, left, right, stretchDepth_,
      [&]() -> const tVibTableView& { return (c.VibratoRandom ? Voices[c.TableOwner & kCloneMask] : c).Table; },
      [&](int32_t writePos, float& l, float& r) {
        float e;
        const float f = Step(j, writePos, ringMask, dynamicsActive, dynamicsDepth, e);
        Add(f, e, c, dynamicsActive, l, r);
      });
}

void tCloneBank::RenderFading(tSingleClone& c, int32_t frames, int32_t writeStart, int32_t ringMask,
                              bool dynamicsActive, float* left, float* right) const noexcept {
  RenderVoice(
      c, 0, frames, writeStart, ringMask, dynamicsActive, left, right, nullptr,
      [&]() -> const tVibTableView& { return c.Table; },
      [&](int32_t writePos, float& l, float& r) {
        float e;
        const float f = StepFadingVoice(c, writePos, ringMask, dynamicsActive, e);
        Add(f, e, c, dynamicsActive, l, r);
      });
}

void tCloneBank::RenderFadingSet(std::array<tSingleClone, kCloneCount>& voices, int32_t count, int32_t frames,
                                 int32_t writeStart, int32_t ringMask, bool dynamicsActive, float* left,
                                 float* right) const noexcept {
  count = std::clamp(count, 0, kCloneCount);
  // A stretch in which no fading voice turns runs them all at once, as the
  // live ones are (no turn, so no difference in how they turn).
  if (RenderQuiet(voices, count, frames, writeStart, static_cast<uint32_t>(ringMask), dynamicsActive, nullptr, left,
                  right, true))
    return;
  for (int32_t j = 0; j < count; ++j)
    RenderFading(voices[static_cast<size_t>(j)], frames, writeStart, ringMask, dynamicsActive, left, right);
}

bool tCloneBank::RenderPaired(std::array<tSingleClone, kCloneCount>& fading, int32_t count, int32_t frames,
                              int32_t writeStart, int32_t ringMask, bool dynamicsActive, float dynamicsDepth,
                              bool fadingDynamics, float* left, float* right, float* fadingLeft,
                              float* fadingRight) noexcept {
  // A depth glide reads the live voices at amplitudes of their own.
  if (!PairFading || depthPos_ < depthTotal_) return false;
  count = std::clamp(count, 0, kCloneCount);
  const uint32_t mask = static_cast<uint32_t>(ringMask);
  std::array<tRun, kCloneCount> runs, twins;
  std::array<bool, kCloneCount> pairs{};
  bool any = false, all = true;
  for (int32_t j = 0; j < count; ++j) {
    const bool pair = PairRuns(Voices, fading, j, frames, writeStart, mask, dynamicsActive, fadingDynamics, left, right,
                               fadingLeft, fadingRight, runs[static_cast<size_t>(j)], twins[static_cast<size_t>(j)]);
    pairs[static_cast<size_t>(j)] = pair;
    any = any || pair;
    all = all && pair;
  }
  if (!any) return false;
  // Where some voice turns, or goes on elsewhere than its fading one, the
  // pairs run as pairs and each other voice on its own, in clone order in
  // either set's sums (each set adds into its own). The live voices' draws
  // are taken as Render takes them; a stretch that Render would cut at a
  // draw runs the two sets one after the other. (No pair turns, so a
  // stretch of pairs alone draws nothing.)
  bool ahead = false;
  if (!all) {
    int32_t draw = frames;
    for (int32_t j = 0; j < count; ++j) {
      const int32_t d = FramesToDraw(j, dynamicsActive);
      if (d != INT_MAX) draw = std::min(draw, d - 1);
    }
    ahead = draw < frames;
    if (ahead && !DrawAhead(count, frames, dynamicsActive)) return false;
  }
  DropPlan();  // the voices move here as the plan does not know
  stretchDepth_ = nullptr;
  drawAhead_ = ahead;
  for (int32_t j = 0; j < count;) {
    if (!pairs[static_cast<size_t>(j)]) {
      RenderClone(j, 0, frames, writeStart, ringMask, dynamicsActive, dynamicsDepth, left, right);
      RenderFading(fading[static_cast<size_t>(j)], frames, writeStart, ringMask, fadingDynamics, fadingLeft,
                   fadingRight);
      ++j;
      continue;
    }
    // The pairs up to the next voice of its own, at once.
    int32_t end = j;
    while (end < count && pairs[static_cast<size_t>(end)]) ++end;
    RenderRuns(&runs[static_cast<size_t>(j)], end - j, frames, left, right, &twins[static_cast<size_t>(j)], fadingLeft,
               fadingRight);
    for (; j < end; ++j)
      AdvancePair(Voices[static_cast<size_t>(j)], fading[static_cast<size_t>(j)], frames, dynamicsActive,
                  fadingDynamics);
  }
  drawAhead_ = false;
  if (ahead) {
    ++AheadStretches;
    for (int32_t j = 0; j < count; ++j) AheadMisses += aheadNext_[j] < aheadCount_[j];
  }
  ++PairedStretches;
  return true;
}

void tCloneBank::Render(int32_t count, int32_t frames, int32_t writeStart, int32_t ringMask, bool dynamicsActive,
                        float dynamicsDepth, float* left, float* right) noexcept {
  // The plan serves this stretch only: whatever comes after it may write the
  // voices without telling the bank.
  DropPlan();
  RenderStretch(count, frames, writeStart, static_cast<uint32_t>(ringMask), dynamicsActive, dynamicsDepth, left, right);
  DropPlan();
}

void tCloneBank::RenderSteady(int32_t count, int32_t frames, int32_t writeStart, int32_t ringMask, bool dynamicsActive,
                              float dynamicsDepth, float* left, float* right) noexcept {
  RenderStretch(count, frames, writeStart, static_cast<uint32_t>(ringMask), dynamicsActive, dynamicsDepth, left, right);
}

// Clone j's entries in the plan, from where it stands now: what the kernel
// reads of it, and how many frames it runs straight through the kernel
// (none when it turns next frame or the kernel cannot serve it: a table
// too deep for the kernel's exact rounding, nothing to read, or a swing
// outside its table). The checks are RenderQuiet's, made once.
void tCloneBank::PlanClone(int32_t j) noexcept {
  tQuietPlan& p = plan_;
  const size_t k = static_cast<size_t>(j);
  const tSingleClone& c = Voices[k];
  const tVibTableView& view = (c.VibratoRandom ? Voices[static_cast<size_t>(c.TableOwner & kCloneMask)] : c).Table;
  const float scale = c.VibratoRandom ? c.RandomScale : 1.0f;
  const bool depthGlides = c.DepthGliding && p.DepthWeights;
  int32_t straight = StraightFrames(c.VibPos, c.VibDir, c.TurnPos);
  if (p.Dynamics) straight = c.DynLen == 0 ? 0 : std::min(straight, StraightFrames(c.DynPos, c.DynDir, c.DynLen));
  // The run's indices move one way from first on and must stay within the table.
  const int32_t first = c.VibPos + c.VibDir;
  if (view.Shape == nullptr || c.Source == nullptr || first < 0 || first > view.Half ||
      (c.VibDir != 1 && c.VibDir != -1))
    straight = 0;
  else straight = std::min(straight, c.VibDir > 0 ? view.Half - c.VibPos : c.VibPos);
  if (!(std::fabs(view.Amplitude * static_cast<double>(scale)) < kKernelAmplitudeLimit) ||
      (depthGlides && !(std::fabs(c.DepthFrom * scale) < kKernelAmplitudeLimit)))
    straight = 0;
  p.FramesLeft[k] = std::max(straight, 0);
  p.Table[k] = view.Shape;
  p.Amplitude[k] = view.Amplitude;
  p.DepthGlides[k] = depthGlides;
  p.DepthFrom[k] = c.DepthFrom;
  p.Scale[k] = scale;
  p.P0[k] = c.VibPos;
  p.Dir[k] = c.VibDir;
  p.Source[k] = c.Source;
  p.Delay[k] = static_cast<uint32_t>(c.TimingDelay);
  p.D0[k] = c.DynPos;
  p.Ddir[k] = c.DynDir;
  p.DynLen[k] = static_cast<float>(c.DynLen);
  p.DynDown[k] = c.DynDown;
  p.DynSpan[k] = c.DynSpan;
  p.GainLeft[k] = c.GainLeft;
  p.GainRight[k] = c.GainRight;
}

void tCloneBank::SetUpPlan(int32_t count, uint32_t mask, bool dynamicsActive) noexcept {
  plan_.Valid = true;
  plan_.Count = count;
  plan_.Mask = mask;
  plan_.Dynamics = dynamicsActive;
  plan_.DepthWeights = stretchDepth_ != nullptr;
  int32_t quiet = tCloneBank::kMaxStretch;
  for (int32_t j = 0; j < count; ++j) {
    PlanClone(j);
    quiet = std::min(quiet, plan_.FramesLeft[static_cast<size_t>(j)]);
  }
  plan_.Quiet = quiet;
}

// Clones from..to-1 over the stretch through the kernel, from the plan, and
// on to where the stretch leaves them (in the plan and in the voices).
void tCloneBank::RunPlanned(int32_t from, int32_t to, int32_t frames, int32_t writeStart, float* left,
                            float* right) noexcept {
  tQuietPlan& p = plan_;
  const tPlanRuns<tQuietPlan> runs{p, from, static_cast<uint32_t>(writeStart) - 1u, stretchDepth_, left, right, frames};
  RenderRuns(runs, to - from, frames, left, right);
  for (int32_t j = from; j < to; ++j) {
    const size_t k = static_cast<size_t>(j);
    p.P0[k] += p.Dir[k] * frames;
    p.FramesLeft[k] -= frames;
    Voices[k].VibPos = p.P0[k];
  }
  if (!p.Dynamics) return;
  for (int32_t j = from; j < to; ++j) {
    const size_t k = static_cast<size_t>(j);
    p.D0[k] += p.Ddir[k] * frames;
    Voices[k].DynPos = p.D0[k];
  }
}

// Whether a clone that turns within the next frames (by the plan) may draw
// from the random sequence there; a clone that runs straight draws nothing.
bool tCloneBank::TurningClonesDraw(int32_t frames) const noexcept {
  for (int32_t j = 0; j < plan_.Count; ++j) {
    if (plan_.FramesLeft[static_cast<size_t>(j)] >= frames) continue;
    const int32_t d = FramesToDraw(j, plan_.Dynamics);
    if (d != INT_MAX && d <= frames) return true;
  }
  return false;
}

void tCloneBank::RenderStretch(int32_t count, int32_t frames, int32_t writeStart, uint32_t mask, bool dynamicsActive,
                               float dynamicsDepth, float* left, float* right) noexcept {
  count = std::clamp(count, 0, kCloneCount);
  const int32_t ringMask = static_cast<int32_t>(mask);
  stretchDepth_ = DepthWeights(frames);
  if (!plan_.Valid || plan_.Count != count || plan_.Mask != mask || plan_.Dynamics != dynamicsActive ||
      plan_.DepthWeights != (stretchDepth_ != nullptr))
    SetUpPlan(count, mask, dynamicsActive);
  // Most stretches of small blocks see no turn at all: every clone runs
  // through one call of the kernel.
  if (frames <= plan_.Quiet) {
    RunPlanned(0, count, frames, writeStart, left, right);
    plan_.Quiet -= frames;
    ++QuietStretches;
    AdvanceDepthGlide(frames);
    return;
  }
  // A few clones turn, none of them drawing: those are stepped through
  // their turns on their own, the others run through the kernel from the
  // plan between them, each clone in turn adding into the sums (so every
  // frame adds the clones in clone order); then the turned ones are set
  // up again.
  if (!TurningClonesDraw(frames)) {
    int32_t from = 0;
    for (int32_t j = 0; j < count; ++j) {
      if (plan_.FramesLeft[static_cast<size_t>(j)] >= frames) continue;
      if (from < j) RunPlanned(from, j, frames, writeStart, left, right);
      RenderClone(j, 0, frames, writeStart, ringMask, dynamicsActive, dynamicsDepth, left, right);
      PlanClone(j);
      from = j + 1;
    }
    if (from < count) RunPlanned(from, count, frames, writeStart, left, right);
    plan_.Quiet = tCloneBank::kMaxStretch;
    for (int32_t j = 0; j < count; ++j) plan_.Quiet = std::min(plan_.Quiet, plan_.FramesLeft[static_cast<size_t>(j)]);
    AdvanceDepthGlide(frames);
    return;
  }
  // Draws come in frame order across the clones: the voices go the long way,
  // and the plan is set up again after them.
  DropPlan();
  // The first frame where a clone may draw; a stretch with one ahead is run
  // whole with the draws taken first where they can be, else cut there.
  auto firstDraw = [&](int32_t from) {
    int32_t draw = frames;
    for (int32_t j = 0; j < count; ++j) {
      const int32_t d = FramesToDraw(j, dynamicsActive);
      if (d != INT_MAX) draw = static_cast<int32_t>(std::min<int64_t>(draw, static_cast<int64_t>(from) + d - 1));
    }
    return draw;
  };
  int32_t draw = firstDraw(0);
  if (draw < frames && DrawAhead(count, frames, dynamicsActive)) {
    drawAhead_ = true;
    for (int32_t j = 0; j < count; ++j)
      RenderClone(j, 0, frames, writeStart, ringMask, dynamicsActive, dynamicsDepth, left, right);
    drawAhead_ = false;
    ++AheadStretches;
    for (int32_t j = 0; j < count; ++j) AheadMisses += aheadNext_[j] < aheadCount_[j];
    AdvanceDepthGlide(frames);
    return;
  }
  int32_t n = 0;
  for (;;) {
    for (int32_t j = 0; j < count; ++j)
      RenderClone(j, n, draw, writeStart, ringMask, dynamicsActive, dynamicsDepth, left, right);
    if (draw >= frames) break;
    const int32_t writePos =
        static_cast<int32_t>((static_cast<uint32_t>(writeStart) - 1u - static_cast<uint32_t>(draw)) & mask);
    for (int32_t j = 0; j < count; ++j) {
      float e;
      if (stretchDepth_ != nullptr) Voices[j].DepthShare = stretchDepth_[draw];
      const float f = Step(j, writePos, ringMask, dynamicsActive, dynamicsDepth, e);
      Add(f, e, Voices[j], dynamicsActive, left[draw], right[draw]);
    }
    n = draw + 1;
    if (n >= frames) break;
    draw = firstDraw(n);
  }
  AdvanceDepthGlide(frames);
}

}  // namespace tw
