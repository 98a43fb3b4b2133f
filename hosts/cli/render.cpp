#include "render.h"

#include <fcntl.h>
#if THRONGWELL_HAVE_SAMPLERATE
#include <samplerate.h>
#endif
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "effect/clone_settings.h"
#include "effect/clone_tables.h"
#include "float_wav_header.h"
#include "output_file.h"
#include "push.h"
#include "throngwell/ddx.h"
#include "wave_format.h"

namespace throngwell::cli {
namespace {

using host::StoredValues;

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

#if THRONGWELL_HAVE_SAMPLERATE
struct SrcDeleter {
  void operator()(SRC_STATE* s) const { src_delete(s); }
};
#endif

RenderResult Failed(std::string message) { return {1, std::move(message)}; }
RenderResult Usage(std::string message) { return {2, std::move(message)}; }

bool IsStdio(const std::string& name) { return name == kStdio; }

// A file name as messages show it.
std::string Shown(const std::string& name) { return IsStdio(name) ? "standard input" : "'" + name + "'"; }

// --- a sound file in memory (standard input and output) ---------------------

// libsndfile reads and writes through these callbacks, so that a pipe gets a
// complete file (a WAV header with the right sizes, a FLAC stream) although
// the stream itself cannot seek.
class MemoryFile {
 public:
  // Reads all of a descriptor; false on a read error.
  bool Slurp(int fd) {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      bytes_.insert(bytes_.end(), chunk, chunk + n);
    }
  }
  // Writes everything to a descriptor; false on a write error.
  bool Spill(int fd) const {
    size_t done = 0;
    while (done < bytes_.size()) {
      const ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  SNDFILE* Open(int mode, SF_INFO* info) { return sf_open_virtual(&kIo, mode, info, this); }
  static const SF_VIRTUAL_IO& Io() { return kIo; }

 private:
  static MemoryFile& Self(void* p) { return *static_cast<MemoryFile*>(p); }
  static sf_count_t Length(void* p) { return static_cast<sf_count_t>(Self(p).bytes_.size()); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* p) {
    MemoryFile& m = Self(p);
    const sf_count_t base = whence == SEEK_CUR ? m.pos_ : whence == SEEK_END ? Length(p) : 0;
    m.pos_ = std::max<sf_count_t>(0, base + offset);
    return m.pos_;
  }
  static sf_count_t Read(void* dst, sf_count_t n, void* p) {
    MemoryFile& m = Self(p);
    const sf_count_t left = std::max<sf_count_t>(0, Length(p) - m.pos_);
    n = std::min(n, left);
    std::memcpy(dst, m.bytes_.data() + m.pos_, static_cast<size_t>(n));
    m.pos_ += n;
    return n;
  }
  static sf_count_t Write(const void* src, sf_count_t n, void* p) {
    MemoryFile& m = Self(p);
    const size_t end = static_cast<size_t>(m.pos_ + n);
    if (end > m.bytes_.size()) m.bytes_.resize(end);
    std::memcpy(m.bytes_.data() + m.pos_, src, static_cast<size_t>(n));
    m.pos_ += n;
    return n;
  }
  static sf_count_t Tell(void* p) { return Self(p).pos_; }
  static inline SF_VIRTUAL_IO kIo{Length, Seek, Read, Write, Tell};

  std::vector<char> bytes_;
  sf_count_t pos_ = 0;
};

// --- the input ----------------------------------------------------------------

struct Input {
  Sndfile File;
  SF_INFO Info{};
  MemoryFile Memory;  // the bytes of standard input
};

RenderResult OpenInput(const std::string& name, Input& in) {
  if (IsStdio(name)) {
    if (!in.Memory.Slurp(STDIN_FILENO)) return Failed(std::string("cannot read standard input: ") + std::strerror(errno));
    in.File.reset(in.Memory.Open(SFM_READ, &in.Info));
    if (!in.File) return Failed(std::string("cannot read standard input: ") + sf_strerror(nullptr));
  } else {
    struct stat st{};
    if (stat(name.c_str(), &st) != 0) return Failed("cannot read '" + name + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Failed("cannot read '" + name + "': not a file");
    in.File.reset(sf_open(name.c_str(), SFM_READ, &in.Info));
    if (!in.File) {
      if (access(name.c_str(), R_OK) != 0) return Failed("cannot read '" + name + "': " + std::strerror(errno));
      return Failed("cannot read '" + name + "': not a sound file in a supported format (" + sf_strerror(nullptr) +
                    ")");
    }
  }
  if (in.Info.channels < 1 || in.Info.samplerate < 1) return Failed("cannot read " + Shown(name) + ": no audio in it");
  return {};
}

// Which input channel is the solo: 0-based, or -1 for the mean of all.
RenderResult ChooseChannel(const RenderOptions& o, const SF_INFO& info, int& channel) {
  channel = o.MixDown ? -1 : o.Channel.value_or(1) - 1;
  if (channel >= info.channels)
    return Usage("--channel " + std::to_string(*o.Channel) + ": " + Shown(o.Input) + " has " +
                 std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels"));
  return {};
}

RenderResult ChooseRate(const RenderOptions& o, const SF_INFO& info, int& rate) {
  rate = o.Rate.value_or(info.samplerate);
  if (!o.Rate && (rate < kMinRate || rate > kMaxRate))
    return Failed(Shown(o.Input) + " is at " + std::to_string(rate) + " Hz; the effect runs at " +
                  std::to_string(kMinRate) + ".." + std::to_string(kMaxRate) +
                  " Hz: resample it with --rate (e.g. --rate 48000)");
  return {};
}

// --- the solo source: one channel (or the mean) at the processing rate ------

class Source {
 public:
  Source(SNDFILE* file, int channels, int channel, double ratio)
      : file_(file), channels_(channels), channel_(channel), ratio_(ratio), peaks_(static_cast<size_t>(channels)) {
    chunk_.resize(static_cast<size_t>(channels_) * kChunk);
#if THRONGWELL_HAVE_SAMPLERATE
    mono_.resize(kChunk);
#endif
  }

  std::string Start() {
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
  int Read(float* out, int n) {
#if THRONGWELL_HAVE_SAMPLERATE
    if (src_) return ReadResampled(out, n);
#endif
    int got = 0;
    while (got < n) {
      const int r = ReadFile(out + got, n - got);
      if (r == 0) break;
      got += r;
    }
    return got;
  }

  // The loudest sample of each input channel read so far.
  const std::vector<float>& Peaks() const { return peaks_; }

 private:
  static constexpr int kChunk = 4096;

  int ReadFile(float* out, int n) {
    n = std::min(n, kChunk);
    const sf_count_t got = sf_readf_float(file_, chunk_.data(), n);
    for (sf_count_t i = 0; i < got; ++i) {
      const float* frame = chunk_.data() + i * channels_;
      float sum = 0.0f;
      for (int c = 0; c < channels_; ++c) {
        sum += frame[c];
        peaks_[static_cast<size_t>(c)] = std::max(peaks_[static_cast<size_t>(c)], std::fabs(frame[c]));
      }
      out[i] = channel_ < 0 ? sum / static_cast<float>(channels_) : frame[channel_];
    }
    return static_cast<int>(got);
  }

#if THRONGWELL_HAVE_SAMPLERATE
  int ReadResampled(float* out, int n) {
    int produced = 0;
    while (produced < n && !drained_) {
      if (monoPos_ == monoLen_ && !eof_) {
        monoLen_ = ReadFile(mono_.data(), kChunk);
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
  int channel_;  // -1: the mean of all channels
  double ratio_;
  std::vector<float> chunk_;
  std::vector<float> peaks_;
#if THRONGWELL_HAVE_SAMPLERATE
  std::vector<float> mono_;  // input waiting for the resampler
  int monoPos_ = 0, monoLen_ = 0;
  bool eof_ = false, drained_ = false;
  std::unique_ptr<SRC_STATE, SrcDeleter> src_;
#endif
};

// A warning when the channel taken is silent while another one is not: a
// voice on the right channel of a stereo take, say.
void WarnIfSilentChannel(const RenderOptions& o, int channel, const std::vector<float>& peaks) {
  if (channel < 0 || peaks[static_cast<size_t>(channel)] > 0.0f) return;
  for (size_t c = 0; c < peaks.size(); ++c) {
    if (peaks[c] > 0.0f) {
      std::fprintf(stderr,
                   "throngwell: warning: channel %d of %s is silent while channel %zu is not; "
                   "use --channel %zu or --mix\n",
                   channel + 1, Shown(o.Input).c_str(), c + 1, c + 1);
      return;
    }
  }
}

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
  bool SetFormat(int rate, bool pcm16) {
    const host::WaveFormatRecord wf = host::StereoWaveFormat(static_cast<uint32_t>(rate), pcm16);
    if (DelphiCheckInputFormat(handle_, wf.data()) == 0) return false;
    DelphiSetInputFormat(handle_, wf.data());
    return true;
  }
  void SetParameters(const StoredValues& values) {
    StoredValues pushed = host::NothingPushed();
    host::PushParameters(handle_, values, pushed);
  }
  void Start() {
    DelphiStartTransform(handle_);
    started_ = true;
  }
  void Transform(void* frames, int n) { DelphiTransformInPlace(handle_, frames, n); }

 private:
  DDXHandle handle_;
  bool started_ = false;
};

// The random modes draw from one sequence per process, which starts in the
// same place every run. A seed moves the sequence on before the render:
// a scratch ensemble with every random mode on and its fastest swings runs
// `seed` blocks of silence, each of which draws from it a few times.
// Seed 0 leaves the sequence where it starts.
void AdvanceRandomSequence(uint32_t seed) {
  if (seed == 0) return;
  constexpr int kFrames = 512;  // a few draws each
  Effect scratch;
  scratch.SetFormat(44100, false);
  StoredValues v = host::DefaultValues();
  host::ValueOf(v, host::kClones) = 1.0f;
  host::ValueOf(v, host::kVibratoRandom) = 1.0f;
  host::ValueOf(v, host::kVibratoRate) = 1.0f;
  host::ValueOf(v, host::kDynamicsRandom) = 1.0f;
  host::ValueOf(v, host::kDynamicsRate) = 1.0f;
  host::ValueOf(v, host::kDynamicsDepth) = 1.0f;
  scratch.Start();
  scratch.SetParameters(v);
  float silence[2 * kFrames];
  for (uint32_t i = 0; i < seed; ++i) {
    std::fill(std::begin(silence), std::end(silence), 0.0f);
    scratch.Transform(silence, kFrames);
  }
}

// --- the output ---------------------------------------------------------------

std::string_view FormatName(FileFormat f) {
  switch (f) {
    case FileFormat::Wav: return "WAV";
    case FileFormat::Flac: return "FLAC";
    case FileFormat::Aiff: return "AIFF";
    case FileFormat::Ogg: return "Ogg Vorbis";
  }
  return "";
}

std::optional<FileFormat> FormatFromExtension(const std::string& path) {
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

struct OutputFormat {
  int Sndfile = 0;          // libsndfile's major | sub format
  std::string Description;  // "24-bit FLAC"
  bool Clips() const { return (Sndfile & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT; }
  // Whether the format has a float variant that --bits 32f chooses.
  bool HasFloat() const {
    const int major = Sndfile & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_AIFF;
  }
};

// The output format from --format, --bits and the output's name. Every
// refusal here is a mistake on the command line.
RenderResult ChooseOutputFormat(const RenderOptions& o, OutputFormat& out) {
  const std::optional<FileFormat> named = IsStdio(o.Output) ? std::nullopt : FormatFromExtension(o.Output);
  if (o.Format && named && *o.Format != *named)
    return Usage("--format " + std::string(FormatName(*o.Format)) + " does not match the name '" + o.Output +
                 "'; give the file the format's extension");
  // A pipe carries WAV unless --format says otherwise.
  const std::optional<FileFormat> f = o.Format ? o.Format : IsStdio(o.Output) ? FileFormat::Wav : named;
  if (!f)
    return Usage("cannot tell the output format from '" + o.Output +
                 "': use .wav, .flac, .aiff or .ogg, or --format");
  int major = 0;
  switch (*f) {
    case FileFormat::Wav: major = SF_FORMAT_WAV; break;
    case FileFormat::Flac: major = SF_FORMAT_FLAC; break;
    case FileFormat::Aiff: major = SF_FORMAT_AIFF; break;
    case FileFormat::Ogg: major = SF_FORMAT_OGG; break;
  }
  if (*f == FileFormat::Ogg) {
    if (o.Bits) return Usage("--bits does not apply to Ogg Vorbis output");
    out = {major | SF_FORMAT_VORBIS, "Ogg Vorbis"};
    return {};
  }
  const SampleBits bits = o.Bits.value_or(*f == FileFormat::Flac ? SampleBits::Pcm24 : SampleBits::Float32);
  if (*f == FileFormat::Flac && bits == SampleBits::Float32)
    return Usage("FLAC stores no float samples: use --bits 16 or 24");
  switch (bits) {
    case SampleBits::Pcm16: out = {major | SF_FORMAT_PCM_16, "16-bit"}; break;
    case SampleBits::Pcm24: out = {major | SF_FORMAT_PCM_24, "24-bit"}; break;
    case SampleBits::Float32: out = {major | SF_FORMAT_FLOAT, "32-bit float"}; break;
  }
  out.Description += " " + std::string(FormatName(*f));
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The file being written: a temporary file that becomes the output (or a
// symbolic link's target) when complete, or a memory file whose bytes go to
// standard output, a FIFO or a device as one stream at the end (a stream
// cannot seek back to fill in the header's sizes).
class Output {
 public:
  RenderResult Open(const std::string& name, SF_INFO& info) {
    name_ = name;
    if (std::string e = file_.Open(name); !e.empty()) return Failed(e);
    const bool stream = file_.Kind() != OutputKind::Replace;
    errno = 0;
    if (info.format == (SF_FORMAT_WAV | SF_FORMAT_FLOAT)) {
      descriptor_.Fd = file_.Fd();
      header_.emplace(stream ? MemoryFile::Io() : DescriptorIo::Io(),
                      stream ? static_cast<void*>(&memory_) : static_cast<void*>(&descriptor_));
      sndfile_.reset(header_->Open(&info));
    } else if (stream) {
      sndfile_.reset(memory_.Open(SFM_WRITE, &info));
    } else {
      sndfile_.reset(sf_open_fd(file_.Fd(), SFM_WRITE, &info, SF_TRUE));
      if (sndfile_) file_.HandedOver();
    }
    if (!sndfile_) return Failed(WriteFailure(QuotedName(), errno) + " (" + sf_strerror(nullptr) + ")");
    return {};
  }
  SNDFILE* Get() const { return sndfile_.get(); }
  std::string ShownName() const { return IsStdio(name_) ? "standard output" : name_; }
  std::string QuotedName() const { return IsStdio(name_) ? "standard output" : "'" + name_ + "'"; }
  RenderResult Commit() {
    errno = 0;
    if (sf_close(sndfile_.release()) != 0) return Failed(WriteFailure(QuotedName(), errno));
    if (file_.Kind() != OutputKind::Replace) {
      if (!memory_.Spill(file_.Fd())) return Failed(WriteFailure(QuotedName(), errno));
      return {};
    }
    if (std::string e = file_.Commit(); !e.empty()) return Failed(e);
    return {};
  }

 private:
  std::string name_;
  OutputFile file_;
  MemoryFile memory_;
  DescriptorIo descriptor_;
  std::optional<FloatWavHeader> header_;
  Sndfile sndfile_;  // last: closed before what it writes through
};

// --- progress ---------------------------------------------------------------

class Progress {
 public:
  Progress(bool on, int64_t total) : on_(on), total_(std::max<int64_t>(total, 1)) {}
  void Update(int64_t done) {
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
  void Finish() {
    if (on_ && last_ >= 0) std::fprintf(stderr, "\r%*s\r", 60, "");
    last_ = -1;
  }
  ~Progress() { Finish(); }

 private:
  bool on_;
  int64_t total_;
  int last_ = -1;
};

// --- the loop -----------------------------------------------------------------

struct Counts {
  int64_t Input = 0;    // frames that came from the input
  int64_t Written = 0;  // frames written, input and tail
  int64_t Clipped = 0;  // samples beyond full scale in a clipping format
  float Peak = 0.0f;    // the largest magnitude written (clipping formats)
};

// One block through the effect: the mono solo on both channels in, the
// stereo ensemble out as floats.
class BlockRunner {
 public:
  BlockRunner(Effect& effect, int block, bool pcm16)
      : effect_(effect), pcm16_(pcm16), frames_(2 * static_cast<size_t>(block)), pcm_(pcm16 ? frames_.size() : 0) {}

  const float* Run(const float* mono, int n) {
    const size_t frames = static_cast<size_t>(n);
    if (pcm16_) {
      for (size_t i = 0; i < frames; ++i) {
        const float s = std::nearbyint(std::clamp(mono[i] * 32768.0f, -32768.0f, 32767.0f));
        pcm_[2 * i] = pcm_[2 * i + 1] = static_cast<int16_t>(s);
      }
      effect_.Transform(pcm_.data(), n);
      for (size_t i = 0; i < 2 * frames; ++i) frames_[i] = pcm_[i] / 32768.0f;
    } else {
      for (size_t i = 0; i < frames; ++i) frames_[2 * i] = frames_[2 * i + 1] = mono[i];
      effect_.Transform(frames_.data(), n);
    }
    return frames_.data();
  }

 private:
  Effect& effect_;
  bool pcm16_;
  std::vector<float> frames_;
  std::vector<int16_t> pcm_;
};

// Feeds the input and then its tail through the effect into the output.
RenderResult RunLoop(const RenderOptions& o, Source& source, Effect& effect, Output& out, const OutputFormat& format,
                     int64_t tailFrames, Progress& progress, Counts& counts) {
  const int block = o.Block;
  std::vector<float> mono(static_cast<size_t>(block));
  BlockRunner runner(effect, block, o.Pcm16);
  int64_t tailLeft = tailFrames;
  bool inputDone = false;
  while (!inputDone || tailLeft > 0) {
    int n = block;
    int real = 0;
    if (!inputDone) {
      real = source.Read(mono.data(), block);
      counts.Input += real;
      inputDone = real < block;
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

    const float* frames = runner.Run(mono.data(), n);
    if (format.Clips())
      for (size_t i = 0; i < 2 * static_cast<size_t>(n); ++i) {
        const float m = std::fabs(frames[i]);
        counts.Clipped += m > 1.0f;
        counts.Peak = std::max(counts.Peak, m);
      }
    errno = 0;
    if (sf_writef_float(out.Get(), frames, n) != n) {
      const int err = errno;
      return Failed(err != 0 ? WriteFailure(out.QuotedName(), err)
                             : "cannot write " + out.QuotedName() + ": " + sf_strerror(out.Get()));
    }
    counts.Written += n;
    progress.Update(counts.Written);
  }
  return {};
}

void ReportSummary(const RenderOptions& o, const Counts& counts, int rate, const OutputFormat& format,
                   double seconds, const std::string& shownName) {
  if (counts.Clipped > 0) {
    // How far to lower the gain for the peak to fit, rounded up to a tenth of
    // a decibel; the gain's own range ends at its minimum.
    const host::Parameter& gain = host::Parameters()[host::kGain];
    const double over = std::ceil(20.0 * std::log10(static_cast<double>(counts.Peak)) * 10.0) / 10.0;
    const double lowered = std::max<double>(gain.Minimum, gain.ToUser(host::ValueOf(o.Values, host::kGain)) - over);
    char advice[160];
    std::snprintf(advice, sizeof advice, "lower the gain by %.1f dB (-s gain=%.1fdB)", over, lowered);
    std::fprintf(stderr, "throngwell: warning: %lld samples clipped in %s (peak %+.1f dBFS); %s%s\n",
                 static_cast<long long>(counts.Clipped), shownName.c_str(), 20.0 * std::log10(counts.Peak),
                 format.HasFloat() ? "use --bits 32f or " : "", advice);
  }
  if (o.Quiet) return;
  // With the ensemble on standard output, the summary goes to the terminal.
  FILE* to = IsStdio(o.Output) ? stderr : stdout;
  const double audio = static_cast<double>(counts.Written) / rate;
  std::fprintf(to, "%s: %lld frames, %.2f s (%lld input + %lld tail) at %d Hz, stereo %s; %.1fx real time\n",
               shownName.c_str(), static_cast<long long>(counts.Written), audio,
               static_cast<long long>(counts.Input), static_cast<long long>(counts.Written - counts.Input), rate,
               format.Description.c_str(), seconds > 0.0 ? audio / seconds : 0.0);
}

}  // namespace

double TailSeconds(const StoredValues& v) {
  using host::ValueOf;
  namespace ens = tw::ensemble;
  // The effect's own mappings and constants: the latest clone sits as late as
  // the timing says; its vibrato reaches kVibratoDepthScale of a vibrato
  // period times its depth, which is the knob's depth times at most the
  // deepest clone's factor, the bass factor and the largest random scale;
  // the dry delay reaches the dry delay's range.
  const double kDeepestClone = *std::max_element(tw::CloneDepth.begin(), tw::CloneDepth.end());
  const double kVibratoReach = ens::kVibratoDepthScale * kDeepestClone * ens::kBassDepthFactor * ens::kRandomScaleMax;
  const throngwell::ParameterFacts& rate = throngwell::kParameterFacts[host::kVibratoRate];
  // With at most kFewClones clones and random vibrato off the vibrato rate
  // spans the wider range; the slowest clone runs at kSlowestRateFactor of
  // the set rate; the sections trail the input by up to the engine's lag.
  constexpr double kSlowestClone = tw::kSlowestRateFactor;
  constexpr double kFewRateLow = ens::kFewVibratoLowHz, kFewRateHigh = ens::kFewVibratoHighHz;
  constexpr int kFewClones = ens::kFewClones;
  constexpr double kEngineLag = ens::kSectionsLagSeconds, kMargin = 0.05;

  const auto seconds = [&](host::ParameterIndex i) {
    return host::Parameters()[static_cast<size_t>(i)].ToUser(ValueOf(v, i)) / 1000.0;
  };
  const host::Parameter& clones = host::Parameters()[host::kClones];
  const double n = clones.ToUser(ValueOf(v, host::kClones));
  const bool few = n <= kFewClones && ValueOf(v, host::kVibratoRandom) < 0.5f;
  const double timing = seconds(host::kTiming);
  const double lo = few ? kFewRateLow : rate.Minimum;
  const double hi = few ? kFewRateHigh : rate.Maximum;
  const double slowest =
      lo * std::pow(hi / lo, std::clamp<double>(ValueOf(v, host::kVibratoRate), 0.0, 1.0)) * kSlowestClone;
  const double vibrato = kVibratoReach * std::max(0.0f, ValueOf(v, host::kVibratoDepth)) / slowest;
  const int split = static_cast<int>(host::Parameters()[host::kSplit].ToUser(ValueOf(v, host::kSplit)));
  const bool engine = split != 0 || std::fabs(ValueOf(v, host::kUnisonFormants) - 0.5f) > ens::kUnisonBypass;
  const double lag = engine ? kEngineLag : 0.0;
  const double dry = std::max(0.0, seconds(host::kDryDelay));
  return std::max(dry, timing + vibrato + lag) + kMargin;
}

RenderResult Render(const RenderOptions& o) {
  OutputFormat format;
  if (RenderResult r = ChooseOutputFormat(o, format); r.Status != 0) return r;
  if (IsStdio(o.Output) && isatty(STDOUT_FILENO))
    return Usage("standard output is a terminal: redirect it to a file or a pipe (throngwell render " +
                 std::string(IsStdio(o.Input) ? "-" : "INPUT") + " - > choir.wav), or name the output file");

  Input in;
  if (RenderResult r = OpenInput(o.Input, in); r.Status != 0) return r;
  int channel = 0, rate = 0;
  if (RenderResult r = ChooseChannel(o, in.Info, channel); r.Status != 0) return r;
  if (RenderResult r = ChooseRate(o, in.Info, rate); r.Status != 0) return r;
  if (!IsStdio(o.Input) && !IsStdio(o.Output) && SameFile(o.Input, o.Output))
    return Usage("the output '" + o.Output + "' is the input file; choose another name");

  SF_INFO outInfo{};
  outInfo.samplerate = rate;
  outInfo.channels = 2;
  outInfo.format = format.Sndfile;
  if (!sf_format_check(&outInfo))
    return Failed("libsndfile cannot write " + format.Description + " at " + std::to_string(rate) + " Hz");

  Source source(in.File.get(), in.Info.channels, channel, static_cast<double>(rate) / in.Info.samplerate);
  if (std::string e = source.Start(); !e.empty()) return Failed(e);

  AdvanceRandomSequence(o.Seed);
  Effect effect;
  if (!effect.SetFormat(rate, o.Pcm16)) return Failed("the effect does not accept " + std::to_string(rate) + " Hz");
  // The order of an LV2 host: start (activate), then the parameters (the
  // first run), then audio.
  effect.Start();
  effect.SetParameters(o.Values);

  Output out;
  if (RenderResult r = out.Open(o.Output, outInfo); r.Status != 0) return r;
  if (format.Clips()) sf_command(out.Get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

  const int64_t tailFrames = static_cast<int64_t>(std::ceil(TailSeconds(o.Values) * rate));
  const int64_t expectedInput =
      in.Info.frames > 0
          ? static_cast<int64_t>(std::ceil(static_cast<double>(in.Info.frames) * rate / in.Info.samplerate))
          : 0;
  Progress progress(o.Progress && isatty(STDERR_FILENO) && expectedInput > 10LL * rate, expectedInput + tailFrames);

  Counts counts;
  const auto began = std::chrono::steady_clock::now();
  if (RenderResult r = RunLoop(o, source, effect, out, format, tailFrames, progress, counts); r.Status != 0) return r;
  progress.Finish();
  if (RenderResult r = out.Commit(); r.Status != 0) return r;

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  WarnIfSilentChannel(o, channel, source.Peaks());
  ReportSummary(o, counts, rate, format, seconds, out.ShownName());
  return {};
}

}  // namespace throngwell::cli
