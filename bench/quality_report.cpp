// The quality report of `./dev quality`: the octave sections (Classic and
// Refined tracking) beside Rubber Band R2 (the faster engine) and R3 (the
// finer one), on the same inputs, measured the same way:
//
// - pitch: frame-by-frame f0 (YIN every 256 samples, see "the pitch
//   measure" below) of the output against the input's f0 times the
//   section's ratio; the share of the input's voiced frames where the output
//   is more than 50 cents off, and the share where it is an octave off. Each
//   method's output is compared at the delay (0..150 ms) that suits it best;
//   every method runs the input followed by 0.15 s of silence, so that a
//   method's delay does not cut off what it plays of the last frames.
//   The report checks the measure first on voices of known pitch;
// - clicks: the peak after a 6 kHz high-pass (fourth-order Butterworth)
//   against the output's peak, on a 220 Hz sine, after the first 0.5 s;
// - images: the strongest spectral line above 11 kHz against the strongest
//   line of all (Hann-windowed 4096-point spectra, averaged), on vowels
//   (the inputs have nothing above 11 kHz: espeak-ng speaks at 22050 Hz,
//   the pulse vowels fall off long before);
// - lock: after a note that starts from silence, the time until the output
//   stays within 50 cents of its octave (three frames in a row);
// - envelope: with the formant settings that keep the vowel (bass 2.0x,
//   alto 0.5x), the mean difference of the cepstrally smoothed log spectra of
//   input and output, 300..4000 Hz, after matching levels;
// - speed: processing time of each method for the same input (all inputs
//   in a row, the best of five runs).
//
// Inputs: voices spoken by espeak-ng (sustained vowels and sentences, male
// and female) and synthetic glottal-pulse vowels with jitter and vibrato.
// The engine runs as the ensemble uses it, one section at a time. Writes the
// report (Markdown) to standard output and, with --png FILE, a spectrogram
// of the solo, the Classic bass and the Refined bass.

#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/voice_signals.h"
#include "engine/ensemble_engine.h"
#if TW_HAVE_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8 0
#include "stb_easy_font.h"
#include "stb_image_write.h"

namespace {

constexpr int kRate = 44100;
using Signal = std::vector<float>;
using Contour = std::vector<double>;  // f0 sample by sample, 0 = silent

// --- inputs -------------------------------------------------------------------

struct Input {
  std::string Name;
  Signal Samples;
  bool Vowel;  // a sustained vowel (for the image and envelope figures)
  // Synthetic voices: the true f0 contour and the vowel, to make the ideal
  // octave of the voice.
  Contour Truth = {};
  double F1 = 0, F2 = 0;
};

Signal Resample(const Signal& in, int from) {
  if (from == kRate) return in;
  const double ratio = static_cast<double>(kRate) / from;
  Signal out(static_cast<size_t>(in.size() * ratio) + 16);
  SRC_DATA d{};
  d.data_in = in.data();
  d.input_frames = static_cast<long>(in.size());
  d.data_out = out.data();
  d.output_frames = static_cast<long>(out.size());
  d.src_ratio = ratio;
  if (src_simple(&d, SRC_SINC_BEST_QUALITY, 1) != 0) return {};
  out.resize(static_cast<size_t>(d.output_frames_gen));
  return out;
}

void Normalise(Signal& s, float peak) {
  float m = 0;
  for (float x : s) m = std::max(m, std::fabs(x));
  if (m > 0)
    for (float& x : s) x *= peak / m;
}

// espeak-ng's voice for text, at 44.1 kHz, or empty when it is not there.
Signal Espeak(const std::string& voice, int pitch, int speed, const std::string& text) {
  char path[] = "/tmp/tw_quality_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  const std::string cmd = "espeak-ng -v " + voice + " -p " + std::to_string(pitch) + " -s " + std::to_string(speed) +
                          " -w " + path + " \"" + text + "\" 2>/dev/null";
  Signal s;
  if (std::system(cmd.c_str()) == 0) {
    SF_INFO info{};
    if (SNDFILE* f = sf_open(path, SFM_READ, &info)) {
      Signal raw(static_cast<size_t>(info.frames * info.channels));
      sf_readf_float(f, raw.data(), info.frames);
      sf_close(f);
      for (size_t i = 0; i < raw.size(); i += static_cast<size_t>(info.channels)) s.push_back(raw[i]);
      s = Resample(s, info.samplerate);
    }
  }
  unlink(path);
  // A short silence before and after, as a take would have.
  Signal padded(static_cast<size_t>(0.1 * kRate), 0.0f);
  padded.insert(padded.end(), s.begin(), s.end());
  padded.resize(padded.size() + static_cast<size_t>(0.2 * kRate), 0.0f);
  Normalise(padded, 0.5f);
  return s.empty() ? Signal{} : padded;
}

// The fundamental of a synthetic voice, sample by sample (0 = silent): a
// mean, a cycle-to-cycle jitter of the period and a vibrato.
Contour VoiceContour(double hz, double jitter, double vibratoCents, double seconds, double leadIn = 0.0,
                     uint32_t seed = 1) {
  Contour f0(static_cast<size_t>((leadIn + seconds) * kRate), 0.0);
  uint32_t state = seed;
  auto uniform = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  };
  double phase = 0, scale = 1;
  for (size_t i = static_cast<size_t>(leadIn * kRate); i < f0.size(); ++i) {
    const double time = static_cast<double>(i) / kRate;
    const double swing = std::pow(2.0, vibratoCents / 1200.0 * std::sin(2 * M_PI * 5.5 * time));
    f0[i] = hz * swing / scale;
    phase += f0[i] / kRate;
    if (phase >= 1) {  // a new cycle: a new jitter
      phase -= 1;
      scale = 1 + jitter * uniform();
    }
  }
  return f0;
}

// A glottal-pulse vowel on an f0 contour: a Rosenberg flow pulse per cycle
// (its derivative excites three resonators), each cycle as long as the
// contour says where it starts. The same contour times a ratio gives the
// ideal octave of the voice, formants in place.
Signal PulseVowel(const Contour& f0, double f1, double f2, double ratio = 1.0) {
  Signal out(f0.size(), 0.0f);
  testx::tResonator r1(f1, 90, kRate), r2(f2, 110, kRate), r3(2600, 160, kRate);
  double t = 0, period = 0, previous = 0, phase = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (f0[i] <= 0) {
      phase = 0;
      continue;
    }
    if (period == 0) period = kRate / (ratio * f0[i]);
    const double open = t / (0.6 * period);
    double g = 0;
    if (open < 0.66) {
      g = 0.5 * (1 - std::cos(M_PI * open / 0.66));
    } else if (open < 1.0) {
      g = std::cos(0.5 * M_PI * (open - 0.66) / 0.34);
    }
    out[i] = static_cast<float>(r3.Process(r2.Process(r1.Process(g - previous))));
    previous = g;
    t += 1;
    phase += ratio * f0[i] / kRate;
    if (phase >= 1) {
      phase -= 1;
      t = phase * kRate / (ratio * f0[i]);
      period = kRate / (ratio * f0[i]);
    }
  }
  Normalise(out, 0.5f);
  return out;
}

Signal PulseVowel(double hz, double jitter, double vibratoCents, double f1, double f2, double seconds,
                  double leadIn = 0.0) {
  return PulseVowel(VoiceContour(hz, jitter, vibratoCents, seconds, leadIn), f1, f2);
}

Signal Sine(double hz, double seconds) {
  Signal s(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / kRate));
  return s;
}

// --- methods ------------------------------------------------------------------

enum Section { kBass, kAlto };
const char* const kSectionNames[] = {"bass", "alto"};

struct Method {
  std::string Name;
  std::function<Signal(const Signal&, Section)> Run;
};

Signal RunEngine(const Signal& in, Section section, tw::TrackingMode mode) {
  tw::tEnsembleEngine e;
  // The formant settings that keep the vowel where it was.
  e.RequestSettings(kRate, {2.0f, 0.8f, 8000.0f, 0.05f, 0.8f}, {1.0f, 0.8f, 8000.0f, 0.05f, 0.8f},
                    {0.5f, 1.5f, 8000.0f, 0.05f, 0.8f});
  e.RequestTracking(mode);
  Signal bass(in.size()), unison(in.size()), alto(in.size());
  constexpr int32_t kBlock = 256;
  for (size_t at = 0; at < in.size(); at += kBlock) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, in.size() - at));
    e.BeginBlock(section == kBass, false, section == kAlto);
    e.ProcessBlock(in.data() + at, n, bass.data() + at, unison.data() + at, alto.data() + at);
  }
  return section == kBass ? bass : alto;
}

#if TW_HAVE_RUBBERBAND
Signal RunRubberBand(const Signal& in, Section section, bool finer) {
  using RubberBand::RubberBandStretcher;
  const RubberBandStretcher::Options options =
      RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionFormantPreserved |
      (finer ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster);
  RubberBandStretcher s(kRate, 1, options, 1.0, section == kBass ? 0.5 : 2.0);
  const float* p = in.data();
  s.setExpectedInputDuration(in.size());
  s.study(&p, in.size(), true);
  Signal out;
  constexpr size_t kChunk = 4096;
  for (size_t at = 0; at < in.size(); at += kChunk) {
    const float* q = in.data() + at;
    const size_t n = std::min(kChunk, in.size() - at);
    s.process(&q, n, at + n >= in.size());
    for (int avail = s.available(); avail > 0; avail = s.available()) {
      Signal chunk(static_cast<size_t>(avail));
      float* c = chunk.data();
      s.retrieve(&c, chunk.size());
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
  }
  out.resize(in.size(), 0.0f);
  return out;
}
#endif

// --- measures -----------------------------------------------------------------

// The pitch measure: YIN (de Cheveigne and Kawahara), the same for every
// method and for the inputs.
//
// - The signal is low-passed at 2.5 kHz (eighth-order Butterworth) and taken
//   at a quarter of the rate. Without the low-pass a wide-band voice whose
//   period is not a whole number of samples never repeats exactly from one
//   sample grid to the next: the difference at the true period stays high
//   and the tracker took two or three periods for one.
// - The window is 2.5 periods of the pitch looked for (at least 10 ms): a
//   bass at 40 Hz is seen over several cycles, not over half of one, which
//   made most of its frames "unvoiced".
// - The period is the first dip of the normalised difference below 0.2
//   (else the deepest), refined by a parabola, with two octave checks
//   (Choose, Track); a frame whose level is below 1 % of the signal's peak
//   has no pitch. How deep the dip is decides nothing for an output: a
//   phase vocoder's low voice changes its waveform from cycle to cycle and
//   still has its pitch.
// - The input's voiced frames are those with a dip below 0.25 (clearly
//   periodic), its pitch there the reference. The output is looked for from
//   an octave and a bit below the lowest expected pitch to an octave and a
//   bit above the highest, so octave errors either way show.
// The report checks the measure itself on voices of known pitch (the
// measure check table): their pitch against the truth, and their ideal
// octaves, made from the same contour, as if a method had made them.

constexpr int kPitchDecimation = 4;
constexpr double kPitchRate = static_cast<double>(kRate) / kPitchDecimation;
constexpr int kPitchHop = 256;  // input samples between frames

Signal ForPitch(const Signal& s) {
  std::vector<double> x(s.begin(), s.end());
  testx::Butterworth(x, kRate, 2500, false, {0.5098, 0.6013, 0.9000, 2.5629});
  Signal d(x.size() / kPitchDecimation);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<float>(x[kPitchDecimation * i]);
  return d;
}

struct PitchFrame {
  double Hz = 0;   // 0: no pitch
  double Dip = 1;  // the normalised difference at the period (0 = exactly periodic)
};

// The normalised difference function of one frame.
struct Difference {
  std::vector<float> D;  // by lag, 1 .. TauMax + 1; empty: a frame too quiet or off the signal
  int TauMin = 0, TauMax = 0;
};

// The frame of p (at kPitchRate) centred at centre, lags for loHz..hiHz,
// over a window of window samples.
Difference DifferenceAt(const Signal& p, double peak, long centre, double loHz, double hiHz, int window) {
  Difference f;
  f.TauMin = std::max(2, static_cast<int>(kPitchRate / hiHz));
  f.TauMax = static_cast<int>(std::ceil(kPitchRate / loHz)) + 1;
  const long start = centre - (window + f.TauMax) / 2;
  if (start < 0 || start + window + f.TauMax + 2 > static_cast<long>(p.size())) return f;
  const float* x = p.data() + start;
  double energy = 0;
  for (int j = 0; j < window; ++j) energy += x[j] * x[j];
  if (std::sqrt(energy / window) < 0.01 * peak) return f;
  f.D.assign(static_cast<size_t>(f.TauMax) + 2, 1.0f);
  double running = 0;
  for (int tau = 1; tau <= f.TauMax + 1; ++tau) {
    double sum = 0;
    for (int j = 0; j < window; ++j) {
      const double v = x[j] - x[j + tau];
      sum += v * v;
    }
    running += sum;
    f.D[static_cast<size_t>(tau)] = static_cast<float>(running > 0 ? sum * tau / running : 1);
  }
  return f;
}

// The dip at tau (a local minimum of the frame) as a pitch, refined by a
// parabola.
PitchFrame DipAsPitch(const Difference& f, int tau) {
  const auto& d = f.D;
  if (tau < 1 || tau > f.TauMax) return {};
  double t = tau;
  const double a = d[tau - 1], b = d[tau], c = d[tau + 1], den = a - 2 * b + c;
  if (den > 0) t += std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
  return {kPitchRate / t, b};
}

// The deepest local minimum within 6 % of lag, or -1.
int DipNear(const Difference& f, double lag) {
  const int lo = std::max(f.TauMin, static_cast<int>(std::floor(lag / 1.06)));
  const int hi = std::min(f.TauMax, static_cast<int>(std::ceil(lag * 1.06)));
  int best = -1;
  for (int tau = lo; tau <= hi; ++tau)
    if (best < 0 || f.D[static_cast<size_t>(tau)] < f.D[static_cast<size_t>(best)]) best = tau;
  if (best <= lo || best >= hi) return -1;  // at the edge: no dip there
  return best;
}

// YIN's choice: the first dip below 0.2 (the deepest when none is).
int Choose(const Difference& f) {
  const auto& d = f.D;
  for (int tau = f.TauMin; tau <= f.TauMax; ++tau) {
    if (d[static_cast<size_t>(tau)] < 0.2f) {
      while (tau < f.TauMax && d[tau + 1] < d[tau]) ++tau;
      return tau;
    }
  }
  int chosen = f.TauMin;
  for (int tau = f.TauMin; tau <= f.TauMax; ++tau)
    if (d[tau] < d[chosen]) chosen = tau;
  return chosen;
}

// The octave check: the energy at the odd multiples of hz / 2 against that
// at the even ones (hz's own harmonics), up to 2 kHz, from a Hann-windowed
// stretch of eight periods of hz centred at centre. Near 0 when hz is the
// pitch; near 1 or above when the signal repeats only every other period.
// Between harmonics a jittered voice has only the jitter's noise, while a
// difference function over a few periods may by chance repeat better after
// two of them than after one, and a strong second harmonic (a formant on it)
// makes one repeat nearly as well after half a period.
double SubharmonicRatio(const Signal& p, long centre, double hz) {
  const int length = static_cast<int>(std::lround(8 * kPitchRate / hz));
  const long start = centre - length / 2;
  if (start < 0 || start + length > static_cast<long>(p.size())) return -1;
  std::vector<double> v(static_cast<size_t>(length));
  for (int j = 0; j < length; ++j)
    v[j] = p[static_cast<size_t>(start + j)] * (0.5 - 0.5 * std::cos(2 * M_PI * (j + 0.5) / length));
  double odd = 0, even = 0;
  for (int h = 1; h <= 16 && h * hz / 2 <= 2000; ++h) {
    const std::complex<double> turn = std::polar(1.0, -2 * M_PI * h * hz / 2 / kPitchRate);
    std::complex<double> at = 1, sum = 0;
    for (int j = 0; j < length; ++j, at *= turn) sum += v[j] * at;
    (h % 2 ? odd : even) += std::norm(sum);
  }
  return even > 0 ? odd / even : -1;
}

double PeakOf(const Signal& s) {
  float m = 0;
  for (float x : s) m = std::max(m, std::fabs(x));
  return m;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Frames every hop input samples (frame i centred at i x hop), pitch
// between loHz and hiHz over 2.5 periods of typicalHz. YIN's choice is
// checked an octave up and down (SubharmonicRatio): up while the odd
// harmonics of the pitch are hardly there (below a tenth of the even ones),
// down while the odd multiples of half the pitch carry more than half of
// what its own harmonics do, or more than 7 % where the signal repeats six
// times better after twice the lag (a formant on the second harmonic); the period is then the dip of the difference
// function at the new lag.
std::vector<PitchFrame> Track(const Signal& full, double loHz, double hiHz, double typicalHz, int hop = kPitchHop) {
  const Signal p = ForPitch(full);
  const double peak = PeakOf(p);
  const int window =
      std::max(static_cast<int>(0.010 * kPitchRate), static_cast<int>(std::lround(2.5 * kPitchRate / typicalHz)));
  std::vector<PitchFrame> frames;
  for (size_t at = 0; at < full.size(); at += static_cast<size_t>(hop)) {
    const long centre = static_cast<long>(at / kPitchDecimation);
    const Difference f = DifferenceAt(p, peak, centre, loHz, hiHz, window);
    if (f.D.empty()) {
      frames.push_back({});
      continue;
    }
    int tau = Choose(f);
    for (int turn = 0; turn < 2; ++turn) {
      const int half = DipNear(f, tau / 2.0);
      if (half < 0) break;
      const double r = SubharmonicRatio(p, centre, kPitchRate / half);
      if (!(r >= 0 && r < 0.1)) break;
      tau = half;
    }
    for (int turn = 0; turn < 2; ++turn) {
      const double r = SubharmonicRatio(p, centre, kPitchRate / tau);
      const int twice = DipNear(f, 2.0 * tau);
      if (twice < 0) break;
      if (!(r > 0.5 || (r > 0.07 && 6 * f.D[static_cast<size_t>(twice)] < f.D[static_cast<size_t>(tau)]))) break;
      tau = twice;
    }
    frames.push_back(DipAsPitch(f, tau));
  }
  return frames;
}

// The input's reference pitch, frame by frame (0 = not a voiced frame): a
// first pass over 30 ms windows finds its typical pitch, the second looks
// over 2.5 periods of it. Lowest and Highest span the middle 90 % of its
// voiced frames. A frame is voiced when its dip is below 0.25 and it lies
// within an octave of its neighbours.
struct Reference {
  std::vector<double> Hz;
  double Lowest = 0, Highest = 0, Typical = 0;
};

Reference InputPitch(const Signal& in) {
  constexpr double kLo = 55, kHi = 1100, kVoiced = 0.25;
  std::vector<double> found;
  for (const PitchFrame& f : Track(in, kLo, kHi, 2.5 / 0.030))
    if (f.Hz > 0 && f.Dip < kVoiced) found.push_back(f.Hz);
  Reference r;
  r.Typical = Median(found);
  if (r.Typical <= 0) return r;
  found.clear();
  for (const PitchFrame& f : Track(in, kLo, kHi, r.Typical)) {
    const bool voiced = f.Hz > 0 && f.Dip < kVoiced;
    r.Hz.push_back(voiced ? f.Hz : 0);
    if (voiced) found.push_back(f.Hz);
  }
  // A frame an octave or more from the median of its neighbours (four each
  // side) is one the tracker got wrong (a voice does not leap an octave for
  // a frame): it is not counted, for any method.
  std::vector<double> kept = r.Hz;
  for (size_t i = 0; i < r.Hz.size(); ++i) {
    if (r.Hz[i] <= 0) continue;
    std::vector<double> around;
    for (size_t j = i >= 4 ? i - 4 : 0; j <= i + 4 && j < r.Hz.size(); ++j)
      if (j != i && r.Hz[j] > 0) around.push_back(r.Hz[j]);
    if (around.size() >= 3 && std::fabs(std::log2(r.Hz[i] / Median(around))) > 0.75) kept[i] = 0;
  }
  r.Hz = kept;
  found.clear();
  for (double hz : r.Hz)
    if (hz > 0) found.push_back(hz);
  if (found.empty()) return r;
  // The range of the voice, without its extremes.
  std::sort(found.begin(), found.end());
  r.Lowest = found[found.size() / 20];
  r.Highest = found[found.size() - 1 - found.size() / 20];
  return r;
}

// The input followed by as much silence as the longest delay the pitch
// measure tries (Pitch, below): a method that plays a voice's last frames
// that much later still plays them inside its output, which is cut at the
// input's length.
Signal WithTail(const Signal& in) {
  Signal out = in;
  out.resize(in.size() + static_cast<size_t>(0.15 * kRate) + 1, 0.0f);
  return out;
}

struct PitchFigures {
  double Off = 0, Octave = 0;  // shares in percent
  int Delay = 0;               // frames
};

// The output against ratio times the reference, at the delay (0..150 ms)
// that suits it best.
PitchFigures Pitch(const Reference& in, const Signal& out, double ratio) {
  if (in.Lowest <= 0) return {};
  const std::vector<PitchFrame> o = Track(out, ratio * in.Lowest / 2.3, ratio * in.Highest * 2.3, ratio * in.Typical);
  PitchFigures best{101, 101, 0};
  for (int lag = 0; lag <= static_cast<int>(0.15 * kRate / kPitchHop); ++lag) {
    int voiced = 0, off = 0, octave = 0;
    for (size_t i = 0; i + static_cast<size_t>(lag) < o.size() && i < in.Hz.size(); ++i) {
      if (in.Hz[i] <= 0) continue;
      ++voiced;
      const double got = o[i + static_cast<size_t>(lag)].Hz;
      const double cents = got > 0 ? 1200 * std::log2(got / (in.Hz[i] * ratio)) : 1e9;
      if (std::fabs(cents) > 50) ++off;
      if (std::fabs(std::fabs(cents) - 1200) < 150) ++octave;
    }
    if (voiced == 0) continue;
    const PitchFigures f{100.0 * off / voiced, 100.0 * octave / voiced, lag};
    if (f.Off < best.Off) best = f;
  }
  return best;
}

// The reference pitch of a voice of known contour against the truth (the
// mean f0 over each frame's window): the share of its voiced frames off by
// more than 50 cents, and the share of truly voiced frames it leaves out.
PitchFigures AgainstTruth(const Reference& r, const Contour& truth) {
  int voiced = 0, off = 0, missed = 0, truly = 0;
  const int half = static_cast<int>(1.25 * kRate / std::max(r.Typical, 1.0));
  for (size_t i = 0; i < r.Hz.size(); ++i) {
    const long centre = static_cast<long>(i) * kPitchHop;
    if (centre - half < 0 || centre + half >= static_cast<long>(truth.size())) continue;
    double sum = 0;
    bool all = true;
    for (long j = centre - half; j < centre + half; ++j) {
      sum += truth[static_cast<size_t>(j)];
      all = all && truth[static_cast<size_t>(j)] > 0;
    }
    if (!all) continue;
    ++truly;
    if (r.Hz[i] <= 0) {
      ++missed;
      continue;
    }
    ++voiced;
    if (std::fabs(1200 * std::log2(r.Hz[i] / (sum / (2 * half)))) > 50) ++off;
  }
  return {voiced ? 100.0 * off / voiced : 101, truly ? 100.0 * missed / truly : 101, 0};
}

double ClickLevel(const Signal& y) { return testx::ClickDb(y, kRate, kRate / 2); }

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> u = 1;
      for (size_t k = 0; k < len / 2; ++k, u *= w) {
        const std::complex<double> t = a[i + k + len / 2] * u;
        a[i + k + len / 2] = a[i + k] - t;
        a[i + k] += t;
      }
    }
  }
}

// Power spectrum (averaged, Hann, n points) of the stretch from a to b.
std::vector<double> Spectrum(const Signal& s, size_t a, size_t b, size_t n = 4096) {
  std::vector<double> p(n / 2 + 1, 0.0);
  for (size_t at = a; at + n <= b; at += n / 2) {
    std::vector<std::complex<double>> f(n);
    for (size_t i = 0; i < n; ++i) f[i] = s[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    Fft(f);
    for (size_t k = 0; k <= n / 2; ++k) p[k] += std::norm(f[k]);
  }
  return p;
}

double ImageLevel(const Signal& y) {
  const std::vector<double> p = Spectrum(y, y.size() / 4, y.size() * 3 / 4);
  double top = 0, above = 0;
  for (size_t k = 1; k < p.size(); ++k) {
    top = std::max(top, p[k]);
    if (k * static_cast<double>(kRate) / 4096 > 11000) above = std::max(above, p[k]);
  }
  return 10 * std::log10(std::max(above, 1e-300) / std::max(top, 1e-300));
}

// Cepstrally smoothed log spectrum (dB), liftered below 1.5 ms.
std::vector<double> Envelope(const Signal& s) {
  const std::vector<double> p = Spectrum(s, s.size() / 4, s.size() * 3 / 4);
  const size_t n = 4096;
  std::vector<std::complex<double>> c(n);
  for (size_t k = 0; k < n; ++k) c[k] = std::log(p[std::min(k, n - k)] + 1e-20);
  Fft(c);
  const size_t keep = static_cast<size_t>(0.0015 * kRate);
  for (size_t q = keep; q < n - keep; ++q) c[q] = 0;
  Fft(c);
  std::vector<double> e(n / 2 + 1);
  for (size_t k = 0; k <= n / 2; ++k) e[k] = 10 / std::log(10.0) * c[k].real() / static_cast<double>(n);
  return e;
}

double EnvelopeDifference(const Signal& in, const Signal& out) {
  const std::vector<double> a = Envelope(in), b = Envelope(out);
  std::vector<double> d;
  for (size_t k = 0; k < a.size(); ++k) {
    const double hz = k * static_cast<double>(kRate) / 4096;
    if (hz >= 300 && hz <= 4000) d.push_back(b[k] - a[k]);
  }
  double mean = 0;
  for (double v : d) mean += v;
  mean /= static_cast<double>(d.size());
  double diff = 0;
  for (double v : d) diff += std::fabs(v - mean);
  return diff / static_cast<double>(d.size());
}

double LockTime(const Signal& out, double onset, double targetHz) {
  constexpr int kHop = 64;
  const std::vector<PitchFrame> f = Track(out, targetHz / 2.3, targetHz * 2.3, targetHz, kHop);
  int run = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    const double t = static_cast<double>(i * kHop) / kRate;  // the frame's middle
    if (t < onset) continue;
    const bool near = f[i].Hz > 0 && std::fabs(1200 * std::log2(f[i].Hz / targetHz)) < 50;
    run = near ? run + 1 : 0;
    if (run == 3) return 1000 * (t - onset) - 1000.0 * 2 * kHop / kRate;
  }
  return 1e9;
}

std::string Fixed(double v, int decimals = 1) {
  if (v >= 1e8) return "none";
  char s[32];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

// The pitch measure on voices whose pitch is known: the reference pitch
// against the truth (off: of the frames it calls voiced; missed: voiced
// frames it leaves out), and the voice's ideal octaves (the same contour at
// half and twice the pitch, the same vowel) measured as a method's output is.
// A right measure gives 0 for the octaves; anything it finds there it would
// charge to every method.
void MeasureCheck(const std::vector<Input>& inputs) {
  std::printf(
      "## The pitch measure on voices of known pitch\n\n"
      "| voice | reference off / missed (%%) | ideal bass off / octave (%%) | ideal alto off / octave (%%) |\n"
      "|---|---|---|---|\n");
  auto row = [](const std::string& name, const Contour& truth, const Signal& voice, const Signal& bass,
                const Signal& alto) {
    const Reference r = InputPitch(voice);
    const PitchFigures t = AgainstTruth(r, truth);
    std::printf("| %s | %s / %s |", name.c_str(), Fixed(t.Off).c_str(), Fixed(t.Octave).c_str());
    for (const auto& [out, ratio] : {std::pair{&bass, 0.5}, std::pair{&alto, 2.0}}) {
      if (out->empty()) {
        std::printf(" - |");
        continue;
      }
      const PitchFigures p = Pitch(r, *out, ratio);
      std::printf(" %s / %s |", Fixed(p.Off).c_str(), Fixed(p.Octave).c_str());
    }
    std::printf("\n");
  };
  for (const Input& in : inputs) {
    if (in.Truth.empty()) continue;
    row(in.Name, in.Truth, in.Samples, PulseVowel(in.Truth, in.F1, in.F2, 0.5),
        PulseVowel(in.Truth, in.F1, in.F2, 2.0));
  }
  // A low male voice gliding an octave and back (its bass near 40 Hz).
  Contour glide(static_cast<size_t>(3.0 * kRate));
  for (size_t i = 0; i < glide.size(); ++i) glide[i] = 80.0 * std::pow(2.0, std::sin(M_PI * i / glide.size()));
  row("pulse /a/ gliding 80-160-80 Hz", glide, PulseVowel(glide, 700, 1200), PulseVowel(glide, 700, 1200, 0.5),
      PulseVowel(glide, 700, 1200, 2.0));
  // Bare impulse trains whose periods are not whole samples: the hardest
  // case for a difference function on a sample grid.
  for (double hz : {55.0, 82.4, 246.9}) {
    Contour f0(static_cast<size_t>(2.0 * kRate), hz);
    Signal s(f0.size(), 0.0f), bass(f0.size(), 0.0f), alto(f0.size(), 0.0f);
    for (double t = 0; t < static_cast<double>(s.size()); t += kRate / hz) s[static_cast<size_t>(t)] = 0.5f;
    for (double t = 0; t < static_cast<double>(s.size()); t += 2 * kRate / hz) bass[static_cast<size_t>(t)] = 0.5f;
    for (double t = 0; t < static_cast<double>(s.size()); t += 0.5 * kRate / hz) alto[static_cast<size_t>(t)] = 0.5f;
    row("impulses at " + Fixed(hz) + " Hz", f0, s, bass, alto);
  }
  std::printf("\n");
}

// Frame by frame (for finding where a method is off): the input's reference
// pitch, the Refined tracker's pitch, the pitch of the Refined shifter's
// output feeding the section (at the input's pitch), and each method's
// output divided by the section's ratio, each at the delay that suits it.
// The bass and alto formant factors may be other than the report's (1.0
// and 1.0 show what the cycles' re-synthesis does to the pitch without a
// formant move); cycles lists every cycle the shifter measures.
struct FrameOptions {
  float BassFormant = 2.0f, AltoFormant = 0.5f;
  bool Cycles = false;
};

void Frames(const Input& in, const std::vector<Method>& methods, const FrameOptions& options) {
  const Reference r = InputPitch(in.Samples);
  for (Section k : {kBass, kAlto}) {
    const double ratio = k == kBass ? 0.5 : 2.0;
    tw::tEnsembleEngine e;
    e.RequestSettings(kRate, {options.BassFormant, 0.8f, 8000.0f, 0.05f, 0.8f}, {1.0f, 0.8f, 8000.0f, 0.05f, 0.8f},
                      {options.AltoFormant, 1.5f, 8000.0f, 0.05f, 0.8f});
    e.RequestTracking(tw::tmRefined);
    Signal shifted(in.Samples.size()), section(in.Samples.size());
    std::vector<double> tracked;
    std::vector<std::string> moves(in.Samples.size() / kPitchHop + 1);
    e.BeginBlock(k == kBass, false, k == kAlto);
    int32_t start = -1, position = -1;
    int64_t measured = 0;
    for (size_t i = 0; i < in.Samples.size(); ++i) {
      const auto o = e.Process(in.Samples[i]);
      section[i] = k == kBass ? o.Bass : o.Alto;
      const auto& f = e.FormantShifter();
      shifted[i] = k == kBass ? f.HalfSpeedOut : f.DoubleSpeedOut;
      // How the head that feeds the section moved on where it did not go on
      // into the next sample: r = replayed its cycle, s = skipped ahead.
      const auto& head = f.Head(k == kBass ? tw::tFormantShifter::kHalf : tw::tFormantShifter::kDouble);
      if (position >= 0 && head.Position != ((position + 1) & head.RingMask()))
        moves[i / kPitchHop] += head.CycleStart == start ? "r" : "s";
      start = head.CycleStart;
      position = head.Position;
      // How the newest cycle was measured: g = without the tracker's
      // period, o = a period far from it, L = a cut far longer than its period.
      if (f.MeasuredCycles != measured) {
        measured = f.MeasuredCycles;
        if (options.Cycles)
          std::printf("cycle %7.1f ms cut %5d guide %7.2f period %7.2f\n", 1000.0 * i / kRate, f.MeasuredCut,
                      f.MeasuredGuide, f.MeasuredPeriod);
        if (f.MeasuredGuide <= 0) moves[i / kPitchHop] += "g";
        else if (std::fabs(std::log2(f.MeasuredPeriod / f.MeasuredGuide)) > 0.3) moves[i / kPitchHop] += "o";
        if (f.MeasuredCut > 2.6 * f.MeasuredPeriod) moves[i / kPitchHop] += "L";
      }
      if (i % kPitchHop == 0) tracked.push_back(e.PitchTracker().Period > 0 ? kRate / e.PitchTracker().Period : 0);
    }
    if (options.Cycles) {
      // How alike the shifter's output is after one and after two tracked
      // periods (normalised correlation over two periods), frame by frame.
      auto alike = [&](const Signal& x, size_t end, int lag, int length) {
        double xy = 0, xx = 0, yy = 0;
        for (int j = 0; j < length; ++j) {
          const double a = x[end - 1 - j], b = x[end - 1 - j - lag];
          xy += a * b;
          xx += a * a;
          yy += b * b;
        }
        return xy / std::sqrt(xx * yy + 1e-30);
      };
      for (size_t f = 0; f < tracked.size(); ++f) {
        if (tracked[f] <= 0) continue;
        const int t = static_cast<int>(std::lround(kRate / tracked[f]));
        const size_t end = f * kPitchHop;
        if (end < static_cast<size_t>(4 * t) + 1) continue;
        std::printf("alike %6.0f ms T %d: input %5.2f %5.2f shifted %5.2f %5.2f\n", 1000.0 * end / kRate, t,
                    alike(in.Samples, end, t, 2 * t), alike(in.Samples, end, 2 * t, 2 * t),
                    alike(shifted, end, t, 2 * t), alike(shifted, end, 2 * t, 2 * t));
      }
    }
    struct Column {
      std::string Name;
      std::vector<double> Hz;
    };
    std::vector<Column> columns;
    auto add = [&](std::string name, const Signal& out, double scale) {
      const PitchFigures p = Pitch(r, out, scale);
      const std::vector<PitchFrame> o = Track(out, scale * r.Lowest / 2.3, scale * r.Highest * 2.3, scale * r.Typical);
      Column c{name + " (" + Fixed(p.Off) + " %, lag " + std::to_string(p.Delay) + ")", {}};
      for (size_t i = 0; i < r.Hz.size(); ++i) {
        const size_t j = i + static_cast<size_t>(p.Delay);
        c.Hz.push_back(j < o.size() ? o[j].Hz / scale : 0);
      }
      columns.push_back(std::move(c));
    };
    add("shifter", shifted, 1.0);
    {
      // The octave path alone, on the unshifted input.
      tw::tPitchTracker tracker;
      tw::tRefinedOctaver octaver(k == kAlto);
      tracker.SetSampleRate(kRate);
      std::vector<float> ring = tw::tRefinedOctaver::MakeRing(tw::tRefinedOctaver::RingLengthFor(kRate));
      octaver.AdoptRing(ring);
      octaver.SetSampleRate(kRate);
      Signal alone(in.Samples.size());
      for (size_t i = 0; i < in.Samples.size(); ++i) {
        tracker.Process(in.Samples[i]);
        alone[i] = octaver.Process(in.Samples[i], tracker.Period);
      }
      add("octaver alone", alone, ratio);
    }
    add("section", section, ratio);
    for (const Method& m : methods) add(m.Name, m.Run(in.Samples, k), ratio);
    std::printf("# %s, %s: ms, input Hz, tracker Hz, then cents off per column (. = within 50, * = octave)\n",
                in.Name.c_str(), kSectionNames[k]);
    for (const Column& c : columns) std::printf("#   %s\n", c.Name.c_str());
    for (size_t i = 0; i < r.Hz.size(); ++i) {
      if (r.Hz[i] <= 0) continue;
      std::printf("%6.0f %6.1f %6.1f %5s", 1000.0 * i * kPitchHop / kRate, r.Hz[i], i < tracked.size() ? tracked[i] : 0,
                  i < moves.size() ? moves[i].c_str() : "");
      for (const Column& c : columns) {
        const double cents = c.Hz[i] > 0 ? 1200 * std::log2(c.Hz[i] / r.Hz[i]) : 1e9;
        if (std::fabs(cents) <= 50) std::printf("      .");
        else if (cents > 1e8) std::printf("   none");
        else std::printf(" %5.0f%s", cents, std::fabs(std::fabs(cents) - 1200) < 150 ? "*" : " ");
      }
      std::printf("\n");
    }
  }
}

// Where the alto's images come from (--images): for each vowel, the
// strongest line above the input's band (11025 Hz for espeak-ng's voices,
// 11 kHz for the others) in the input, in the Refined shifter's double-speed
// output (the formants moved down 2x: its band ends at half the input's)
// and in the Refined alto, at the formant factor that keeps the vowel (0.5)
// and at the knob's default (0.57, whose band ends 14 % higher), each
// against its own strongest line; and the band the engine measured.
void Images(const std::vector<Input>& inputs) {
  std::printf(
      "| input | input above its band | shifter above its band, 0.5 | alto above the band, 0.5 | alto above the band, "
      "0.57 | band measured (Hz) |\n|---|---|---|---|---|---|\n");
  auto above = [](const Signal& y, double hz) {
    const std::vector<double> p = Spectrum(y, y.size() / 4, y.size() * 3 / 4);
    double top = 0, band = 0;
    for (size_t k = 1; k < p.size(); ++k) {
      top = std::max(top, p[k]);
      if (k * static_cast<double>(kRate) / 4096 > hz) band = std::max(band, p[k]);
    }
    return 10 * std::log10(std::max(band, 1e-300) / std::max(top, 1e-300));
  };
  for (const Input& in : inputs) {
    if (!in.Vowel) continue;
    const double band = in.Truth.empty() ? 11025.0 : 11000.0;
    std::printf("| %s | %s |", in.Name.c_str(), Fixed(above(in.Samples, band)).c_str());
    double measured = 0;
    for (float factor : {0.5f, 0.57f}) {
      tw::tEnsembleEngine e;
      e.RequestSettings(kRate, {2.0f, 0.8f, 8000.0f, 0.05f, 0.8f}, {1.0f, 0.8f, 8000.0f, 0.05f, 0.8f},
                        {factor, 1.5f, 8000.0f, 0.05f, 0.8f});
      e.RequestTracking(tw::tmRefined);
      e.BeginBlock(false, false, true);
      Signal shifted(in.Samples.size()), alto(in.Samples.size());
      for (size_t i = 0; i < in.Samples.size(); ++i) {
        alto[i] = e.Process(in.Samples[i]).Alto;
        shifted[i] = e.FormantShifter().DoubleSpeedOut;
      }
      if (factor == 0.5f) std::printf(" %s |", Fixed(above(shifted, 0.5 * band)).c_str());
      std::printf(" %s |", Fixed(above(alto, 2 * factor * band)).c_str());
      measured = e.InputBand().Top();
    }
    std::printf(" %s |\n", Fixed(measured, 0).c_str());
  }
  std::printf("\n");
}

// --- the spectrogram picture --------------------------------------------------

void Spectrogram(const std::vector<std::pair<std::string, Signal>>& rows, const std::string& file) {
  constexpr int kWidth = 900, kBand = 220, kN = 2048, kTop = 8000;
  const int height = kBand * static_cast<int>(rows.size());
  std::vector<unsigned char> rgb(static_cast<size_t>(kWidth * height * 3), 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    const Signal& s = rows[r].second;
    const size_t hop = std::max<size_t>(1, (s.size() - kN) / kWidth);
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = static_cast<size_t>(x) * hop;
      if (at + kN > s.size()) break;
      std::vector<std::complex<double>> f(kN);
      for (int i = 0; i < kN; ++i) f[i] = s[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / kN));
      Fft(f);
      for (int y = 0; y < kBand - 4; ++y) {
        const double hz = (kBand - 4 - y) * static_cast<double>(kTop) / (kBand - 4);
        const size_t k = static_cast<size_t>(hz * kN / kRate);
        const double db = 10 * std::log10(std::norm(f[k]) + 1e-12);
        const double v = std::clamp((db + 40) / 90, 0.0, 1.0);  // -40 .. +50 dB
        unsigned char* px = &rgb[(static_cast<size_t>(r * kBand + y) * kWidth + x) * 3];
        px[0] = static_cast<unsigned char>(255 * std::min(1.0, 1.6 * v));
        px[1] = static_cast<unsigned char>(255 * std::clamp(1.6 * v - 0.6, 0.0, 1.0));
        px[2] = static_cast<unsigned char>(255 * std::clamp(0.4 + 0.6 * v - 1.2 * v * v, 0.0, 1.0));
      }
    }
    for (int x = 0; x < kWidth; ++x)
      for (int y = kBand - 4; y < kBand; ++y) {
        unsigned char* px = &rgb[(static_cast<size_t>(r * kBand + y) * kWidth + x) * 3];
        px[0] = px[1] = px[2] = 255;
      }
  }
  // Each band's name in its top left corner, white on a dark box, twice the
  // font's own size.
  for (size_t r = 0; r < rows.size(); ++r) {
    static char quads[60000];
    std::string text = rows[r].first;
    const int count = stb_easy_font_print(0, 0, text.data(), nullptr, quads, sizeof quads);
    const int textWidth = stb_easy_font_width(text.data());
    const int x0 = 8, y0 = static_cast<int>(r) * kBand + 8, scale = 2;
    for (int y = y0 - 4; y < y0 + 7 * scale + 4; ++y)
      for (int x = x0 - 4; x < x0 + textWidth * scale + 4 && x < kWidth; ++x) {
        unsigned char* px = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
        px[0] = px[1] = px[2] = 20;
      }
    const float* v = reinterpret_cast<const float*>(quads);
    for (int q = 0; q < count; ++q) {
      // Four vertices of 16 bytes (x, y, z, colour) per quad.
      const float qx0 = v[q * 16], qy0 = v[q * 16 + 1], qx1 = v[q * 16 + 8], qy1 = v[q * 16 + 9];
      for (int y = static_cast<int>(qy0 * scale); y < static_cast<int>(qy1 * scale); ++y)
        for (int x = static_cast<int>(qx0 * scale); x < static_cast<int>(qx1 * scale); ++x) {
          unsigned char* px = &rgb[(static_cast<size_t>(y0 + y) * kWidth + x0 + x) * 3];
          px[0] = px[1] = px[2] = 255;
        }
    }
  }
  stbi_write_png(file.c_str(), kWidth, height, 3, rgb.data(), kWidth * 3);
}

}  // namespace

int main(int argc, char** argv) {
  std::string png, only, frames;
  bool checkOnly = false, pitchOnly = false, envelopes = false, imagesOnly = false;
  FrameOptions frameOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png" && i + 1 < argc) png = argv[++i];
    if (a == "--check") checkOnly = true;
    if (a == "--pitch") pitchOnly = true;
    if (a == "--methods" && i + 1 < argc) only = argv[++i];
    if (a == "--frames" && i + 1 < argc) frames = argv[++i];
    if (a == "--formants" && i + 2 < argc) {
      frameOptions.BassFormant = std::strtof(argv[++i], nullptr);
      frameOptions.AltoFormant = std::strtof(argv[++i], nullptr);
    }
    if (a == "--cycles") frameOptions.Cycles = true;
    if (a == "--envelopes") envelopes = true;
    if (a == "--images") imagesOnly = true;
    if (a == "--help") {
      std::printf(
          "quality_report [--png FILE] [--check] [--pitch] [--methods A,B] [--envelopes] [--images]\n"
          "               [--frames INPUT [--formants BASS ALTO] [--cycles]]\n"
          "  --check    only the pitch measure on voices of known pitch\n"
          "  --pitch    only the pitch table (skips the measure check and the other figures)\n"
          "  --methods  only these methods (Classic, Refined, R2, R3), comma-separated\n"
          "  --frames   frame by frame pitch of the inputs whose name contains INPUT: the input, the\n"
          "             Refined tracker, the Refined shifter's output (at the input's pitch), the\n"
          "             octave path alone on the input, the Refined section, and each method\n"
          "  --formants the bass and alto formant factors of --frames (default 2.0 0.5)\n"
          "  --cycles   with --frames: every cycle the shifter measures (cut, tracked and measured period)\n"
          "  --envelopes only the envelope difference of each vowel, by method and section\n"
          "  --images   only where the Refined alto's images come from: each vowel's strongest line above its\n"
          "             band in the input, the shifter's output and the alto (formants 0.5 and 0.57)\n");
      return 0;
    }
  }

  std::vector<Method> methods = {
      {"Classic", [](const Signal& s, Section k) { return RunEngine(s, k, tw::tmClassic); }},
      {"Refined", [](const Signal& s, Section k) { return RunEngine(s, k, tw::tmRefined); }},
  };
#if TW_HAVE_RUBBERBAND
  methods.push_back({"R2", [](const Signal& s, Section k) { return RunRubberBand(s, k, false); }});
  methods.push_back({"R3", [](const Signal& s, Section k) { return RunRubberBand(s, k, true); }});
#endif
  if (!only.empty()) {
    std::erase_if(methods,
                  [&](const Method& m) { return ("," + only + ",").find("," + m.Name + ",") == std::string::npos; });
  }

  std::vector<Input> inputs;
  auto add = [&](std::string name, Signal s, bool vowel) {
    if (!s.empty()) inputs.push_back({std::move(name), std::move(s), vowel});
  };
  add("male sung /a/", Espeak("en+m3", 50, 40, "aaaaaaaaaaaaaaah"), true);
  add("female sung /a/", Espeak("en+f3", 75, 40, "aaaaaaaaaaaaaaah"), true);
  add("male sentence", Espeak("en+m3", 45, 150, "The quick brown fox jumps over the lazy dog."), false);
  add("female sentence", Espeak("en+f3", 70, 150, "The quick brown fox jumps over the lazy dog."), false);
  add("male spoken vowels", Espeak("en+m1", 40, 110, "I see you owe a ray"), false);
  add("female spoken vowels", Espeak("en+f2", 60, 110, "I see you owe a ray"), false);
  auto pulse = [&](std::string name, double hz, double jitter, double vibrato, double f1, double f2) {
    Contour truth = VoiceContour(hz, jitter, vibrato, 2.0);
    Signal s = PulseVowel(truth, f1, f2);
    inputs.push_back({std::move(name), std::move(s), true, std::move(truth), f1, f2});
  };
  pulse("pulse /a/ 110 Hz, 1 % jitter", 110, 0.01, 0, 700, 1200);
  pulse("pulse /a/ 110 Hz, 2 % jitter", 110, 0.02, 0, 700, 1200);
  pulse("pulse /i/ 220 Hz, 1 % jitter, vibrato", 220, 0.01, 40, 300, 2300);
  pulse("pulse /o/ 330 Hz, 2 % jitter, vibrato", 330, 0.02, 60, 500, 900);
  pulse("pulse /u/ 165 Hz, 2 % jitter", 165, 0.02, 0, 320, 800);

  std::printf("# Octave sections: sound quality\n\n");
  std::printf(
      "Generated by `./dev quality` (`build/bench/quality_report`). One section at a time, fully wet, "
      "formant settings that keep the vowel (bass 2.0x, alto 0.5x); Rubber Band offline with formants "
      "preserved, R2 = its faster engine, R3 = its finer one, pitch scale 0.5 and 2.0.\n\n");

  if (!frames.empty()) {
    for (const Input& in : inputs)
      if (in.Name.find(frames) != std::string::npos) Frames(in, methods, frameOptions);
    return 0;
  }
  if (imagesOnly) {
    Images(inputs);
    return 0;
  }
  if (envelopes) {
    for (const Input& in : inputs) {
      if (!in.Vowel) continue;
      std::printf("%-40s", in.Name.c_str());
      for (Section k : {kBass, kAlto})
        for (const Method& m : methods)
          std::printf(" %s %s %5.2f", m.Name.c_str(), kSectionNames[k],
                      EnvelopeDifference(in.Samples, m.Run(in.Samples, k)));
      std::printf("\n");
    }
    return 0;
  }
  if (!pitchOnly) MeasureCheck(inputs);
  if (checkOnly) return 0;

  // Pitch.
  std::printf("## Frames more than 50 cents off / an octave off (%% of the input's voiced frames)\n\n| input |");
  for (Section k : {kBass, kAlto})
    for (const Method& m : methods) std::printf(" %s %s |", m.Name.c_str(), kSectionNames[k]);
  std::printf("\n|---|");
  for (size_t i = 0; i < 2 * methods.size(); ++i) std::printf("---|");
  std::printf("\n");
  std::vector<double> totals(2 * methods.size(), 0.0);
  for (const Input& in : inputs) {
    const Signal padded = WithTail(in.Samples);
    const Reference f0 = InputPitch(padded);
    std::printf("| %s |", in.Name.c_str());
    for (Section k : {kBass, kAlto}) {
      for (size_t m = 0; m < methods.size(); ++m) {
        const Signal out = methods[m].Run(padded, k);
        const PitchFigures p = Pitch(f0, out, k == kBass ? 0.5 : 2.0);
        totals[k * methods.size() + m] += p.Off;
        std::printf(" %s / %s |", Fixed(p.Off).c_str(), Fixed(p.Octave).c_str());
      }
    }
    std::printf("\n");
  }
  std::printf("| **mean** |");
  for (double t : totals) std::printf(" **%s** |", Fixed(t / static_cast<double>(inputs.size())).c_str());
  std::printf("\n\n");
  if (pitchOnly) return 0;

  // Clicks, images, envelope, lock.
  const Signal sine = Sine(220, 2.0);
  const Signal onsetNote = PulseVowel(220, 0.01, 0, 700, 1200, 0.7, 0.3);
  std::printf("## Clicks, images, lock and envelope\n\n");
  std::printf(
      "| method | section | clicks on a 220 Hz sine (dB re peak) | images above 11 kHz on vowels (dB re "
      "peak, worst) | lock after an onset (ms) | envelope difference on vowels (dB, mean) |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (Section k : {kBass, kAlto}) {
    for (const Method& m : methods) {
      const double clicks = ClickLevel(m.Run(sine, k));
      double images = -300, envelope = 0;
      int vowels = 0;
      for (const Input& in : inputs) {
        if (!in.Vowel) continue;
        const Signal out = m.Run(in.Samples, k);
        images = std::max(images, ImageLevel(out));
        envelope += EnvelopeDifference(in.Samples, out);
        ++vowels;
      }
      const double lock = LockTime(m.Run(onsetNote, k), 0.3, k == kBass ? 110 : 440);
      std::printf("| %s | %s | %s | %s | %s | %s |\n", m.Name.c_str(), kSectionNames[k], Fixed(clicks).c_str(),
                  Fixed(images).c_str(), Fixed(lock, 0).c_str(), Fixed(envelope / std::max(vowels, 1), 2).c_str());
    }
  }

  // Speed: every input one after another, each method the best of five
  // runs, the methods taking turns (the machine is shared: the fastest run
  // is the one least disturbed, and a busy spell falls on all of them).
  Signal all;
  for (const Input& in : inputs) all.insert(all.end(), in.Samples.begin(), in.Samples.end());
  std::vector<double> best(2 * methods.size(), 1e9);
  for (int run = 0; run < 5; ++run) {
    for (Section k : {kBass, kAlto}) {
      for (size_t m = 0; m < methods.size(); ++m) {
        const auto t0 = std::chrono::steady_clock::now();
        const Signal out = methods[m].Run(all, k);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best[k * methods.size() + m] = std::min(best[k * methods.size() + m], t);
      }
    }
  }
  std::printf(
      "\n## Speed (input seconds per second of processing: all inputs, one section, the best of five runs)\n\n"
      "| method | bass | alto |\n|---|---|---|\n");
  const double audio = static_cast<double>(all.size()) / kRate;
  for (size_t m = 0; m < methods.size(); ++m) {
    std::printf("| %s | %s | %s |\n", methods[m].Name.c_str(), Fixed(audio / best[m], 0).c_str(),
                Fixed(audio / best[methods.size() + m], 0).c_str());
  }

  if (!png.empty() && !inputs.empty()) {
    const Signal& solo = inputs[0].Samples;
    Spectrogram({{"solo: " + inputs[0].Name + ", 0..8 kHz", solo},
                 {"Classic bass", RunEngine(solo, kBass, tw::tmClassic)},
                 {"Refined bass", RunEngine(solo, kBass, tw::tmRefined)}},
                png);
    std::printf("\nSpectrogram (0..8 kHz) of the %s: the solo, the Classic bass, the Refined bass: `%s`.\n",
                inputs[0].Name.c_str(), png.c_str());
  }
  return 0;
}
