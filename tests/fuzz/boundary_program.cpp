// The interpreter of the boundary fuzzer's byte language (boundary_ops.h):
// it plays a byte string as export calls the way a careless host might make
// them, within the one rule the library relies on (only handles that
// DelphiCreateEffect returned and that are not freed yet), and checks what a
// host may rely on after every call.
//
// What counts as a legal setting for the output checks:
//   - a sample rate of 8000..192000 Hz, or no format set yet (44100 Hz);
//   - parameters 0..20 all finite and within 0..1, and none set outside that
//     since the last stop: a gain of 1e30 may legitimately overflow, and such a
//     value may leave overflowed samples in the rings until a stop clears them;
//   - float input samples of at most 32768 in magnitude (the PCM range) since
//     the last stop. NaN and infinite samples do not count against it: the
//     effect takes them as silence, so they must not reach the output.
// With legal settings float output is finite, and after a stop and a block of
// silence longer than the longest clone delay (271 ms), the longest dry delay
// (250 ms) and the engine's settling, the output is silent: below 1e-15 in
// magnitude (the denormal guards leave offsets far below that) or exactly 0 in
// 16-bit PCM; and a tone as long after a stop comes out audible (above 5e-5,
// 80 dB below the tone, which the quietest legal corner stays far above), so
// that nothing a host did before can jam the effect for good. Whatever the
// settings, nothing crashes, nothing reads or writes outside the buffer (every
// buffer is exactly as long as the frames the effect will step through: the
// negotiated channel count, or 2 before any format), no sanitizer reports,
// and the parameter table, the dirty flag, the format check, the channels the
// effect leaves alone and the identity texts behave as a host expects.
//
// Frame counts come from an i16 (-32768..32767) and are cut to what a buffer
// of kMaxSamples holds at the negotiated width; a program does at most
// kFrameBudget frames of work, so that every input stays fast under the
// sanitizers.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "boundary_ops.h"
#include "common/test_random.h"
#include "throngwell/ddx.h"

namespace tw::fuzz {
namespace {

constexpr size_t kMaxLive = 3;            // instances at a time (each holds a few MB)
constexpr size_t kMaxSamples = 1u << 17;  // samples per transform buffer
// Work one program may do in all, counted in frames, so that every input runs
// in well under a second under the sanitizers; calls beyond it are skipped.
// Set-up calls are charged too: a creation, a format or a parameter change
// reconfigures all 32 clones, which costs as much as a few thousand frames.
constexpr int64_t kFrameBudget = 300000;
constexpr int64_t kCreateCost = 8000;
constexpr int64_t kConfigureCost = 1000;
constexpr double kSilence = 1e-15;
constexpr double kTwoPi = 6.283185307179586;

struct Live {
  DDXHandle Handle = nullptr;
  bool Editor = false;
  bool FormatSet = false;
  uint16_t Tag = 0, Bits = 0, Channels = 0;
  int32_t Rate = 0;  // as the effect stores it: the record's u32 taken as i32
  bool Tainted = false;
  double Phase = 0.0;

  bool Pcm16() const { return Tag == 1 && Bits == 16; }
  size_t Stride() const { return Channels >= 1 ? Channels : 2; }
  int32_t EffectiveRate() const { return FormatSet ? Rate : 44100; }
  bool RateLegal() const { return EffectiveRate() >= 8000 && EffectiveRate() <= 192000; }
};

bool Legal(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

float ValueOf(Reader& in) {
  switch (in.U8() % kValueKinds) {
    case vkLegal16: return static_cast<float>(in.U16()) / 65535.0f;
    case vkRaw: return in.F32();
    case vkZero: return 0.0f;
    case vkOne: return 1.0f;
    case vkHalf: return 0.5f;
    case vkNaN: return std::numeric_limits<float>::quiet_NaN();
    case vkPlusInf: return std::numeric_limits<float>::infinity();
    case vkMinusInf: return -std::numeric_limits<float>::infinity();
    case vkDenormal: return std::numeric_limits<float>::denorm_min();
    case vkHuge: return 1e30f;
    case vkMinusZero: return -0.0f;
    default: return -0.25f;
  }
}

int32_t IndexOf(Reader& in) {
  const uint8_t b = in.U8();
  if (b == kIndexEscape) return in.I32();
  return static_cast<int8_t>(b);
}

class Program {
 public:
  explicit Program(FailureHandler onFailure) : fail_(onFailure) {}
  ~Program() {
    for (Live& e : live_) Release(e);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Ok() const { return ok_; }
  size_t Skipped() const { return skipped_; }

  void Step(Reader& in) {
    const uint8_t op = in.U8() % kOpCount;
    if (op == opCreate) return Create();
    if (op == opIdentity) return Identity(in);
    if (op == opNullHandle) return NullHandle(in);
    if (op == opEditor && live_.empty()) {
      in.U8();
      EditorSize();
      return;
    }
    if (live_.empty()) return;
    const size_t slot = in.U8() % live_.size();
    Live& e = live_[slot];
    switch (op) {
      case opFree: return Free(slot);
      case opCheckFormat: return CheckFormat(e, in);
      case opSetFormat: return SetFormat(e, in);
      case opSetParameter: return SetParameter(e, in);
      case opGetParameter: {
        const int32_t index = IndexOf(in);
        const float v = DelphiGetParameter(e.Handle, index);
        if ((index < 0 || index > 31) && v != 0.0f) Fail("a parameter outside 0..31 reads as non-zero");
        return;
      }
      case opGetDirty: DelphiGetParamsDirty(e.Handle); return;
      case opSetDirty: {
        const int32_t flag = in.I32();
        DelphiSetParamsDirty(e.Handle, flag);
        if (DelphiGetParamsDirty(e.Handle) != (flag != 0 ? -1 : 0)) Fail("the dirty flag does not read back");
        return;
      }
      case opStart: DelphiStartTransform(e.Handle); return;
      case opStop: return Stop(e);
      case opTransform: return Transform(e, in);
      case opStopAndListen: return StopAndListen(e, false, 0);
      case opStopAndSing: return StopAndListen(e, true, in.U8());
      case opEditor: return Editor(e, in);
      default: return;
    }
  }

 private:
  bool Spend(int64_t frames) {
    if (frames > budget_) {
      ++skipped_;
      return false;
    }
    budget_ -= frames;
    return true;
  }

  void Fail(const char* what) {
    ok_ = false;
    fail_(what);
  }

  void Create() {
    if (live_.size() >= kMaxLive || !Spend(kCreateCost)) return;
    Live e;
    e.Handle = DelphiCreateEffect();
    if (e.Handle == nullptr) return Fail("DelphiCreateEffect returned no handle");
    live_.push_back(e);
  }

  void Release(Live& e) {
    if (e.Editor) DelphiDestroyEditor(e.Handle);
    DelphiFreeEffect(e.Handle);
  }

  void Free(size_t slot) {
    Release(live_[slot]);
    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(slot));
  }

  static void ReadRecord(Reader& in, uint8_t (&record)[DDX_WAVEFORMAT_SIZE]) {
    for (uint8_t& b : record) b = in.U8();
  }
  static uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

  void CheckFormat(Live& e, Reader& in) {
    uint8_t record[DDX_WAVEFORMAT_SIZE];
    ReadRecord(in, record);
    const uint16_t tag = U16At(record), channels = U16At(record + 2), bits = U16At(record + 14);
    const bool acceptable = ((tag == 3 && bits == 32) || (tag == 1 && bits == 16)) && channels == 2;
    if (DelphiCheckInputFormat(e.Handle, record) != (acceptable ? -1 : 0))
      Fail("DelphiCheckInputFormat disagrees with the accepted formats (float32 or PCM16, stereo)");
  }

  void SetFormat(Live& e, Reader& in) {
    uint8_t record[DDX_WAVEFORMAT_SIZE];
    ReadRecord(in, record);
    if (!Spend(kConfigureCost)) return;
    DelphiSetInputFormat(e.Handle, record);
    e.FormatSet = true;
    e.Tag = U16At(record);
    e.Channels = U16At(record + 2);
    e.Bits = U16At(record + 14);
    const uint32_t rate = static_cast<uint32_t>(record[4]) | (static_cast<uint32_t>(record[5]) << 8) |
                          (static_cast<uint32_t>(record[6]) << 16) | (static_cast<uint32_t>(record[7]) << 24);
    std::memcpy(&e.Rate, &rate, sizeof rate);
  }

  void SetParameter(Live& e, Reader& in) {
    const int32_t index = IndexOf(in);
    const float value = ValueOf(in);
    if (!Spend(kConfigureCost)) return;
    DelphiSetParameter(e.Handle, index, value);
    if (index >= 0 && index <= 20 && !Legal(value)) e.Tainted = true;
    if (index < 0 || index > 31) return;
    if (DelphiGetParamsDirty(e.Handle) != -1) Fail("a parameter change does not mark the parameters dirty");
    // The discrete parameters are normalised on a change; every other slot
    // keeps the value exactly as it came.
    const bool discrete = index == 0 || index == 4 || index == 5 || index == 10 || index == 17;
    if (discrete) return;
    const float back = DelphiGetParameter(e.Handle, index);
    if (!(back == value || (std::isnan(back) && std::isnan(value))) || std::signbit(back) != std::signbit(value))
      Fail("a parameter does not read back as it was set");
  }

  bool ParamsLegal(const Live& e) const {
    for (int32_t i = 0; i <= 20; ++i)
      if (!Legal(DelphiGetParameter(e.Handle, i))) return false;
    return true;
  }

  bool OutputChecked(const Live& e) const { return !e.Tainted && e.RateLegal() && ParamsLegal(e); }

  void Stop(Live& e) {
    DelphiStopTransform(e.Handle);
    e.Tainted = false;
  }

  // Frames for a buffer the effect may step through: the claimed count, cut so
  // that the buffer stays within kMaxSamples.
  static int32_t FitFrames(int32_t frames, size_t stride) {
    const auto most = static_cast<int32_t>(std::max<size_t>(1, kMaxSamples / stride));
    return std::min(frames, most);
  }

  void FillBuffer(Live& e, Reader& in, uint8_t fill, std::vector<float>& f32, std::vector<int16_t>& i16,
                  size_t samples) {
    const bool pcm = e.Pcm16();
    const size_t stride = e.Stride();
    auto put = [&](size_t i, double v) {
      if (pcm)
        i16[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
      else
        f32[i] = static_cast<float>(v);
    };
    switch (fill) {
      case fillBytes: {
        const std::vector<uint8_t> pattern = in.Bytes(std::min<size_t>(in.U16(), 4096));
        if (pattern.empty()) break;
        auto* raw = pcm ? reinterpret_cast<uint8_t*>(i16.data()) : reinterpret_cast<uint8_t*>(f32.data());
        const size_t n = samples * (pcm ? 2 : 4);
        for (size_t i = 0; i < n; ++i) raw[i] = pattern[i % pattern.size()];
        break;
      }
      case fillSine: {
        const double hz = 80.0 + 4.0 * in.U8();
        const double amplitude = pcm ? 16000.0 : 0.5;
        const double rate = e.RateLegal() ? e.EffectiveRate() : 44100.0;
        for (size_t i = 0; i < samples; i += stride) {
          // A bright, slightly wavering tone: enough harmonics for the pitch
          // trackers to lock onto cycles.
          const double t = e.Phase;
          const double v = amplitude * (0.6 * std::sin(t) + 0.3 * std::sin(2 * t) + 0.1 * std::sin(3 * t));
          for (size_t c = 0; c < stride; ++c) put(i + c, v);
          e.Phase = std::fmod(e.Phase + kTwoPi * hz / rate, kTwoPi);
        }
        break;
      }
      case fillNoise: {
        testx::tTestRandom random(in.U32());
        for (size_t i = 0; i < samples; ++i) {
          const double u = random.Signed();
          put(i, pcm ? 32767.0 * u : u);
        }
        break;
      }
      case fillSpecial: {
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::denorm_min(),
                                  -std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::max(),
                                  -0.0f,
                                  0.3f,
                                  -0.7f,
                                  1e-30f};
        const int16_t pcmSpecials[] = {-32768, 32767, 0, -1, 1, 12345};
        for (size_t i = 0; i < samples; ++i) {
          if (pcm)
            i16[i] = pcmSpecials[i % 6];
          else
            f32[i] = specials[(i * 7) % 10];
        }
        break;
      }
      default: break;  // silence
    }
  }

  void Transform(Live& e, Reader& in) {
    const auto claimed = static_cast<int16_t>(in.U16());
    const uint8_t fill = in.U8() % (kFills + 1);
    if (fill == kFills) {  // a null buffer with any count
      DelphiTransformInPlace(e.Handle, nullptr, claimed);
      return;
    }
    const size_t stride = e.Stride();
    const int32_t frames = FitFrames(claimed, stride);
    if (frames > 0 && !Spend(frames)) return;
    const size_t samples = static_cast<size_t>(std::max(frames, 1)) * stride;
    const bool pcm = e.Pcm16();
    std::vector<float> f32(pcm ? 0 : samples);
    std::vector<int16_t> i16(pcm ? samples : 0);
    FillBuffer(e, in, fill, f32, i16, samples);

    if (!pcm) {
      for (size_t i = 0; i < samples; i += stride)
        if (std::isfinite(f32[i]) && std::fabs(f32[i]) > 32768.0f) e.Tainted = true;
    }
    const std::vector<float> f32Before = f32;
    const std::vector<int16_t> i16Before = i16;
    void* buffer = pcm ? static_cast<void*>(i16.data()) : static_cast<void*>(f32.data());
    DelphiTransformInPlace(e.Handle, buffer, frames);

    if (frames <= 0) {
      if (!std::equal(f32.begin(), f32.end(), f32Before.begin(), [](float a, float b) {
            return std::memcmp(&a, &b, sizeof a) == 0;
          }) ||
          i16 != i16Before)
        Fail("a transform of no frames changed the buffer");
      return;
    }
    // Only the first two channels of a frame are the effect's to write.
    for (size_t i = 0; i < samples; i += stride) {
      for (size_t c = 2; c < stride; ++c) {
        const bool same = pcm ? i16[i + c] == i16Before[i + c]
                              : std::memcmp(&f32[i + c], &f32Before[i + c], sizeof(float)) == 0;
        if (!same) return Fail("a transform wrote a channel beyond the second");
      }
    }
    if (!pcm && OutputChecked(e)) {
      for (size_t i = 0; i < samples; i += stride) {
        if (!std::isfinite(f32[i]) || (stride > 1 && !std::isfinite(f32[i + 1])))
          return Fail("non-finite output with legal settings");
      }
    }
  }

  // After a stop, a block of silence longer than every delay must come out
  // silent; or (sing) a tone as long must come out audible, whatever the
  // legal settings: no section, level or mix setting silences both channels,
  // and nothing earlier may have jammed the effect.
  void StopAndListen(Live& e, bool sing, uint8_t pitch) {
    Stop(e);
    const size_t stride = e.Stride();
    if (!OutputChecked(e) || stride > 8) return;
    const int32_t rate = e.EffectiveRate();
    // Longest clone delay + longest dry delay + the engine's settling.
    const auto listen = static_cast<int32_t>(0.6 * rate);
    // A tone is judged over a quarter second, longer than the slowest dip of
    // the clones' dynamics.
    const auto tail = static_cast<int32_t>((sing ? 0.25 : 0.05) * rate);
    if (!Spend(listen + tail)) return;
    constexpr int32_t kBlock = 512;
    const bool pcm = e.Pcm16();
    std::vector<float> f32(pcm ? 0 : kBlock * stride);
    std::vector<int16_t> i16(pcm ? kBlock * stride : 0);
    DelphiStartTransform(e.Handle);
    double loudest = 0.0;
    for (int32_t at = 0; at < listen + tail; at += kBlock) {
      std::fill(f32.begin(), f32.end(), 0.0f);
      std::fill(i16.begin(), i16.end(), int16_t{0});
      if (sing) {
        Reader tone(&pitch, 1);
        FillBuffer(e, tone, fillSine, f32, i16, static_cast<size_t>(kBlock) * stride);
      }
      void* buffer = pcm ? static_cast<void*>(i16.data()) : static_cast<void*>(f32.data());
      DelphiTransformInPlace(e.Handle, buffer, kBlock);
      if (at < listen) continue;
      for (size_t i = 0; i < static_cast<size_t>(kBlock) * stride; i += stride) {
        for (size_t c = 0; c < std::min<size_t>(stride, 2); ++c) {
          const double x = pcm ? std::fabs(static_cast<double>(i16[i + c])) : std::fabs(static_cast<double>(f32[i + c]));
          loudest = std::max(loudest, x);
          if (!sing && x >= (pcm ? 1.0 : kSilence)) return Fail("sound after a stop and a long block of silence");
        }
      }
    }
    // The quietest legal settings (-20 dB gain, -10 dB levels, the deepest
    // dynamics, the whole spread on one side) leave a tone of amplitude 0.5
    // (16000 in PCM) far above 80 dB down. That holds for the pair of
    // channels only: a 1-channel buffer carries just the left output, and
    // balance and focus may rightly put every clone and the dry signal on
    // the right (or all but a trace on it), so a silent left channel proves
    // nothing there.
    if (sing && stride >= 2 && loudest < (pcm ? 1.0 : 5e-5)) Fail("no sound from a long tone after a stop");
  }

  // The editor is 828 x 423; a build that links the effect without its
  // editor (the fuzz target itself) reports 0 x 0 and hands out no form.
  bool EditorSize() {
    int32_t w = -7, h = -7;
    DelphiGetEditorSize(&w, &h);
    const bool editor = w == 828 && h == 423;
    if (!editor && (w != 0 || h != 0)) Fail("DelphiGetEditorSize reports neither 828 x 423 nor 0 x 0");
    return editor;
  }

  void Editor(Live& e, Reader& in) {
    switch (in.U8() % 4) {
      case 0: EditorSize(); return;
      case 1: {
        // A form is made of some hundred controls: it costs like a creation.
        if (!Spend(kCreateCost)) return;
        if (e.Editor) DelphiDestroyEditor(e.Handle);
        void* window = nullptr;
        void* object = nullptr;
        DelphiCreateEditor(e.Handle, nullptr, &window, &object);
        if ((object != nullptr) != EditorSize()) Fail("DelphiCreateEditor disagrees with the measured editor size");
        DelphiConnectEditor(e.Handle, object);
        e.Editor = object != nullptr;
        return;
      }
      case 2: DelphiFocusEditor(e.Handle); return;
      default:
        DelphiDestroyEditor(e.Handle);
        e.Editor = false;
        return;
    }
  }

  void Identity(Reader& in) {
    const uint8_t what = in.U8() % 7;
    const int32_t maxLength = static_cast<int8_t>(in.U8());
    if (what == 0) {
      if (DelphiDDXSDKVersion() != 400) Fail("the framework version is not 400");
      return;
    }
    if (what == 1 || what == 2) {
      uint8_t guid[16];
      (what == 1 ? DelphiEffectCLSID : DelphiPropertiesCLSID)(guid);
      return;
    }
    using TextExport = int32_t(DDX_CALL*)(char*, int32_t);
    const TextExport texts[] = {DelphiEffectName, DelphiEffectDesc, DelphiEffectHelpFile, DelphiPropertiesName};
    // Exactly maxLength + 1 bytes, so that a write past them is caught.
    std::vector<char> buffer(static_cast<size_t>(std::max(maxLength, 0)) + 1, '\x55');
    texts[what - 3](buffer.data(), maxLength);
    if (std::find(buffer.begin(), buffer.end(), '\0') == buffer.end()) Fail("an identity text is not terminated");
  }

  void NullHandle(Reader& in) {
    uint8_t record[DDX_WAVEFORMAT_SIZE] = {3, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0};
    float buffer[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    int32_t r = 0;
    switch (in.U8() % 12) {
      case 0: r = DelphiFreeEffect(nullptr); break;
      case 1: r = DelphiCheckInputFormat(nullptr, record); break;
      case 2: r = DelphiSetInputFormat(nullptr, record); break;
      case 3: r = DelphiSetParameter(nullptr, 1, 0.5f); break;
      case 4: r = DelphiGetParameter(nullptr, 1) == 0.0f ? 0 : 1; break;
      case 5: r = DelphiGetParamsDirty(nullptr); break;
      case 6: r = DelphiSetParamsDirty(nullptr, 1); break;
      case 7: r = DelphiStartTransform(nullptr) | DelphiStopTransform(nullptr); break;
      case 8: r = DelphiTransformInPlace(nullptr, buffer, 2); break;
      case 9: r = DelphiConnectEditor(nullptr, nullptr); break;
      case 10: r = DelphiFocusEditor(nullptr); break;
      default: r = DelphiDestroyEditor(nullptr); break;
    }
    if (r != 0) Fail("a call with a null handle did not return the neutral result");
  }

  FailureHandler fail_;
  bool ok_ = true;
  int64_t budget_ = kFrameBudget;
  size_t skipped_ = 0;
  std::vector<Live> live_;
};

}  // namespace

bool RunProgram(const uint8_t* data, size_t size, FailureHandler onFailure, size_t* skipped) {
  Reader in(data, size);
  Program program(onFailure);
  while (!in.AtEnd() && program.Ok()) program.Step(in);
  if (skipped) *skipped = program.Skipped();
  return program.Ok();
}

}  // namespace tw::fuzz
