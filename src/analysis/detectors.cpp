#include "analysis/detectors.h"

#include <cmath>

#include "platform/fpu.h"
#include "platform/simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(TW_SIMD_DISPATCH)
#include <immintrin.h>
#endif

namespace tw {

// ---------------------------------------------------------------------------
// tExtremeDetector

tExtremeDetector::tExtremeDetector(bool relative, float decay) {
  MaskFloatingPointExceptions();
  Relative = relative;
  Decay = decay;
  Reset();
}

void tExtremeDetector::Reset() {
  MaskFloatingPointExceptions();
  Prev = PrevPrev = Polarity = 0.0f;
  LastMax = LastMin = 0.0f;
  MaxThreshold = MinThreshold = 0.0f;
}

// ---------------------------------------------------------------------------
// tExtremeKeeper

tExtremeKeeper::tExtremeKeeper(int32_t sampleRate) {
  MaskFloatingPointExceptions();
  SampleRate = sampleRate;
  SetSampleRate(sampleRate);
}

void tExtremeKeeper::SetSampleRate(int32_t sampleRate) {
  MaskFloatingPointExceptions();
  // The voice range: from 0.9 x 60 Hz = 54 Hz up to 5 x 60 Hz = 300 Hz.
  Configure(sampleRate, 54.0f, 0.5f, 300.0f, 0.5f);
}

void tExtremeKeeper::Configure(int32_t sampleRate, float HighPassFrequency, float HighPassQ,
                               float LowPassFrequency, float LowPassQ) {
  MaskFloatingPointExceptions();
  SampleRate = sampleRate;
  HighPass.SetParams(SampleRate, ftHighPass, HighPassFrequency, HighPassQ, 0.0f);
  LowPass1.SetParams(SampleRate, ftLowPass, LowPassFrequency, LowPassQ, 0.0f);
  LowPass2.SetParams(SampleRate, ftLowPass, LowPassFrequency, LowPassQ, 0.0f);
}

void tExtremeKeeper::Refresh() {
  MaskFloatingPointExceptions();
  SetSampleRate(SampleRate);
}

float tExtremeKeeper::Process(float Input) {
  const float v = static_cast<float>(static_cast<double>(Input) + 1e-18);
  Filtered = LowPass2.Process(LowPass1.Process(HighPass.Process(v)));
  return Detector.Process(Filtered);
}

namespace {

// One keeper's three filters and, optionally, its owner's filter on the same
// input, with their histories in locals for a stretch.
struct tKeeperLane {
  tExtremeKeeper& K;
  tFilter* Also;
  tBiquadStep H, L1, L2, O;
  float Hx1, Hx2, Hy1, Hy2, Ax1, Ax2, Ay1, Ay2, Bx1, Bx2, By1, By2, Ox1 = 0, Ox2 = 0, Oy1 = 0, Oy2 = 0;

  tKeeperLane(tExtremeKeeper& k, tFilter* also)
      : K(k),
        Also(also),
        H(tBiquadStep::Of(k.HighPass)),
        L1(tBiquadStep::Of(k.LowPass1)),
        L2(tBiquadStep::Of(k.LowPass2)),
        O(tBiquadStep::Of(also != nullptr ? *also : k.HighPass)),
        Hx1(k.HighPass.X1), Hx2(k.HighPass.X2), Hy1(k.HighPass.Y1), Hy2(k.HighPass.Y2),
        Ax1(k.LowPass1.X1), Ax2(k.LowPass1.X2), Ay1(k.LowPass1.Y1), Ay2(k.LowPass1.Y2),
        Bx1(k.LowPass2.X1), Bx2(k.LowPass2.X2), By1(k.LowPass2.Y1), By2(k.LowPass2.Y2) {
    if (also != nullptr) Ox1 = also->X1, Ox2 = also->X2, Oy1 = also->Y1, Oy2 = also->Y2;
  }

  template <bool WithAlso>
  [[gnu::always_inline]] float Step(float x, float& alsoOut) {
    if (WithAlso) {
      const float oy = O(x, Ox1, Ox2, Oy1, Oy2);
      Ox2 = Ox1, Ox1 = x, Oy2 = Oy1, Oy1 = oy;
      alsoOut = oy;
    }
    const float v = static_cast<float>(static_cast<double>(x) + 1e-18);
    const float hy = H(v, Hx1, Hx2, Hy1, Hy2);
    Hx2 = Hx1, Hx1 = v, Hy2 = Hy1, Hy1 = hy;
    const float ay = L1(hy, Ax1, Ax2, Ay1, Ay2);
    Ax2 = Ax1, Ax1 = hy, Ay2 = Ay1, Ay1 = ay;
    const float by = L2(ay, Bx1, Bx2, By1, By2);
    Bx2 = Bx1, Bx1 = ay, By2 = By1, By1 = by;
    return K.Detector.Process(by);
  }

  void Store() {
    if (Also != nullptr) Also->X1 = Ox1, Also->X2 = Ox2, Also->Y1 = Oy1, Also->Y2 = Oy2;
    K.HighPass.X1 = Hx1, K.HighPass.X2 = Hx2, K.HighPass.Y1 = Hy1, K.HighPass.Y2 = Hy2;
    K.LowPass1.X1 = Ax1, K.LowPass1.X2 = Ax2, K.LowPass1.Y1 = Ay1, K.LowPass1.Y2 = Ay2;
    K.LowPass2.X1 = Bx1, K.LowPass2.X2 = Bx2, K.LowPass2.Y1 = By1, K.LowPass2.Y2 = By2;
    K.Filtered = By1;
  }
};

// Whether a keeper (and the owner's filter) can run as a lane: every filter a
// recursive type.
bool Laneable(const tExtremeKeeper& k, const tFilter* also) {
  for (const tFilter* f : {&k.HighPass, &k.LowPass1, &k.LowPass2, also != nullptr ? also : &k.HighPass}) {
    if (f->FilterType < ftLowPass || f->FilterType > ftPeaking) return false;
  }
  return true;
}

#if defined(__SSE2__)

// The stretch loops keep some forty vectors of filter state and coefficients
// live; with the 32 vector registers of AVX-512 (where the processor has it)
// none of the recursions' state is spilled. The operations stay the SSE2
// ones, unfused (this source is built without contraction). Each loop is a
// body compiled for the baseline and for that level, picked at run time.

// Two biquads side by side in the lanes of SSE2 doubles, with the operations
// of tBiquadStep lane by lane (no fused multiply-add), so each lane gives the
// bits of its filter's Process. A missing filter is a silent lane.
struct tBiquadPair {
  __m128d B0, B1, B2, A1, A2, X1, X2, Y1, Y2;

  static __m128d Lanes(const tFilter* f0, const tFilter* f1, float tFilter::*field) {
    return _mm_set_pd(f1 != nullptr ? double(f1->*field) : 0.0, f0 != nullptr ? double(f0->*field) : 0.0);
  }
  tBiquadPair(const tFilter* f0, const tFilter* f1)
      : B0(Lanes(f0, f1, &tFilter::B0)),
        B1(Lanes(f0, f1, &tFilter::B1)),
        B2(Lanes(f0, f1, &tFilter::B2)),
        A1(Lanes(f0, f1, &tFilter::A1)),
        A2(Lanes(f0, f1, &tFilter::A2)),
        X1(Lanes(f0, f1, &tFilter::X1)),
        X2(Lanes(f0, f1, &tFilter::X2)),
        Y1(Lanes(f0, f1, &tFilter::Y1)),
        Y2(Lanes(f0, f1, &tFilter::Y2)) {}

  [[gnu::always_inline]] __m128d Step(__m128d x) {
    __m128d t = _mm_mul_pd(B0, x);
    t = _mm_add_pd(t, _mm_mul_pd(B1, X1));
    t = _mm_add_pd(t, _mm_mul_pd(B2, X2));
    t = _mm_sub_pd(t, _mm_mul_pd(A2, Y2));
    t = _mm_sub_pd(t, _mm_set1_pd(1e-20));
    t = _mm_sub_pd(t, _mm_mul_pd(A1, Y1));
    const __m128d y = _mm_cvtps_pd(_mm_cvtpd_ps(t));  // rounded to float32, as Process does
    Y2 = Y1, Y1 = y, X2 = X1, X1 = x;
    return y;
  }

  static float Lane0(__m128d v) { return static_cast<float>(_mm_cvtsd_f64(v)); }
  static float Lane1(__m128d v) { return static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v))); }
  static void Put(tFilter* f, float x1v, float x2v, float y1v, float y2v) {
    if (f != nullptr) f->X1 = x1v, f->X2 = x2v, f->Y1 = y1v, f->Y2 = y2v;
  }
  void Store(tFilter* f0, tFilter* f1) const {
    Put(f0, Lane0(X1), Lane0(X2), Lane0(Y1), Lane0(Y2));
    Put(f1, Lane1(X1), Lane1(X2), Lane1(Y1), Lane1(Y2));
  }
};

// float(double(x) + 1e-18) in both lanes, as the keeper's input step.
[[gnu::always_inline]] inline __m128d KeeperInput(__m128d x) {
  return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(x, _mm_set1_pd(1e-18))));
}

// One keeper: the high-pass and the owner's filter (or a silent lane) take
// the input side by side; the two low-passes share a vector too, the second
// one two samples behind the first. Two, not one: the second low-pass's
// input is the first one's output, and a lag of one sample would put that
// whole step (the input enters a biquad's sums first) on the loop's critical
// path; over two samples it is shorter than each filter's own recursion.
// Needs count >= 3.
[[gnu::always_inline]] inline void KeepStretchBody(tExtremeKeeper& k, tFilter* also, const float* in, float* polarity,
                                                   int32_t count, float* alsoOut) {
  // Samples 0 and 1 up to the first low-pass, as Process would.
  float lp1[2];  // the first low-pass's outputs of the two samples before
  for (int32_t i = 0; i < 2; ++i) {
    if (also != nullptr) alsoOut[i] = also->Process(in[i]);
    const float v = static_cast<float>(static_cast<double>(in[i]) + 1e-18);
    lp1[i] = k.LowPass1.Process(k.HighPass.Process(v));
  }
  tBiquadPair front(&k.HighPass, also), back(&k.LowPass1, &k.LowPass2);
  // The detector runs on a local copy, which the stores of the results
  // cannot alias, so its state stays in registers.
  tExtremeDetector det = k.Detector;
  for (int32_t i = 2; i < count; ++i) {
    const __m128d x = _mm_set_pd(in[i], in[i]);
    const __m128d f = front.Step(_mm_move_sd(x, KeeperInput(x)));  // lanes: high-pass(v), also(x)
    if (also != nullptr) alsoOut[i] = tBiquadPair::Lane1(f);
    const __m128d b = back.Step(_mm_unpacklo_pd(f, _mm_set_sd(lp1[0])));  // low-pass 1 (i), low-pass 2 (i - 2)
    lp1[0] = lp1[1];
    lp1[1] = tBiquadPair::Lane0(b);
    polarity[i - 2] = det.Process(tBiquadPair::Lane1(b));
  }
  front.Store(&k.HighPass, also);
  back.Store(&k.LowPass1, &k.LowPass2);
  // The last two samples' second low-pass.
  float last = 0.0f;
  for (int32_t j = 0; j < 2; ++j) {
    last = k.LowPass2.Process(lp1[j]);
    polarity[count - 2 + j] = det.Process(last);
  }
  k.Detector = det;
  k.Filtered = last;
}

// Two keepers in the two lanes, each filter of one beside the same filter of
// the other; the owners' filters (or silent lanes) likewise.
[[gnu::always_inline]] inline void KeepPairBody(tExtremeKeeper& ka, tFilter* fa, const float* inA, float* polA,
                                                float* alsoA, tExtremeKeeper& kb, tFilter* fb, const float* inB,
                                                float* polB, float* alsoB, int32_t count) {
  const bool anyAlso = fa != nullptr || fb != nullptr;
  tBiquadPair also(fa, fb), hp(&ka.HighPass, &kb.HighPass), l1(&ka.LowPass1, &kb.LowPass1),
      l2(&ka.LowPass2, &kb.LowPass2);
  tExtremeDetector da = ka.Detector, db = kb.Detector;  // local, as in KeepStretch
  for (int32_t i = 0; i < count; ++i) {
    const __m128d x = _mm_set_pd(inB[i], inA[i]);
    if (anyAlso) {
      const __m128d o = also.Step(x);
      if (fa != nullptr) alsoA[i] = tBiquadPair::Lane0(o);
      if (fb != nullptr) alsoB[i] = tBiquadPair::Lane1(o);
    }
    const __m128d y = l2.Step(l1.Step(hp.Step(KeeperInput(x))));
    polA[i] = da.Process(tBiquadPair::Lane0(y));
    polB[i] = db.Process(tBiquadPair::Lane1(y));
  }
  ka.Detector = da;
  kb.Detector = db;
  if (anyAlso) also.Store(fa, fb);
  hp.Store(&ka.HighPass, &kb.HighPass);
  l1.Store(&ka.LowPass1, &kb.LowPass1);
  l2.Store(&ka.LowPass2, &kb.LowPass2);
  ka.Filtered = ka.LowPass2.Y1;
  kb.Filtered = kb.LowPass2.Y1;
}

#if defined(TW_SIMD_DISPATCH)

// Three keepers in the lanes of AVX doubles (the fourth lane silent), filter
// beside filter as in KeepPairBody: each recursion's wait is paid once for
// the three. Built only for AVX (and the x86-64-v4 level, whose 32 vector
// registers hold every filter's state); the operations stay the SSE2 ones
// lane by lane, unfused. (Every function that touches the vectors carries
// the AVX target itself.)
struct tBiquadQuad {
  __m256d B0, B1, B2, A1, A2, X1, X2, Y1, Y2;

  __attribute__((target("avx"))) static __m256d Lanes(const tFilter* const* f, float tFilter::*field) {
    const auto at = [&](int k) { return f[k] != nullptr ? double(f[k]->*field) : 0.0; };
    return _mm256_set_pd(0.0, at(2), at(1), at(0));
  }
  __attribute__((target("avx"))) explicit tBiquadQuad(const tFilter* const* f)
      : B0(Lanes(f, &tFilter::B0)),
        B1(Lanes(f, &tFilter::B1)),
        B2(Lanes(f, &tFilter::B2)),
        A1(Lanes(f, &tFilter::A1)),
        A2(Lanes(f, &tFilter::A2)),
        X1(Lanes(f, &tFilter::X1)),
        X2(Lanes(f, &tFilter::X2)),
        Y1(Lanes(f, &tFilter::Y1)),
        Y2(Lanes(f, &tFilter::Y2)) {}

  [[gnu::always_inline]] __attribute__((target("avx"))) __m256d Step(__m256d x) {
    __m256d t = _mm256_mul_pd(B0, x);
    t = _mm256_add_pd(t, _mm256_mul_pd(B1, X1));
    t = _mm256_add_pd(t, _mm256_mul_pd(B2, X2));
    t = _mm256_sub_pd(t, _mm256_mul_pd(A2, Y2));
    t = _mm256_sub_pd(t, _mm256_set1_pd(1e-20));
    t = _mm256_sub_pd(t, _mm256_mul_pd(A1, Y1));
    const __m256d y = _mm256_cvtps_pd(_mm256_cvtpd_ps(t));  // rounded to float32, as Process does
    Y2 = Y1, Y1 = y, X2 = X1, X1 = x;
    return y;
  }

  __attribute__((target("avx"))) void Store(tFilter* const* f) const {
    alignas(32) double x1[4], x2[4], y1[4], y2[4];
    _mm256_store_pd(x1, X1), _mm256_store_pd(x2, X2), _mm256_store_pd(y1, Y1), _mm256_store_pd(y2, Y2);
    for (int k = 0; k < 3; ++k) {
      if (f[k] == nullptr) continue;
      f[k]->X1 = float(x1[k]), f[k]->X2 = float(x2[k]), f[k]->Y1 = float(y1[k]), f[k]->Y2 = float(y2[k]);
    }
  }
};

[[gnu::always_inline]] __attribute__((target("avx"))) inline void KeepTripleBody(const tExtremeKeeper::tStretch* s,
                                                                                 int32_t count) {
  tExtremeKeeper& ka = *s[0].Keeper;
  tExtremeKeeper& kb = *s[1].Keeper;
  tExtremeKeeper& kc = *s[2].Keeper;
  const tFilter* const alsoF[3] = {s[0].Also, s[1].Also, s[2].Also};
  const tFilter* const hpF[3] = {&ka.HighPass, &kb.HighPass, &kc.HighPass};
  const tFilter* const l1F[3] = {&ka.LowPass1, &kb.LowPass1, &kc.LowPass1};
  const tFilter* const l2F[3] = {&ka.LowPass2, &kb.LowPass2, &kc.LowPass2};
  const bool anyAlso = s[0].Also != nullptr || s[1].Also != nullptr || s[2].Also != nullptr;
  tBiquadQuad also(alsoF), hp(hpF), l1(l1F), l2(l2F);
  tExtremeDetector da = ka.Detector, db = kb.Detector, dc = kc.Detector;  // local, as in KeepStretchBody
  const float *inA = s[0].In, *inB = s[1].In, *inC = s[2].In;
  for (int32_t i = 0; i < count; ++i) {
    const __m256d x = _mm256_set_pd(0.0, inC[i], inB[i], inA[i]);
    if (anyAlso) {
      alignas(16) float o[4];
      _mm_store_ps(o, _mm256_cvtpd_ps(also.Step(x)));
      for (int k = 0; k < 3; ++k) {
        if (s[k].Also != nullptr) s[k].AlsoOut[i] = o[k];
      }
    }
    const __m256d v = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(x, _mm256_set1_pd(1e-18))));
    const __m128 y = _mm256_cvtpd_ps(l2.Step(l1.Step(hp.Step(v))));
    s[0].Polarity[i] = da.Process(_mm_cvtss_f32(y));
    s[1].Polarity[i] = db.Process(_mm_cvtss_f32(_mm_shuffle_ps(y, y, 1)));
    s[2].Polarity[i] = dc.Process(_mm_cvtss_f32(_mm_shuffle_ps(y, y, 2)));
  }
  ka.Detector = da, kb.Detector = db, kc.Detector = dc;
  tFilter* const alsoW[3] = {s[0].Also, s[1].Also, s[2].Also};
  tFilter* const hpW[3] = {&ka.HighPass, &kb.HighPass, &kc.HighPass};
  tFilter* const l1W[3] = {&ka.LowPass1, &kb.LowPass1, &kc.LowPass1};
  tFilter* const l2W[3] = {&ka.LowPass2, &kb.LowPass2, &kc.LowPass2};
  if (anyAlso) also.Store(alsoW);
  hp.Store(hpW);
  l1.Store(l1W);
  l2.Store(l2W);
  for (tExtremeKeeper* k : {&ka, &kb, &kc}) k->Filtered = k->LowPass2.Y1;
}

__attribute__((target("avx"))) void KeepTripleAvx(const tExtremeKeeper::tStretch* s, int32_t count) {
  KeepTripleBody(s, count);
}

__attribute__((target("arch=x86-64-v4"))) void KeepTripleWide(const tExtremeKeeper::tStretch* s, int32_t count) {
  KeepTripleBody(s, count);
}

#endif

#if defined(TW_SIMD_DISPATCH)
__attribute__((target("arch=x86-64-v4"))) void KeepStretchWide(tExtremeKeeper& k, tFilter* also, const float* in,
                                                               float* polarity, int32_t count, float* alsoOut) {
  KeepStretchBody(k, also, in, polarity, count, alsoOut);
}
__attribute__((target("arch=x86-64-v4"))) void KeepPairWide(tExtremeKeeper& ka, tFilter* fa, const float* inA,
                                                            float* polA, float* alsoA, tExtremeKeeper& kb, tFilter* fb,
                                                            const float* inB, float* polB, float* alsoB,
                                                            int32_t count) {
  KeepPairBody(ka, fa, inA, polA, alsoA, kb, fb, inB, polB, alsoB, count);
}
#endif

void KeepStretch(tExtremeKeeper& k, tFilter* also, const float* in, float* polarity, int32_t count, float* alsoOut) {
#if defined(TW_SIMD_DISPATCH)
  if (simd::Avx512()) return KeepStretchWide(k, also, in, polarity, count, alsoOut);
#endif
  KeepStretchBody(k, also, in, polarity, count, alsoOut);
}

void KeepPair(tExtremeKeeper& ka, tFilter* fa, const float* inA, float* polA, float* alsoA, tExtremeKeeper& kb,
              tFilter* fb, const float* inB, float* polB, float* alsoB, int32_t count) {
#if defined(TW_SIMD_DISPATCH)
  if (simd::Avx512()) return KeepPairWide(ka, fa, inA, polA, alsoA, kb, fb, inB, polB, alsoB, count);
#endif
  KeepPairBody(ka, fa, inA, polA, alsoA, kb, fb, inB, polB, alsoB, count);
}

#else

// Without SSE2: the lanes are locals of the loop's function, so their state
// stays in registers.
void KeepStretch(tExtremeKeeper& k, tFilter* also, const float* in, float* polarity, int32_t count, float* alsoOut) {
  tKeeperLane lane(k, also);
  float unused = 0.0f;
  if (also != nullptr) {
    for (int32_t i = 0; i < count; ++i) polarity[i] = lane.Step<true>(in[i], alsoOut[i]);
  } else {
    for (int32_t i = 0; i < count; ++i) polarity[i] = lane.Step<false>(in[i], unused);
  }
  lane.Store();
}

void KeepPair(tExtremeKeeper& ka, tFilter* fa, const float* inA, float* polA, float* alsoA, tExtremeKeeper& kb,
              tFilter* fb, const float* inB, float* polB, float* alsoB, int32_t count) {
  KeepStretch(ka, fa, inA, polA, count, alsoA);
  KeepStretch(kb, fb, inB, polB, count, alsoB);
}

#endif

}  // namespace

void tExtremeKeeper::ProcessBlock(const float* in, float* polarity, int32_t count, tFilter* also,
                                  float* alsoOut) {
  if (count <= 0) return;
  // A stretch too short for the lanes' lag goes sample by sample.
  if (!Laneable(*this, also) || count < 3) {
    for (int32_t i = 0; i < count; ++i) {
      if (also != nullptr) alsoOut[i] = also->Process(in[i]);
      polarity[i] = Process(in[i]);
    }
    return;
  }
  KeepStretch(*this, also, in, polarity, count, alsoOut);
}

void tExtremeKeeper::ProcessBlockPair(tExtremeKeeper& a, const float* inA, float* polarityA, tFilter* alsoA,
                                      float* alsoOutA, tExtremeKeeper& b, const float* inB, float* polarityB,
                                      tFilter* alsoB, float* alsoOutB, int32_t count) {
  if (count <= 0) return;
  if (!Laneable(a, alsoA) || !Laneable(b, alsoB)) {
    a.ProcessBlock(inA, polarityA, count, alsoA, alsoOutA);
    b.ProcessBlock(inB, polarityB, count, alsoB, alsoOutB);
    return;
  }
  KeepPair(a, alsoA, inA, polarityA, alsoOutA, b, alsoB, inB, polarityB, alsoOutB, count);
}

void tExtremeKeeper::ProcessBlockTriple(const tStretch& a, const tStretch& b, const tStretch& c, int32_t count) {
  if (count <= 0) return;
#if defined(__SSE2__) && defined(TW_SIMD_DISPATCH)
  if (simd::Avx() && Laneable(*a.Keeper, a.Also) && Laneable(*b.Keeper, b.Also) && Laneable(*c.Keeper, c.Also)) {
    const tStretch all[3] = {a, b, c};
    return simd::Avx512() ? KeepTripleWide(all, count) : KeepTripleAvx(all, count);
  }
#endif
  ProcessBlockPair(*a.Keeper, a.In, a.Polarity, a.Also, a.AlsoOut, *b.Keeper, b.In, b.Polarity, b.Also, b.AlsoOut,
                   count);
  c.Keeper->ProcessBlock(c.In, c.Polarity, count, c.Also, c.AlsoOut);
}

// ---------------------------------------------------------------------------
// tCrossingDetector

tCrossingDetector::tCrossingDetector(int32_t sampleRate, int32_t MedianLength) {
  MaskFloatingPointExceptions();
  if (MedianLength != 0) {
    Median = std::make_unique<tFastMedian>(MedianLength);
    HasMedian = true;
  }
  SetSampleRate(sampleRate);
}

void tCrossingDetector::SetSampleRate(int32_t sampleRate) {
  MaskFloatingPointExceptions();
  SampleRate = sampleRate;
  Prev = 0.0f;
  UpCount = DownCount = 0;
  Frequency = 0.0f;
}

void tCrossingDetector::Reset() {
  MaskFloatingPointExceptions();
  SetSampleRate(SampleRate);
}

bool tCrossingDetector::Accept(int32_t count) {
  const float f = static_cast<float>(static_cast<double>(SampleRate) / count);
  if (!(f > 40.0f)) return false;  // the counter restarted all the same
  Frequency = HasMedian ? Median->Process(f) : f;
  return true;
}

// ---------------------------------------------------------------------------
// tZCrossingList

tZCrossingList::tZCrossingList() {
  MaskFloatingPointExceptions();
  Clear();
}

void tZCrossingList::Clear() {
  MaskFloatingPointExceptions();
  Head = -1;
  for (int32_t i = 0; i < kSlots; ++i) {
    Positions[i] = -1;
    Areas[i] = 0.0f;
  }
}

void tZCrossingList::Add(int32_t Position, float Area) {
  Head = (Head + 1) & (kSlots - 1);
  Positions[Head] = Position;
  Areas[Head] = Area;
}

int32_t tZCrossingList::PositionOfLargest() const {
  // Slot order, strict comparison: ties go to the lowest slot, not the newest
  // record; an empty list yields slot 0's -1.
  float best = -1.0f;
  int32_t result = -1;
  for (int32_t i = 0; i < kSlots; ++i) {
    const float magnitude = std::fabs(Areas[i]);
    if (magnitude > best) {
      best = magnitude;
      result = Positions[i];
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// tZeroCrossingAnalyser

tZeroCrossingAnalyser::tZeroCrossingAnalyser() {
  MaskFloatingPointExceptions();
  Reset();
}

void tZeroCrossingAnalyser::SetSampleRate(int32_t SampleRate) {
  MaskFloatingPointExceptions();
  LowPass.SetParams(SampleRate, ftLowPass, 1000.0f, 0.25f, 0.0f);
}

void tZeroCrossingAnalyser::ClearState() {
  Area = 0.0f;
  PrevFiltered = 0.0f;
  PrevInput = 0.0f;
  LastRisePos = -1;
  LastFallPos = -1;
}

void tZeroCrossingAnalyser::Reset() {
  MaskFloatingPointExceptions();
  ClearState();
  Crossings.Clear();
  LowPass.Reset();
}

void tZeroCrossingAnalyser::Restart(bool clearState) {
  MaskFloatingPointExceptions();
  if (clearState) ClearState();
  Crossings.Clear();
}

void tZeroCrossingAnalyser::Process(int32_t Position, float Input) {
  ProcessFiltered(Position, Input, LowPass.Process(Input));
}

int32_t tZeroCrossingAnalyser::LargestUpCrossing() const { return Crossings.PositionOfLargest(); }

}  // namespace tw
