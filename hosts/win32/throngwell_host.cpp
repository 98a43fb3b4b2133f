// throngwell_host: drives ThrongwellX42 the way the effect wrapper does,
// through nothing but the 23 exported names, as a GoogleTest program.
//
//   throngwell_host <path to ThrongwellX42.dll or ThrongwellX42.so> [gtest options]
//
// The same source is the Windows client of the DLL (run under Wine) and the
// Linux client of the .so. It walks through the wrapper's calling order:
// identity, class IDs, floating-point state, create, formats, parameters,
// dirty flag, start, transform, stop, editor, calling convention, free.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define THRONGWELL_HOST_HAVE_SSE 1
#endif

#include "library_loader.h"
#include "parameters.h"
#include "wave_format.h"

namespace {

using namespace throngwell::host;

const char* g_path = nullptr;
Library* g_library = nullptr;
Exports g_x;

// The library is loaded once for the whole program and unloaded at its end,
// as a wrapper does.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_library = new Library(g_path);
    ASSERT_TRUE(g_library->IsOpen()) << "cannot load " << g_path << ": " << g_library->Error();
    ASSERT_TRUE(g_library->Resolve(g_x)) << g_path << ": " << g_library->Error();
  }
  void TearDown() override {
    EXPECT_TRUE(g_library->Close()) << "unloading the library failed";
    delete g_library;
    g_library = nullptr;
  }
};

// Every test needs the exports; one that runs without them stops at once.
class Host : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(g_x.DestroyEditor, nullptr) << "the library's exports were not found"; }
  const Exports& x_ = g_x;
};

// An effect instance freed at the end of the test.
struct EffectDeleter {
  void operator()(DDXHandle h) const { g_x.FreeEffect(h); }
};
using Effect = std::unique_ptr<std::remove_pointer_t<DDXHandle>, EffectDeleter>;
Effect NewEffect() { return Effect(g_x.CreateEffect()); }

// ---------------------------------------------------------------------------
// The host's floating-point state. A host written in a language whose
// runtime unmasks invalid operation, division by zero and overflow (x87
// control word 0x1332) calls the library with traps enabled; the library must
// mask them itself at every entry. A host may also have chosen any rounding.

#if defined(__i386__) && defined(__GNUC__)
#define THRONGWELL_HOST_HAVE_X87 1
uint16_t ReadX87ControlWord() {
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
void WriteX87ControlWord(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
#endif

constexpr unsigned kMxcsrMasks = 0x1F80u;                                          // six exception mask bits
constexpr unsigned kMxcsrTrapping = kMxcsrMasks & ~(0x0080u | 0x0200u | 0x0400u);  // IM, ZM, OM clear

void UnmaskLikeTheHost() {
#if defined(THRONGWELL_HOST_HAVE_X87)
  WriteX87ControlWord(0x1332);
#endif
#if defined(THRONGWELL_HOST_HAVE_SSE)
  _mm_setcsr(kMxcsrTrapping);
#endif
}

// The four rounding modes, as the SSE rounding field and the x87 one (both
// two bits: 0 nearest, 1 down, 2 up, 3 toward zero) and as <cfenv> names it.
struct Rounding {
  const char* Name;
  unsigned Field;
  int Fenv;
};
const Rounding kRoundings[] = {
    {"to nearest", 0, FE_TONEAREST},
    {"downward", 1, FE_DOWNWARD},
    {"upward", 2, FE_UPWARD},
    {"toward zero", 3, FE_TOWARDZERO},
};

// Sets a host's rounding in every unit it has, with exceptions masked.
void SetHostRounding(const Rounding& r) {
  std::fesetround(r.Fenv);
#if defined(THRONGWELL_HOST_HAVE_X87)
  WriteX87ControlWord(static_cast<uint16_t>(0x133F | (r.Field << 10)));
#endif
#if defined(THRONGWELL_HOST_HAVE_SSE)
  _mm_setcsr(kMxcsrMasks | (r.Field << 13));
#endif
  (void)r;
}

// The rounding fields as they stand: SSE and x87 (0 where there is none).
std::pair<unsigned, unsigned> HostRoundingFields() {
  unsigned sse = 0, x87 = 0;
#if defined(THRONGWELL_HOST_HAVE_SSE)
  sse = (_mm_getcsr() >> 13) & 3u;
#endif
#if defined(THRONGWELL_HOST_HAVE_X87)
  x87 = (ReadX87ControlWord() >> 10) & 3u;
#endif
  return {sse, x87};
}

// ---------------------------------------------------------------------------
// Wave-format records in the packed 18-byte layout, placed at an odd address
// so that a library that dereferences them as an aligned struct is caught by
// alignment checks.

struct WaveFormat {
  uint8_t Storage[1 + 18 + 8] = {};
  const void* Record() const { return Storage + 1; }
};

WaveFormat MakeFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat f;
  std::memset(f.Storage, 0xEE, sizeof f.Storage);
  const WaveFormatRecord r = MakeWaveFormat(tag, channels, rate, bits);
  std::memcpy(f.Storage + 1, r.data(), r.size());
  return f;
}

void SetFormat(DDXHandle effect, uint16_t tag, uint32_t rate, uint16_t bits) {
  const WaveFormat f = MakeFormat(tag, 2, rate, bits);
  EXPECT_EQ(g_x.CheckInputFormat(effect, f.Record()), -1) << "stereo tag " << tag << ", " << bits << " bits refused";
  EXPECT_EQ(g_x.SetInputFormat(effect, f.Record()), 0);
}

const StoredValues kDefaults = DefaultValues();

float StoredDefault(int i) { return kDefaults[static_cast<size_t>(i)]; }

void ExpectDefaults(DDXHandle effect, const char* when) {
  for (int32_t i = 0; i < kBoundaryParameterCount; ++i)
    EXPECT_NEAR(g_x.GetParameter(effect, i), StoredDefault(i), 1e-6f) << when << ": parameter " << i;
}

// Input samples: a mix of a sine, a slower sine and a ramp, so that values
// of both signs and many magnitudes occur.
float Source(int i, float amplitude) {
  const double t = static_cast<double>(i);
  const double v = 0.6 * std::sin(t * 0.0627) + 0.3 * std::sin(t * 0.00913 + 1.0) + 0.1 * ((i % 97) / 48.5 - 1.0);
  return static_cast<float>(amplitude * v);
}

constexpr double kTwoPi = 6.283185307179586476925;
constexpr int kSentinelFrames = 8;

// ---------------------------------------------------------------------------

TEST_F(Host, VersionIs400) { EXPECT_EQ(x_.DDXSDKVersion(), 400); }

TEST_F(Host, IdentityTextsAreCutToTheMaximumAndTerminated) {
  const struct {
    const char* Name;
    FnText Get;
    int32_t Max;
    const char* Expected;
  } cases[] = {
      {"DelphiEffectName", x_.EffectName, 255, "Throngwell 4"},
      {"DelphiEffectName", x_.EffectName, 12, "Throngwell 4"},
      {"DelphiEffectName", x_.EffectName, 11, "Throngwell "},
      {"DelphiEffectName", x_.EffectName, 4, "Thro"},
      {"DelphiEffectName", x_.EffectName, 0, ""},
      {"DelphiEffectName", x_.EffectName, -3, ""},
      {"DelphiEffectDesc", x_.EffectDesc, 255, "Throngwell 4"},
      {"DelphiEffectDesc", x_.EffectDesc, 4, "Thro"},
      {"DelphiEffectHelpFile", x_.EffectHelpFile, 255, "Throngwell.htm"},
      {"DelphiEffectHelpFile", x_.EffectHelpFile, 0, ""},
      {"DelphiPropertiesName", x_.PropertiesName, 255, "Throngwell_MkII_Settings"},
      {"DelphiPropertiesName", x_.PropertiesName, 4, "Thro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "(buffer, " + std::to_string(c.Max) + ")");
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(c.Get(buffer, c.Max), 0);
    const size_t n = std::strlen(c.Expected);
    ASSERT_NE(std::memchr(buffer, '\0', n + 1), nullptr) << "no terminating NUL";
    EXPECT_STREQ(buffer, c.Expected);
    EXPECT_EQ(buffer[n + 1], '#') << "wrote past the terminating NUL";
  }
}

TEST_F(Host, ClassIdsAreTheGuidsInTheirMemoryLayout) {
  // {DB25911A-4DA8-41CA-87D8-303BECEE5CB0} and {AC6C8C36-4CEC-41BB-A79E-0023AD720AFD}
  // in the GUID's memory layout: Data1..Data3 little-endian, Data4 as written.
  const uint8_t effect[16] = {0x1A, 0x91, 0x25, 0xDB, 0xA8, 0x4D, 0xCA, 0x41,
                              0x87, 0xD8, 0x30, 0x3B, 0xEC, 0xEE, 0x5C, 0xB0};
  const uint8_t page[16] = {0x36, 0x8C, 0x6C, 0xAC, 0xEC, 0x4C, 0xBB, 0x41,
                            0xA7, 0x9E, 0x00, 0x23, 0xAD, 0x72, 0x0A, 0xFD};
  const struct {
    const char* Name;
    FnClassId Get;
    const uint8_t* Expected;
  } cases[] = {{"DelphiEffectCLSID", x_.EffectCLSID, effect}, {"DelphiPropertiesCLSID", x_.PropertiesCLSID, page}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    uint8_t buffer[24];
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(c.Get(buffer), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], c.Expected[i]) << "byte " << i;
    for (int i = 16; i < 24; ++i) EXPECT_EQ(buffer[i], 0xCC) << "wrote byte " << i << ", past the 16-byte GUID";
  }
}

TEST_F(Host, AnExportMasksTheExceptionsAHostUnmasked) {
#if defined(THRONGWELL_HOST_HAVE_X87) || defined(THRONGWELL_HOST_HAVE_SSE)
  UnmaskLikeTheHost();
  (void)x_.DDXSDKVersion();
#if defined(THRONGWELL_HOST_HAVE_X87)
  const uint16_t cw = ReadX87ControlWord();
  // Bit 6 and bits 13..15 are reserved; the processor may report bit 6 set.
  ASSERT_EQ(cw & 0x3F, 0x3F) << "x87 control word after an export: exceptions not all masked";
  EXPECT_EQ(cw & 0x0F00, 0x0300) << "x87 control word: expected extended precision, round to nearest";
#endif
#if defined(THRONGWELL_HOST_HAVE_SSE)
  const unsigned csr = _mm_getcsr();
  ASSERT_EQ(csr & kMxcsrMasks, kMxcsrMasks) << "MXCSR after an export: exceptions not all masked";
  EXPECT_EQ(csr & 0xE000u, 0u) << "MXCSR: expected round to nearest without flush to zero";
#endif
  // Only reached when masked: unmasked, these would trap.
  volatile float zero = 0.0f, one = 1.0f;
  EXPECT_TRUE(std::isinf(one / zero)) << "1/0 in single precision";
  EXPECT_TRUE(std::isnan(zero / zero)) << "0/0 in single precision";
#if defined(THRONGWELL_HOST_HAVE_X87)
  volatile long double lzero = 0.0L, lone = 1.0L;
  EXPECT_TRUE(std::isinf(static_cast<long double>(lone / lzero))) << "1/0 on the x87 unit";
#endif
#else
  GTEST_SKIP() << "no x87 or SSE control state on this processor";
#endif
}

// Whatever rounding the host has set, the effect rounds to nearest (ties to
// even) inside, and the host has its own rounding back after every export.
TEST_F(Host, EveryHostRoundingModeGivesTheSameResults) {
  for (const Rounding& r : kRoundings) {
    SCOPED_TRACE(std::string("host rounds ") + r.Name);
    SetHostRounding(r);
    const auto before = HostRoundingFields();
    Effect e = NewEffect();
    ASSERT_NE(e.get(), nullptr);
    // Round(31 * 0.5) = 16 (ties to even): 17 clones, stored as 16/31.
    x_.SetParameter(e.get(), kClones, 0.5f);
    EXPECT_EQ(x_.GetParameter(e.get(), kClones), static_cast<float>(16.0 / 31.0));
    x_.SetParameter(e.get(), kClones, 0.1f);  // Round(3.1) = 3
    EXPECT_EQ(x_.GetParameter(e.get(), kClones), static_cast<float>(3.0 / 31.0));
    x_.SetParameter(e.get(), kSplit, 0.5f);  // Round(2.5) = 2
    EXPECT_EQ(x_.GetParameter(e.get(), kSplit), 0.4f);
    EXPECT_EQ(HostRoundingFields(), before) << "an export kept the library's rounding";
    EXPECT_EQ(std::fegetround(), r.Fenv);

    // 16-bit output is rounded to nearest, not biased by the host's mode:
    // the dry path alone gives 0.65 times the input.
    SetFormat(e.get(), kTagPcm, 44100, 16);
    x_.SetParameter(e.get(), kMix, 0.0f);
    x_.StartTransform(e.get());
    constexpr int kFrames = 256;
    std::vector<int16_t> buffer(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) buffer[2 * static_cast<size_t>(i)] = static_cast<int16_t>(i * 97 - 12000);
    const std::vector<int16_t> in(buffer);
    x_.TransformInPlace(e.get(), buffer.data(), kFrames);
    int off = 0;
    for (int i = 0; i < kFrames; ++i) {
      const double expected = 0.65 * in[2 * static_cast<size_t>(i)];
      off += std::fabs(buffer[2 * static_cast<size_t>(i)] - expected) > 0.5001;
    }
    EXPECT_EQ(off, 0) << "16-bit samples not rounded to nearest";
    x_.StopTransform(e.get());
    EXPECT_EQ(HostRoundingFields(), before) << "a transform kept the library's rounding";
  }
  SetHostRounding(kRoundings[0]);
}

TEST_F(Host, CreateGivesDistinctInstancesWithDirtyDefaults) {
  Effect a = NewEffect(), b = NewEffect();
  ASSERT_NE(a.get(), nullptr);
  ASSERT_NE(b.get(), nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(x_.GetParamsDirty(a.get()), -1) << "a new effect's parameters are not marked dirty (its defaults were stored)";
  EXPECT_EQ(x_.FreeEffect(a.release()), 0);
  EXPECT_EQ(x_.FreeEffect(b.release()), 0);
}

TEST_F(Host, OnlyStereoFloatAndStereo16BitFormatsAreAccepted) {
  Effect e = NewEffect();
  const struct {
    uint16_t Tag, Channels;
    uint32_t Rate;
    uint16_t Bits;
    int32_t Expected;
  } cases[] = {
      {kTagFloat, 2, 44100, 32, -1},  // stereo float
      {kTagPcm, 2, 44100, 16, -1},    // stereo 16-bit PCM
      {kTagFloat, 2, 7, 32, -1},      // the rate plays no part
      {kTagPcm, 2, 192000, 16, -1},
      {kTagFloat, 1, 44100, 32, 0},  // mono
      {kTagPcm, 1, 44100, 16, 0},
      {kTagFloat, 6, 44100, 32, 0},  // more than two channels
      {kTagFloat, 0, 44100, 32, 0},
      {kTagFloat, 2, 44100, 24, 0},  // float tag with 24 bits
      {kTagFloat, 2, 44100, 64, 0},
      {kTagPcm, 2, 44100, 24, 0},  // 24-bit PCM
      {kTagPcm, 2, 44100, 8, 0},
      {0xFFFE, 2, 44100, 32, 0},  // extensible record
      {0x0002, 2, 44100, 16, 0},
  };
  for (const auto& c : cases) {
    const WaveFormat f = MakeFormat(c.Tag, c.Channels, c.Rate, c.Bits);
    EXPECT_EQ(x_.CheckInputFormat(e.get(), f.Record()), c.Expected)
        << "tag " << c.Tag << ", " << c.Channels << " channels, " << c.Rate << " Hz, " << c.Bits << " bits";
  }
}

TEST_F(Host, ParametersAreStoredNormalisedAndKeptPerInstance) {
  Effect owner = NewEffect(), other = NewEffect();
  DDXHandle a = owner.get();
  ExpectDefaults(a, "after create");

  // Indices outside the table: get gives 0, set changes nothing.
  const int32_t outside[] = {-1, -2, 32, 40, 1000, std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};
  for (int32_t index : outside) EXPECT_EQ(x_.SetParameter(a, index, 0.7f), 0) << "SetParameter(" << index << ")";
  for (int32_t index : outside) EXPECT_EQ(x_.GetParameter(a, index), 0.0f) << "GetParameter(" << index << ")";
  ExpectDefaults(a, "after out-of-range sets");
  for (int32_t i = kBoundaryParameterCount; i < 32; ++i)
    EXPECT_EQ(x_.GetParameter(a, i), 0.0f) << "spare slot " << i << " after out-of-range sets";

  // Normalisation of the discrete parameters, raw storage of the others.
  const struct {
    int32_t Index;
    float Value, Stored;
  } cases[] = {
      {kClones, 0.5f, 16.0f / 31.0f},  // Round(15.5) = 16 (ties to even): 17 clones
      {kClones, 0.0f, 0.0f},           // 1 clone
      {kClones, 1.0f, 1.0f},           // 32 clones
      {kClones, 0.1f, 3.0f / 31.0f},   // Round(3.1) = 3
      {kSplit, 0.95f, 1.0f},           // Round(4.75) = 5
      {kSplit, 0.5f, 0.4f},            // Round(2.5) = 2
      {kSplit, 0.0f, 0.0f},
      {kVibratoRandom, 0.7f, 1.0f},
      {kVibratoRandom, 0.2f, 0.0f},
      {kSection, 0.25f, 0.25f},  // Round(1.4975) = 1, stored 1/4
      {kSection, 0.6f, 0.75f},   // Round(2.894) = 3, stored 3/4
      {kTiming, 0.3f, 0.3f},
      {kMix, 0.123f, 0.123f},
      {25, 0.3f, 0.3f},  // a spare slot keeps what it is given
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x_.SetParameter(a, c.Index, c.Value), 0);
    EXPECT_NEAR(x_.GetParameter(a, c.Index), c.Stored, 1e-6f) << "SetParameter(" << c.Index << ", " << c.Value << ")";
  }

  // Instances keep their own tables.
  x_.SetParameter(a, kTiming, 0.9f);
  EXPECT_EQ(x_.GetParameter(other.get(), kTiming), StoredDefault(kTiming))
      << "setting timing on one instance changed another's";

  for (int32_t i = 0; i < kBoundaryParameterCount; ++i) x_.SetParameter(a, i, StoredDefault(i));
  x_.SetParameter(a, 25, 0.0f);
  ExpectDefaults(a, "after restoring");
}

TEST_F(Host, DirtyFlagFollowsSetsAndTheHostsResets) {
  Effect e = NewEffect();
  const struct {
    const char* What;
    bool SetParameter;  // else SetParamsDirty(value)
    int32_t Value;
    int32_t Expected;
  } steps[] = {
      {"SetParamsDirty(0)", false, 0, 0},  {"SetParameter", true, 6, -1},   {"SetParamsDirty(0)", false, 0, 0},
      {"SetParamsDirty(5)", false, 5, -1}, {"SetParamsDirty(0)", false, 0, 0},
      {"SetParamsDirty(-1)", false, -1, -1}, {"SetParamsDirty(0)", false, 0, 0},
      {"SetParameter (same value)", true, 6, -1},
  };
  for (const auto& s : steps) {
    const int32_t r = s.SetParameter ? x_.SetParameter(e.get(), kTiming, static_cast<float>(s.Value) / 10.0f)
                                     : x_.SetParamsDirty(e.get(), s.Value);
    EXPECT_EQ(r, 0) << s.What;
    EXPECT_EQ(x_.GetParamsDirty(e.get()), s.Expected) << "after " << s.What;
  }
}

// The dry path alone (mix 0, other defaults) gives 1.3 * 0.5 = 0.65 times
// the input on both sides, in either sample format; the full ensemble is
// finite and not silent; the frames after the block stay untouched.
template <typename Sample>
struct TransformCase {
  uint16_t Tag, Bits;
  uint32_t Rate;
  int Frames, Blocks;
  Sample Fill, SpareChannel;   // what lies after the block; what the unused input channel holds
  double Tolerance;            // on 0.65 times the input
  Sample (*Input)(int i);      // the dry-path input
  Sample (*Tone)(int i);       // the ensemble's input
};

template <typename Sample>
void RunTransform(const TransformCase<Sample>& c) {
  Effect owner = NewEffect();
  DDXHandle e = owner.get();
  SetFormat(e, c.Tag, c.Rate, c.Bits);
  g_x.SetParameter(e, kMix, 0.0f);
  ASSERT_EQ(g_x.StartTransform(e), 0);
  std::vector<Sample> buffer(2 * static_cast<size_t>(c.Frames + kSentinelFrames));
  int position = 0;
  for (int block = 0; block < c.Blocks; ++block) {
    for (int i = 0; i < c.Frames; ++i) {
      buffer[2 * static_cast<size_t>(i)] = c.Input(position + i);
      buffer[2 * static_cast<size_t>(i) + 1] = c.SpareChannel;  // the second input channel is not used
    }
    std::fill(buffer.begin() + 2 * c.Frames, buffer.end(), c.Fill);
    const std::vector<Sample> in(buffer);
    UnmaskLikeTheHost();
    EXPECT_EQ(g_x.TransformInPlace(e, buffer.data(), c.Frames), 0);
    int bad = 0;
    for (int i = 0; i < c.Frames; ++i) {
      const double expected = 0.65 * static_cast<double>(in[2 * static_cast<size_t>(i)]);
      for (int ch = 0; ch < 2; ++ch) {
        const double out = static_cast<double>(buffer[2 * static_cast<size_t>(i) + static_cast<size_t>(ch)]);
        if (!(std::isfinite(out) && std::fabs(out - expected) <= c.Tolerance) && bad++ < 5)
          ADD_FAILURE() << "mix 0: frame " << position + i << " channel " << ch << " is " << out << " for input "
                        << static_cast<double>(in[2 * static_cast<size_t>(i)]) << ", expected " << expected;
      }
    }
    EXPECT_EQ(bad, 0) << "samples in block " << block << " differ from 0.65 times the input";
    EXPECT_TRUE(std::all_of(buffer.begin() + 2 * c.Frames, buffer.end(), [&](Sample s) { return s == c.Fill; }))
        << "TransformInPlace wrote past the " << c.Frames << " frames it was given";
    position += c.Frames;
  }

  // A block of no frames leaves the buffer alone.
  buffer[0] = c.Input(1);
  buffer[1] = c.Input(2);
  const Sample first = buffer[0], second = buffer[1];
  EXPECT_EQ(g_x.TransformInPlace(e, buffer.data(), 0), 0);
  EXPECT_TRUE(buffer[0] == first && buffer[1] == second) << "TransformInPlace with 0 frames changed the buffer";

  // Full wet mix with the default ensemble: one second of a sung-like tone.
  g_x.SetParameter(e, kMix, 1.0f);
  int nonFinite = 0;
  double peakLeft = 0.0, peakRight = 0.0;
  const int oneSecond = static_cast<int>(c.Rate);
  for (int done = 0; done < oneSecond; done += c.Frames) {
    for (int i = 0; i < c.Frames; ++i) {
      buffer[2 * static_cast<size_t>(i)] = c.Tone(done + i);
      buffer[2 * static_cast<size_t>(i) + 1] = Sample{};
    }
    UnmaskLikeTheHost();
    g_x.TransformInPlace(e, buffer.data(), c.Frames);
    for (int i = 0; i < 2 * c.Frames; ++i)
      nonFinite += std::isfinite(static_cast<double>(buffer[static_cast<size_t>(i)])) ? 0 : 1;
    if (done >= oneSecond / 2) {
      for (int i = 0; i < c.Frames; ++i) {
        peakLeft = std::max(peakLeft, std::fabs(static_cast<double>(buffer[2 * static_cast<size_t>(i)])));
        peakRight = std::max(peakRight, std::fabs(static_cast<double>(buffer[2 * static_cast<size_t>(i) + 1])));
      }
    }
  }
  EXPECT_EQ(nonFinite, 0) << "mix 1: output samples are not finite";
  const double audible = c.Tag == kTagPcm ? 10.0 : 1e-3;
  EXPECT_GT(peakLeft, audible) << "mix 1: the ensemble is silent on the left in the second half";
  EXPECT_GT(peakRight, audible) << "mix 1: the ensemble is silent on the right in the second half";
  EXPECT_EQ(g_x.StopTransform(e), 0);
}

TEST_F(Host, TransformsFloatFrames) {
  RunTransform<float>({kTagFloat, 32, 44100, 512, 6, 12345.0f, 77.0f, 1e-5,
                       [](int i) { return Source(i, 0.95f); },
                       [](int i) {
                         const double t = i / 44100.0;
                         return static_cast<float>(0.5 * std::sin(kTwoPi * 220.0 * t) + 0.2 * std::sin(kTwoPi * 440.0 * t));
                       }});
}

TEST_F(Host, Transforms16BitFrames) {
  RunTransform<int16_t>({kTagPcm, 16, 48000, 400, 4, 0x1234, 0x5A5A, 0.501,
                         [](int i) -> int16_t {
                           // Both ends of the range pass through the dry path too.
                           if (i == 3) return -32768;
                           if (i == 4) return 32767;
                           return static_cast<int16_t>(std::lrint(Source(i, 32000.0f)));
                         },
                         [](int i) {
                           return static_cast<int16_t>(std::lrint(9000.0 * std::sin(kTwoPi * 196.0 * i / 48000.0)));
                         }});
}

// The wrapper's window that the editor is embedded in. Under Wine this needs
// a display driver (X or Wine's null driver); without one the editor calls
// get no parent window.
class ParentWindow {
 public:
  ParentWindow() {
#if defined(_WIN32)
    window_ = CreateWindowExA(0, "STATIC", "throngwell_host", WS_OVERLAPPEDWINDOW, 0, 0, 900, 500, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (window_ == nullptr) std::printf("      (no parent window: error %lu)\n", GetLastError());
#endif
  }
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;
  ~ParentWindow() {
#if defined(_WIN32)
    if (window_ != nullptr) DestroyWindow(window_);
#endif
  }
  void* Handle() const { return window_; }

 private:
#if defined(_WIN32)
  HWND window_ = nullptr;
#else
  void* window_ = nullptr;
#endif
};

// The editor's life through the exports: measured once on a spare form, the
// spare lent to the first creation, a new form for the next, connect, focus
// and destroy in the wrapper's order. Without a parent window (the native
// client) the editor is headless and has no window handle.
TEST_F(Host, EditorIsMeasuredCreatedConnectedFocusedAndDestroyed) {
  Effect first = NewEffect();
  Effect second = NewEffect();
  const ParentWindow parent;
  for (int round = 0; round < 2; ++round) {
    int32_t width = -7, height = -7;
    EXPECT_EQ(x_.GetEditorSize(&width, &height), 0);
    EXPECT_EQ(width, 828) << "round " << round;
    EXPECT_EQ(height, 423) << "round " << round;
  }
  void* windows[2] = {&windows, &windows};
  void* objects[2] = {nullptr, nullptr};
  DDXHandle effects[2] = {first.get(), second.get()};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(x_.CreateEditor(effects[i], parent.Handle(), &windows[i], &objects[i]), 0);
    ASSERT_NE(objects[i], nullptr) << "editor " << i;
    if (parent.Handle() != nullptr) {
      EXPECT_NE(windows[i], nullptr) << "an editor in a parent window has a window of its own";
    } else {
      EXPECT_EQ(windows[i], nullptr) << "a headless editor has no window";
    }
    EXPECT_EQ(x_.ConnectEditor(effects[i], objects[i]), 0);
    EXPECT_EQ(x_.FocusEditor(effects[i]), 0);
  }
  EXPECT_NE(objects[0], objects[1]) << "the second creation must make a new form";
  // Parameter changes reach a connected editor without disturbing the effect.
  EXPECT_EQ(x_.SetParameter(effects[0], kTiming, 0.25f), 0);
  EXPECT_FLOAT_EQ(x_.GetParameter(effects[0], kTiming), 0.25f);
  // A pointer the library did not hand out is never connected.
  int notAnEditor = 0;
  EXPECT_EQ(x_.ConnectEditor(effects[1], &notAnEditor), 0);
  EXPECT_EQ(x_.SetParameter(effects[1], kTiming, 0.75f), 0);
  for (DDXHandle e : effects) {
    EXPECT_EQ(x_.DestroyEditor(e), 0);
    EXPECT_EQ(x_.DestroyEditor(e), 0) << "a second DestroyEditor";
  }
}

// The standard-call convention: each export removes its own arguments from
// the stack. A library built with the caller-cleans convention under the same
// names would leave the stack pointer off after every call with arguments.
TEST_F(Host, EveryExportRemovesItsOwnArguments) {
#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define THRONGWELL_HOST_STACK_CALL(call)                                                 \
  do {                                                                                   \
    uintptr_t before = 0, after = 0;                                                     \
    __asm__ __volatile__("movl %%esp, %0" : "=r"(before));                               \
    (void)(call);                                                                        \
    __asm__ __volatile__("movl %%esp, %0" : "=r"(after));                                \
    EXPECT_EQ(after, before) << #call << " moved the stack pointer by " << static_cast<int>(after - before); \
  } while (0)
  char text[32];
  uint8_t guid[16];
  int32_t width = 0, height = 0;
  void* window = nullptr;
  void* object = nullptr;
  float frames[2 * 16] = {};
  const WaveFormat f = MakeFormat(kTagFloat, 2, 44100, 32);
  DDXHandle e = nullptr;
  THRONGWELL_HOST_STACK_CALL(x_.DDXSDKVersion());
  THRONGWELL_HOST_STACK_CALL(x_.EffectCLSID(guid));
  THRONGWELL_HOST_STACK_CALL(x_.PropertiesCLSID(guid));
  THRONGWELL_HOST_STACK_CALL(x_.EffectName(text, 8));
  THRONGWELL_HOST_STACK_CALL(x_.EffectDesc(text, 8));
  THRONGWELL_HOST_STACK_CALL(x_.EffectHelpFile(text, 8));
  THRONGWELL_HOST_STACK_CALL(x_.PropertiesName(text, 8));
  THRONGWELL_HOST_STACK_CALL(e = x_.CreateEffect());
  ASSERT_NE(e, nullptr);
  THRONGWELL_HOST_STACK_CALL(x_.CheckInputFormat(e, f.Record()));
  THRONGWELL_HOST_STACK_CALL(x_.SetInputFormat(e, f.Record()));
  THRONGWELL_HOST_STACK_CALL(x_.SetParameter(e, kTiming, 0.25f));
  THRONGWELL_HOST_STACK_CALL(x_.GetParameter(e, kTiming));
  THRONGWELL_HOST_STACK_CALL(x_.GetParamsDirty(e));
  THRONGWELL_HOST_STACK_CALL(x_.SetParamsDirty(e, 0));
  THRONGWELL_HOST_STACK_CALL(x_.StartTransform(e));
  THRONGWELL_HOST_STACK_CALL(x_.TransformInPlace(e, frames, 16));
  THRONGWELL_HOST_STACK_CALL(x_.StopTransform(e));
  THRONGWELL_HOST_STACK_CALL(x_.GetEditorSize(&width, &height));
  THRONGWELL_HOST_STACK_CALL(x_.CreateEditor(e, nullptr, &window, &object));
  THRONGWELL_HOST_STACK_CALL(x_.ConnectEditor(e, object));
  THRONGWELL_HOST_STACK_CALL(x_.FocusEditor(e));
  THRONGWELL_HOST_STACK_CALL(x_.DestroyEditor(e));
  THRONGWELL_HOST_STACK_CALL(x_.FreeEffect(e));
#undef THRONGWELL_HOST_STACK_CALL
#else
  GTEST_SKIP() << "the standard-call convention exists on 32-bit Windows only";
#endif
}

TEST_F(Host, FreeTakesNullAndIdentityStaysValidWithNoEffectAlive) {
  EXPECT_EQ(x_.FreeEffect(x_.CreateEffect()), 0);
  EXPECT_EQ(x_.FreeEffect(nullptr), 0);
  EXPECT_EQ(x_.DDXSDKVersion(), 400);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#if defined(_WIN32)
  g_path = "ThrongwellX42.dll";
#else
  g_path = "./ThrongwellX42.so";
#endif
  if (argc > 1) g_path = argv[1];
  ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
  return RUN_ALL_TESTS();
}
