#include "render.h"

#include <fcntl.h>
#if THRONGWELL_HAVE_SAMPLERATE
#include <samplerate.h>
#endif
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "push.h"
#include "throngwell/ddx.h"

namespace throngwell::cli {
namespace {

using host::StoredValues;

// --- the file being written -------------------------------------------------

// The temporary file lives next to the output and is renamed onto it only
// when everything has been written, so an interrupted or failed render never
// leaves a half-written output. Its path is kept in a plain buffer so that a
// signal handler may remove it.
char gTempPath[4096];
std::atomic<bool> gTempLive{false};

extern "C" void removeTempAndExit(int sig) {
  if (gTempLive.load()) unlink(gTempPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

class TempOutput {
 public:
  // Creates the temporary file; returns an error message or "".
  std::string create(const std::string& output) {
    const size_t slash = output.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    const std::string pattern = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    if (pattern.size() >= sizeof gTempPath) return "output path is too long";
    std::memcpy(gTempPath, pattern.c_str(), pattern.size() + 1);
    fd_ = mkstemp(gTempPath);
    if (fd_ < 0) return "cannot write to '" + dir + "': " + std::strerror(errno);
    gTempLive.store(true);
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, removeTempAndExit);
    return {};
  }
  int fd() const { return fd_; }
  // The descriptor now belongs to libsndfile.
  void handedOver() { fd_ = -1; }
  std::string commit(const std::string& output) {
    if (rename(gTempPath, output.c_str()) != 0) return "cannot write '" + output + "': " + std::strerror(errno);
    gTempLive.store(false);
    return {};
  }
  ~TempOutput() {
    if (fd_ >= 0) close(fd_);
    if (gTempLive.exchange(false)) unlink(gTempPath);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
  }

 private:
  int fd_ = -1;
};

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

#if THRONGWELL_HAVE_SAMPLERATE
struct SrcDeleter {
  void operator()(SRC_STATE* s) const { src_delete(s); }
};
#endif

// --- the solo source: the input's first channel, at the processing rate -----

class Source {
 public:
  Source(SNDFILE* file, int channels, double ratio) : file_(file), channels_(channels), ratio_(ratio) {
    chunk_.resize(static_cast<size_t>(channels_) * kChunk);
#if THRONGWELL_HAVE_SAMPLERATE
    mono_.resize(kChunk);
#endif
  }

  std::string start() {
    if (ratio_ == 1.0) return {};
#if THRONGWELL_HAVE_SAMPLERATE
    int error = 0;
    src_.reset(src_new(SRC_SINC_BEST_QUALITY, 1, &error));
    if (!src_) return std::string("cannot resample: ") + src_strerror(error);
    return {};
#else
    return "cannot resample: this throngwell was built without libsamplerate (leave out --rate)";
#endif
  }

  // Fills out with up to n frames; returns how many came from the input (the
  // caller fills the rest with silence).
  int read(float* out, int n) {
#if THRONGWELL_HAVE_SAMPLERATE
    if (src_) return readResampled(out, n);
#endif
    int got = 0;
    while (got < n) {
      const int r = readFile(out + got, n - got);
      if (r == 0) break;
      got += r;
    }
    return got;
  }

 private:
  static constexpr int kChunk = 4096;

  int readFile(float* out, int n) {
    n = std::min(n, kChunk);
    const sf_count_t got = sf_readf_float(file_, chunk_.data(), n);
    for (sf_count_t i = 0; i < got; ++i) out[i] = chunk_[static_cast<size_t>(i * channels_)];
    return static_cast<int>(got);
  }

#if THRONGWELL_HAVE_SAMPLERATE
  int readResampled(float* out, int n) {
    int produced = 0;
    while (produced < n && !drained_) {
      if (monoPos_ == monoLen_ && !eof_) {
        monoLen_ = readFile(mono_.data(), kChunk);
        monoPos_ = 0;
        eof_ = monoLen_ == 0;
      }
      SRC_DATA d{};
      d.data_in = mono_.data() + monoPos_;
      d.input_frames = monoLen_ - monoPos_;
      d.data_out = out + produced;
      d.output_frames = n - produced;
      d.end_of_input = eof_ ? 1 : 0;
      d.src_ratio = ratio_;
      if (src_process(src_.get(), &d) != 0) {
        drained_ = true;
        break;
      }
      monoPos_ += static_cast<int>(d.input_frames_used);
      produced += static_cast<int>(d.output_frames_gen);
      if (eof_ && d.output_frames_gen == 0) drained_ = true;
    }
    return produced;
  }
#endif

  SNDFILE* file_;
  int channels_;
  double ratio_;
  std::vector<float> chunk_;
#if THRONGWELL_HAVE_SAMPLERATE
  std::vector<float> mono_;  // input waiting for the resampler
  int monoPos_ = 0, monoLen_ = 0;
  bool eof_ = false, drained_ = false;
  std::unique_ptr<SRC_STATE, SrcDeleter> src_;
#endif
};

// --- the effect -------------------------------------------------------------

class Effect {
 public:
  Effect() : handle_(DelphiCreateEffect()) {}
  ~Effect() {
    if (started_) DelphiStopTransform(handle_);
    DelphiFreeEffect(handle_);
  }
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // Negotiates stereo frames at the rate, 32-bit float or 16-bit PCM.
  bool setFormat(int rate, bool pcm16) {
    const uint16_t bits = pcm16 ? 16 : 32;
    const uint16_t blockAlign = static_cast<uint16_t>(2 * bits / 8);
    uint8_t wf[DDX_WAVEFORMAT_SIZE] = {};
    put16(wf + 0, pcm16 ? 1 : 3);
    put16(wf + 2, 2);
    put32(wf + 4, static_cast<uint32_t>(rate));
    put32(wf + 8, static_cast<uint32_t>(rate) * blockAlign);
    put16(wf + 12, blockAlign);
    put16(wf + 14, bits);
    if (DelphiCheckInputFormat(handle_, wf) == 0) return false;
    DelphiSetInputFormat(handle_, wf);
    return true;
  }
  void setParameters(const StoredValues& values) {
    StoredValues pushed = host::nothingPushed();
    host::pushParameters(handle_, values, pushed);
  }
  void start() {
    DelphiStartTransform(handle_);
    started_ = true;
  }
  void transform(void* frames, int n) { DelphiTransformInPlace(handle_, frames, n); }

 private:
  static void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  DDXHandle handle_;
  bool started_ = false;
};

// --- formats ----------------------------------------------------------------

std::string_view formatName(FileFormat f) {
  switch (f) {
    case FileFormat::Wav: return "WAV";
    case FileFormat::Flac: return "FLAC";
    case FileFormat::Aiff: return "AIFF";
    case FileFormat::Ogg: return "Ogg Vorbis";
  }
  return "";
}

std::optional<FileFormat> formatFromExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "wav" || ext == "wave") return FileFormat::Wav;
  if (ext == "flac") return FileFormat::Flac;
  if (ext == "aif" || ext == "aiff") return FileFormat::Aiff;
  if (ext == "ogg" || ext == "oga") return FileFormat::Ogg;
  return std::nullopt;
}

// The libsndfile format for the output, or an error message.
std::string outputFormat(const RenderOptions& o, int& sfFormat, std::string& description) {
  const std::optional<FileFormat> f = o.format ? o.format : formatFromExtension(o.output);
  if (!f) return "cannot tell the output format from '" + o.output + "': use .wav, .flac, .aiff or .ogg, or --format";
  int major = 0;
  switch (*f) {
    case FileFormat::Wav: major = SF_FORMAT_WAV; break;
    case FileFormat::Flac: major = SF_FORMAT_FLAC; break;
    case FileFormat::Aiff: major = SF_FORMAT_AIFF; break;
    case FileFormat::Ogg: major = SF_FORMAT_OGG; break;
  }
  SampleBits bits = o.bits ? *o.bits : (*f == FileFormat::Flac ? SampleBits::Pcm24 : SampleBits::Float32);
  int sub = 0;
  if (*f == FileFormat::Ogg) {
    if (o.bits) return "--bits does not apply to Ogg Vorbis output";
    sub = SF_FORMAT_VORBIS;
    description = "Ogg Vorbis";
  } else {
    if (*f == FileFormat::Flac && bits == SampleBits::Float32) return "FLAC stores no float samples: use --bits 16 or 24";
    sub = bits == SampleBits::Pcm16 ? SF_FORMAT_PCM_16 : bits == SampleBits::Pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    description = std::string(bits == SampleBits::Pcm16 ? "16-bit" : bits == SampleBits::Pcm24 ? "24-bit" : "32-bit float") +
                  " " + std::string(formatName(*f));
  }
  sfFormat = major | sub;
  return {};
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// --- progress ---------------------------------------------------------------

class Progress {
 public:
  Progress(bool on, int64_t total) : on_(on), total_(std::max<int64_t>(total, 1)) {}
  void update(int64_t done) {
    if (!on_) return;
    const int percent = static_cast<int>(std::min<int64_t>(100, done * 100 / total_));
    if (percent == last_) return;
    last_ = percent;
    constexpr int kWidth = 40;
    char bar[kWidth + 1];
    const int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar, percent);
    std::fflush(stderr);
  }
  // Clears the bar's line.
  void finish() {
    if (on_ && last_ >= 0) std::fprintf(stderr, "\r%*s\r", 60, "");
    last_ = -1;
  }
  ~Progress() { finish(); }

 private:
  bool on_;
  int64_t total_;
  int last_ = -1;
};

}  // namespace

double tailSeconds(const StoredValues& v) {
  const host::Parameter& clones = host::parameters()[0];
  const double n = clones.toUser(v[0]);
  const bool vibratoRandom = v[4] >= 0.5f;
  // The latest clone: 1 ms + 9 ms times the spread factor.
  const double timing = 0.001 + 0.009 * (29.0 * v[1] + 1.0);
  // Its vibrato reaches 0.025 of a vibrato period times its depth: the
  // knob's depth times at most 1.25 (the deepest clone), 1.1 (bass) and 1.5
  // (random scaling). The slowest clone runs at 0.69 of the set rate.
  const double lo = (n > 3 || vibratoRandom) ? 1.1 : 0.75;
  const double hi = (n > 3 || vibratoRandom) ? 8.0 : 12.0;
  const double slowest = lo * std::pow(hi / lo, std::clamp<double>(v[3], 0.0, 1.0)) * 0.69;
  const double vibrato = 0.025 * std::max(0.0f, v[2]) * 1.25 * 1.1 * 1.5 / slowest;
  // The pitch engine replays whole cycles of up to 2/75 s, one or two behind
  // in the formant shifter and as many again in the octaver.
  const int split = static_cast<int>(host::parameters()[5].toUser(v[5]));
  const bool engine = split != 0 || std::fabs(v[18] - 0.5f) > 0.02f;
  const double lag = engine ? 0.2 : 0.0;
  const double dry = 0.25 * std::max(0.0f, v[14]);
  return std::max(dry, timing + vibrato + lag) + 0.05;
}

std::string render(const RenderOptions& o) {
  // The input.
  struct stat st{};
  if (stat(o.input.c_str(), &st) != 0) return "cannot read '" + o.input + "': " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "cannot read '" + o.input + "': not a file";
  SF_INFO inInfo{};
  Sndfile in(sf_open(o.input.c_str(), SFM_READ, &inInfo));
  if (!in) {
    if (access(o.input.c_str(), R_OK) != 0) return "cannot read '" + o.input + "': " + std::strerror(errno);
    return "cannot read '" + o.input + "': not a sound file in a supported format (" + sf_strerror(nullptr) + ")";
  }
  if (inInfo.channels < 1 || inInfo.samplerate < 1) return "cannot read '" + o.input + "': no audio in it";

  // The output.
  if (sameFile(o.input, o.output)) return "the output '" + o.output + "' is the input file; choose another name";
  int sfFormat = 0;
  std::string formatText;
  if (std::string e = outputFormat(o, sfFormat, formatText); !e.empty()) return e;
  const int rate = o.rate ? *o.rate : inInfo.samplerate;
  SF_INFO outInfo{};
  outInfo.samplerate = rate;
  outInfo.channels = 2;
  outInfo.format = sfFormat;
  if (!sf_format_check(&outInfo)) return "libsndfile cannot write " + formatText + " at " + std::to_string(rate) + " Hz";

  Source source(in.get(), inInfo.channels, static_cast<double>(rate) / inInfo.samplerate);
  if (std::string e = source.start(); !e.empty()) return e;

  Effect effect;
  if (!effect.setFormat(rate, o.pcm16)) return "the effect does not accept " + std::to_string(rate) + " Hz";
  // The order of an LV2 host: start (activate), then the parameters (the
  // first run), then audio.
  effect.start();
  effect.setParameters(o.values);

  TempOutput temp;
  if (std::string e = temp.create(o.output); !e.empty()) return e;
  Sndfile out(sf_open_fd(temp.fd(), SFM_WRITE, &outInfo, SF_TRUE));
  if (!out) return "cannot write '" + o.output + "': " + sf_strerror(nullptr);
  temp.handedOver();
  if ((sfFormat & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

  const int block = o.block;
  const int64_t tailFrames = static_cast<int64_t>(std::ceil(tailSeconds(o.values) * rate));
  const int64_t expectedInput =
      inInfo.frames > 0 ? static_cast<int64_t>(std::ceil(static_cast<double>(inInfo.frames) * rate / inInfo.samplerate))
                        : 0;
  Progress progress(o.progress && isatty(STDERR_FILENO) && expectedInput > 10LL * rate,
                    expectedInput + tailFrames);

  std::vector<float> mono(static_cast<size_t>(block));
  std::vector<float> frames(2 * static_cast<size_t>(block));
  std::vector<int16_t> pcm(o.pcm16 ? 2 * static_cast<size_t>(block) : 0);
  int64_t inputFrames = 0, written = 0, tailLeft = tailFrames, clipped = 0;
  bool inputDone = false;
  const auto began = std::chrono::steady_clock::now();

  while (!inputDone || tailLeft > 0) {
    int n = block;
    int real = 0;
    if (!inputDone) {
      real = source.read(mono.data(), block);
      inputFrames += real;
      if (real < block) inputDone = true;
      if (inputDone) {
        // The block that holds the end of the input starts the tail.
        const int64_t fill = std::min<int64_t>(block - real, tailLeft);
        tailLeft -= fill;
        n = real + static_cast<int>(fill);
      }
    } else {
      n = static_cast<int>(std::min<int64_t>(block, tailLeft));
      tailLeft -= n;
    }
    if (n == 0) break;
    std::fill(mono.begin() + real, mono.begin() + n, 0.0f);

    if (o.pcm16) {
      for (int i = 0; i < n; ++i) {
        const float s = std::nearbyint(std::clamp(mono[static_cast<size_t>(i)] * 32768.0f, -32768.0f, 32767.0f));
        pcm[2 * static_cast<size_t>(i)] = pcm[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(s);
      }
      effect.transform(pcm.data(), n);
      for (size_t i = 0; i < 2 * static_cast<size_t>(n); ++i) frames[i] = pcm[i] / 32768.0f;
    } else {
      for (int i = 0; i < n; ++i) frames[2 * static_cast<size_t>(i)] = frames[2 * static_cast<size_t>(i) + 1] = mono[static_cast<size_t>(i)];
      effect.transform(frames.data(), n);
    }
    if ((sfFormat & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
      for (size_t i = 0; i < 2 * static_cast<size_t>(n); ++i) clipped += std::fabs(frames[i]) > 1.0f;
    if (sf_writef_float(out.get(), frames.data(), n) != n)
      return "cannot write '" + o.output + "': " + sf_strerror(out.get());
    written += n;
    progress.update(written);
  }

  progress.finish();
  if (sf_close(out.release()) != 0) return "cannot write '" + o.output + "'";
  if (std::string e = temp.commit(o.output); !e.empty()) return e;

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double audio = static_cast<double>(written) / rate;
  if (clipped > 0)
    std::fprintf(stderr, "throngwell: warning: %lld samples clipped in %s; lower the gain or use --bits 32f\n",
                 static_cast<long long>(clipped), o.output.c_str());
  if (!o.quiet) {
    std::printf("%s: %lld frames, %.2f s (%lld input + %lld tail) at %d Hz, stereo %s; %.1fx real time\n",
                o.output.c_str(), static_cast<long long>(written), audio, static_cast<long long>(inputFrames),
                static_cast<long long>(written - inputFrames), rate, formatText.c_str(),
                seconds > 0.0 ? audio / seconds : 0.0);
  }
  return {};
}

}  // namespace throngwell::cli
