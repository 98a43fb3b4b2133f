// The Refined alto keeps to the band its input occupies: a bright vowel
// band-limited to a quarter of the rate (as a voice made at half the rate and
// brought up to this one is) comes out with nothing above that band, and the
// same vowel over the whole band keeps what it has up there; a section that
// comes in has its band before its voices are heard.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/fft.h"
#include "common/band_limit.h"
#include "common/click_measure.h"
#include "common/test_random.h"
#include "common/voice_signals.h"
#include "engine/ensemble_engine.h"

namespace tw {
namespace {

// A bright vowel: an impulse at the start of every (jittered) cycle through
// two vowel resonances, plus a little of the bare impulses, so that its
// spectrum reaches the top of the band as a voice's does.
std::vector<float> BrightVowel(double hz, double jitter, int32_t rate, double seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  testx::tResonator f1(700, 90, rate), f2(1200, 110, rate), f3(2600, 160, rate);
  testx::tTestRandom random(777u);
  double next = 0, period = rate / hz;
  for (size_t i = 0; i < out.size(); ++i) {
    double pulse = 0;
    if (static_cast<double>(i) >= next) {
      pulse = 1;
      next += period;
      period = rate / hz * (1 + jitter * random.Signed());
    }
    out[i] = static_cast<float>(f3.Process(f2.Process(f1.Process(pulse))) + 0.01 * pulse);
  }
  return out;
}

void Normalise(std::vector<float>& x) {
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  for (float& v : x) v *= 0.5f / peak;
}

// Power spectrum, Hann-windowed 4096-point frames every 2048 samples,
// averaged, from half a second in to 0.1 s before the end.
std::vector<double> Spectrum(const std::vector<float>& x, int32_t rate) {
  constexpr int32_t kN = 4096;
  std::vector<double> p(kN / 2 + 1, 0.0);
  std::vector<float> frame(kN + 2);
  for (size_t at = static_cast<size_t>(rate / 2); at + kN + rate / 10 <= x.size(); at += kN / 2) {
    for (int32_t i = 0; i < kN; ++i)
      frame[i] = static_cast<float>(x[at + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kN)));
    RealFFT(frame.data(), kN / 2, +1);
    UnpackSpectrum(frame.data(), kN);
    for (int32_t k = 0; k <= kN / 2; ++k)
      p[k] += double(frame[2 * k]) * frame[2 * k] + double(frame[2 * k + 1]) * frame[2 * k + 1];
  }
  return p;
}

// The strongest line between loHz and hiHz against the strongest of all, dB.
double StrongestLineDb(const std::vector<double>& p, int32_t rate, double loHz, double hiHz) {
  const double binHz = static_cast<double>(rate) / (2 * (p.size() - 1));
  double top = 0, band = 0;
  for (size_t k = 1; k < p.size(); ++k) {
    top = std::max(top, p[k]);
    if (k * binHz > loHz && k * binHz <= hiHz) band = std::max(band, p[k]);
  }
  return 10 * std::log10(std::max(band, 1e-300) / top);
}

// The Refined alto alone, its formants kept (moved down 2x before the
// octave up), run a block at a time.
std::vector<float> Alto(const std::vector<float>& in, int32_t rate) {
  tEnsembleEngine e;
  e.RequestSettings(rate, {2.0f, 0.8f, 8000.0f, 0.05f, 0.8f}, {1.0f, 0.8f, 8000.0f, 0.05f, 0.8f},
                    {0.5f, 1.5f, 8000.0f, 0.05f, 0.8f});
  e.RequestTracking(tmRefined);
  std::vector<float> bass(in.size()), unison(in.size()), alto(in.size());
  for (size_t at = 0; at < in.size(); at += 256) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(256, in.size() - at));
    e.BeginBlock(false, false, true);
    e.ProcessBlock(in.data() + at, n, bass.data() + at, unison.data() + at, alto.data() + at);
  }
  return alto;
}

struct Case {
  const char* Name;
  int32_t Rate;
  double Hz, Jitter;
};
const Case kCases[] = {
    {"220 Hz, 2 % jitter", 44100, 220.0, 0.02},
    {"330 Hz, 1 % jitter", 44100, 330.0, 0.01},
    {"440 Hz, steady", 44100, 440.0, 0.0},
    {"330 Hz, 1 % jitter, 48 kHz", 48000, 330.0, 0.01},
};

// The cycle-by-cycle re-synthesis spreads each harmonic a little; at the top
// of a band that ends below the rate's own some of that spread lies above
// it, and doubled, far above anything the voice has.
TEST(AltoBand, NothingAboveTheBandOfAVoiceMadeAtHalfTheRate) {
  for (const Case& c : kCases) {
    const double top = 0.25 * c.Rate;
    std::vector<float> input = testx::BandLimited(BrightVowel(c.Hz, c.Jitter, c.Rate, 2.0), top, c.Rate);
    Normalise(input);
    const std::vector<double> in = Spectrum(input, c.Rate);
    ASSERT_LT(StrongestLineDb(in, c.Rate, top, 0.5 * c.Rate), -110.0) << c.Name;  // the fixture: nothing up there
    ASSERT_GT(StrongestLineDb(in, c.Rate, top - 1000, top), -75.0) << c.Name;     // and the band is full up to it
    EXPECT_LT(StrongestLineDb(Spectrum(Alto(input, c.Rate), c.Rate), c.Rate, top, 0.5 * c.Rate), -90.0) << c.Name;
  }
}

// The same voice over the whole band: the alto's formants are kept, so what
// the voice has above a quarter of the rate, the alto has too.
TEST(AltoBand, AFullBandVoiceKeepsItsTop) {
  for (const Case& c : kCases) {
    std::vector<float> input = BrightVowel(c.Hz, c.Jitter, c.Rate, 2.0);
    Normalise(input);
    const double lo = 0.3 * c.Rate, hi = 0.45 * c.Rate;
    const double in = StrongestLineDb(Spectrum(input, c.Rate), c.Rate, lo, hi);
    const double out = StrongestLineDb(Spectrum(Alto(input, c.Rate), c.Rate), c.Rate, lo, hi);
    EXPECT_GT(out, in - 12.0) << c.Name << ": input " << in << " dB, alto " << out << " dB";
  }
}

// A section that comes in: its band is measured from the input as it
// arrives, and the octave up's low-pass moves from the whole band down to it
// before the section's voices are heard (the ensemble holds a new section
// back for 0.15 s and more), not while they are. On a steady sine nothing
// the alto has above 5 kHz from 0.2 s after it came in rises above what it
// has a second later: the engine starts with the alto, or the alto joins a
// bass that has run for a second (its band was measured while it was off).
// A low-pass moved in steps of 16 samples over 0.2 s left a buzz there some
// 60 dB above the steady alto, 0.1 to 0.3 s after it came in.
TEST(AltoBand, ASectionComingInHasItsBandBeforeItIsHeard) {
  constexpr int32_t kRate = 44100;
  for (const double joinAt : {0.0, 1.0}) {
    SCOPED_TRACE(joinAt);
    std::vector<float> in(static_cast<size_t>((joinAt + 2.5) * kRate));
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / kRate));
    tEnsembleEngine e;
    e.RequestSettings(kRate, {2.0f, 0.8f, 8000.0f, 0.05f, 0.8f}, {1.0f, 0.8f, 8000.0f, 0.05f, 0.8f},
                      {0.5f, 1.5f, 8000.0f, 0.05f, 0.8f});
    e.RequestTracking(tmRefined);
    const size_t join = static_cast<size_t>(joinAt * kRate);
    std::vector<float> bass(in.size()), unison(in.size()), alto(in.size());
    for (size_t at = 0; at < in.size(); at += 256) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(256, in.size() - at));
      e.BeginBlock(true, false, at >= join);
      e.ProcessBlock(in.data() + at, n, bass.data() + at, unison.data() + at, alto.data() + at);
    }
    std::vector<float> stereo(2 * alto.size());
    for (size_t i = 0; i < alto.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = alto[i];
    const size_t heard = join + kRate / 5;
    const tw::test::tClickMeasure coming = tw::test::Measure(stereo, kRate, {heard, join + kRate});
    const tw::test::tClickMeasure steady = tw::test::Measure(stereo, kRate, {join + kRate, join + 2 * kRate});
    ASSERT_GT(steady.Step, 0.01);  // the alto sounds
    const double excessDb = 10 * std::log10(std::max(coming.HfEnergy, 1e-30) / std::max(steady.HfEnergy, 1e-30));
    EXPECT_LT(excessDb, 10.0) << "at " << 1000.0 * static_cast<double>(coming.HfAt - join) / kRate << " ms";
  }
}

}  // namespace
}  // namespace tw
