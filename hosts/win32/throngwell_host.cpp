// throngwell_host: a small host that drives ThrongwellX42 the way the effect
// wrapper does, through nothing but the 23 exported names.
//
//   throngwell_host <path to ThrongwellX42.dll or ThrongwellX42.so>
//
// It loads the library at run time (LoadLibraryA/GetProcAddress on Windows,
// dlopen/dlsym elsewhere), declares its own function-pointer types with the
// standard-call convention on 32-bit Windows, and walks through the wrapper's
// calling order: identity, class IDs, create, formats, parameters, dirty flag,
// start, transform, stop, editor, free. Every mismatch is printed; the exit
// code is 0 when all checks hold, 1 when any failed and 2 when the library or
// one of its names could not be found.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define HOST_HAVE_SSE 1
#endif

// The library's own header is included only to check at compile time that
// the types below agree with it; the host never calls the declared functions
// directly (it would not link if it did).
#include "throngwell/ddx.h"

namespace {

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif

using Handle = void*;

using FnVersion = int32_t(HOST_CALL*)();
using FnClassId = int32_t(HOST_CALL*)(void*);
using FnText = int32_t(HOST_CALL*)(char*, int32_t);
using FnCreate = DDXHandle(HOST_CALL*)();
using FnInstance = int32_t(HOST_CALL*)(DDXHandle);
using FnFormat = int32_t(HOST_CALL*)(DDXHandle, const void*);
using FnSetParameter = int32_t(HOST_CALL*)(DDXHandle, int32_t, float);
using FnGetParameter = float(HOST_CALL*)(DDXHandle, int32_t);
using FnSetDirty = int32_t(HOST_CALL*)(DDXHandle, int32_t);
using FnTransform = int32_t(HOST_CALL*)(DDXHandle, void*, int32_t);
using FnEditorSize = int32_t(HOST_CALL*)(int32_t*, int32_t*);
using FnCreateEditor = int32_t(HOST_CALL*)(DDXHandle, void*, void**, void**);
using FnConnectEditor = int32_t(HOST_CALL*)(DDXHandle, void*);

static_assert(std::is_same_v<FnVersion, decltype(&::DelphiDDXSDKVersion)>);
static_assert(std::is_same_v<FnClassId, decltype(&::DelphiEffectCLSID)>);
static_assert(std::is_same_v<FnText, decltype(&::DelphiEffectName)>);
static_assert(std::is_same_v<FnCreate, decltype(&::DelphiCreateEffect)>);
static_assert(std::is_same_v<FnInstance, decltype(&::DelphiFreeEffect)>);
static_assert(std::is_same_v<FnFormat, decltype(&::DelphiCheckInputFormat)>);
static_assert(std::is_same_v<FnSetParameter, decltype(&::DelphiSetParameter)>);
static_assert(std::is_same_v<FnGetParameter, decltype(&::DelphiGetParameter)>);
static_assert(std::is_same_v<FnSetDirty, decltype(&::DelphiSetParamsDirty)>);
static_assert(std::is_same_v<FnTransform, decltype(&::DelphiTransformInPlace)>);
static_assert(std::is_same_v<FnEditorSize, decltype(&::DelphiGetEditorSize)>);
static_assert(std::is_same_v<FnCreateEditor, decltype(&::DelphiCreateEditor)>);
static_assert(std::is_same_v<FnConnectEditor, decltype(&::DelphiConnectEditor)>);

// ---------------------------------------------------------------------------
// Loading

using AnyFunction = void (*)();

class Library {
 public:
  explicit Library(const char* path) {
#if defined(_WIN32)
    module_ = LoadLibraryA(path);
    if (module_ == nullptr) error_ = "LoadLibraryA failed, error " + std::to_string(GetLastError());
#else
    module_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) error_ = dlerror();
#endif
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() { Close(); }

  bool IsOpen() const { return module_ != nullptr; }
  const std::string& Error() const { return error_; }

  AnyFunction Find(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<AnyFunction>(GetProcAddress(module_, name));
#else
    return reinterpret_cast<AnyFunction>(dlsym(module_, name));
#endif
  }

  // Unloads the library (its unit finalisation runs); true on success.
  bool Close() {
    if (module_ == nullptr) return true;
#if defined(_WIN32)
    const bool ok = FreeLibrary(module_) != 0;
#else
    const bool ok = dlclose(module_) == 0;
#endif
    module_ = nullptr;
    return ok;
  }

 private:
#if defined(_WIN32)
  HMODULE module_ = nullptr;
#else
  void* module_ = nullptr;
#endif
  std::string error_;
};

struct Exports {
  FnVersion DDXSDKVersion = nullptr;
  FnClassId EffectCLSID = nullptr;
  FnClassId PropertiesCLSID = nullptr;
  FnText EffectName = nullptr;
  FnText EffectDesc = nullptr;
  FnText EffectHelpFile = nullptr;
  FnText PropertiesName = nullptr;
  FnCreate CreateEffect = nullptr;
  FnInstance FreeEffect = nullptr;
  FnFormat CheckInputFormat = nullptr;
  FnFormat SetInputFormat = nullptr;
  FnSetParameter SetParameter = nullptr;
  FnGetParameter GetParameter = nullptr;
  FnInstance GetParamsDirty = nullptr;
  FnSetDirty SetParamsDirty = nullptr;
  FnInstance StartTransform = nullptr;
  FnInstance StopTransform = nullptr;
  FnTransform TransformInPlace = nullptr;
  FnEditorSize GetEditorSize = nullptr;
  FnCreateEditor CreateEditor = nullptr;
  FnConnectEditor ConnectEditor = nullptr;
  FnInstance FocusEditor = nullptr;
  FnInstance DestroyEditor = nullptr;
};

template <typename Fn>
bool Resolve(const Library& lib, const char* name, Fn& slot) {
  AnyFunction f = lib.Find(name);
  if (f == nullptr) {
    std::fprintf(stderr, "FAIL  export %s not found\n", name);
    return false;
  }
  slot = reinterpret_cast<Fn>(f);
  return true;
}

bool ResolveAll(const Library& lib, Exports& x) {
  bool ok = true;
#define HOST_RESOLVE(member) ok = Resolve(lib, "Delphi" #member, x.member) && ok
  HOST_RESOLVE(DDXSDKVersion);
  HOST_RESOLVE(EffectCLSID);
  HOST_RESOLVE(PropertiesCLSID);
  HOST_RESOLVE(EffectName);
  HOST_RESOLVE(EffectDesc);
  HOST_RESOLVE(EffectHelpFile);
  HOST_RESOLVE(PropertiesName);
  HOST_RESOLVE(CreateEffect);
  HOST_RESOLVE(FreeEffect);
  HOST_RESOLVE(CheckInputFormat);
  HOST_RESOLVE(SetInputFormat);
  HOST_RESOLVE(SetParameter);
  HOST_RESOLVE(GetParameter);
  HOST_RESOLVE(GetParamsDirty);
  HOST_RESOLVE(SetParamsDirty);
  HOST_RESOLVE(StartTransform);
  HOST_RESOLVE(StopTransform);
  HOST_RESOLVE(TransformInPlace);
  HOST_RESOLVE(GetEditorSize);
  HOST_RESOLVE(CreateEditor);
  HOST_RESOLVE(ConnectEditor);
  HOST_RESOLVE(FocusEditor);
  HOST_RESOLVE(DestroyEditor);
#undef HOST_RESOLVE
  return ok;
}

// ---------------------------------------------------------------------------
// Reporting

int g_checks = 0;
int g_failures = 0;
const char* g_group = "";

void Group(const char* name) {
  g_group = name;
  std::printf("--    %s\n", name);
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
bool Check(bool ok, const char* format, ...) {
  ++g_checks;
  if (ok) return true;
  ++g_failures;
  std::fprintf(stderr, "FAIL  [%s] ", g_group);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return false;
}

// ---------------------------------------------------------------------------
// The host's floating-point state. A host written in a language whose
// runtime unmasks invalid operation, division by zero and overflow (x87
// control word 0x1332) calls the library with traps enabled; the library must
// mask them itself at every entry.

#if defined(__i386__) && defined(__GNUC__)
#define HOST_HAVE_X87 1
uint16_t ReadX87ControlWord() {
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
void WriteX87ControlWord(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
#endif

constexpr unsigned kMxcsrMasks = 0x1F80u;                              // six exception mask bits
constexpr unsigned kMxcsrTrapping = kMxcsrMasks & ~(0x0080u | 0x0200u | 0x0400u);  // IM, ZM, OM clear

void UnmaskLikeTheHost() {
#if defined(HOST_HAVE_X87)
  WriteX87ControlWord(0x1332);
#endif
#if defined(HOST_HAVE_SSE)
  _mm_setcsr(kMxcsrTrapping);
#endif
}

// ---------------------------------------------------------------------------
// Wave-format records, built byte by byte in the packed 18-byte layout, and
// placed at an odd address so that a library that dereferences them as an
// aligned struct is caught by alignment checks.

struct WaveFormat {
  uint8_t storage[1 + 18 + 8] = {};
  const void* Record() const { return storage + 1; }
};

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

WaveFormat MakeFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat f;
  std::memset(f.storage, 0xEE, sizeof f.storage);
  uint8_t* r = f.storage + 1;
  const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
  Put16(r + 0, tag);
  Put16(r + 2, channels);
  Put32(r + 4, rate);
  Put32(r + 8, rate * blockAlign);
  Put16(r + 12, blockAlign);
  Put16(r + 14, bits);
  Put16(r + 16, 0);
  return f;
}

constexpr uint16_t kTagPcm = 1, kTagFloat = 3;

// ---------------------------------------------------------------------------
// The checks, in the wrapper's calling order.

constexpr int32_t kParameterCount = 21;
constexpr int32_t kClones = 0, kTiming = 1, kVibratoRandom = 4, kSplit = 5, kSection = 10, kMix = 13;

// Stored defaults of the 21 parameters.
const float kDefaults[kParameterCount] = {15.0f / 31.0f, 0.5f, 0.45f, 0.8f, 0.0f, 0.0f, 0.4f,
                                          0.45f,         0.4f, 0.4f,  0.0f, 1.0f, 0.5f, 1.0f,
                                          0.0f,          0.25f, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f};

void CheckVersion(const Exports& x) {
  Group("version");
  const int32_t v = x.DDXSDKVersion();
  Check(v == 400, "DelphiDDXSDKVersion returned %d, expected 400", static_cast<int>(v));
}

void CheckIdentity(const Exports& x) {
  Group("identity");
  struct Case {
    const char* name;
    FnText get;
    int32_t max;
    const char* expected;
  };
  const Case cases[] = {
      {"DelphiEffectName", x.EffectName, 255, "Throngwell 4"},
      {"DelphiEffectName", x.EffectName, 12, "Throngwell 4"},
      {"DelphiEffectName", x.EffectName, 11, "Throngwell "},
      {"DelphiEffectName", x.EffectName, 4, "Thro"},
      {"DelphiEffectName", x.EffectName, 0, ""},
      {"DelphiEffectName", x.EffectName, -3, ""},
      {"DelphiEffectDesc", x.EffectDesc, 255, "Throngwell 4"},
      {"DelphiEffectDesc", x.EffectDesc, 4, "Thro"},
      {"DelphiEffectHelpFile", x.EffectHelpFile, 255, "Throngwell.htm"},
      {"DelphiEffectHelpFile", x.EffectHelpFile, 0, ""},
      {"DelphiPropertiesName", x.PropertiesName, 255, "Throngwell_MkII_Settings"},
      {"DelphiPropertiesName", x.PropertiesName, 4, "Thro"},
  };
  for (const Case& c : cases) {
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    const int32_t r = c.get(buffer, c.max);
    Check(r == 0, "%s(buffer, %d) returned %d, expected 0", c.name, static_cast<int>(c.max), static_cast<int>(r));
    const size_t n = std::strlen(c.expected);
    const bool terminated = std::memchr(buffer, '\0', n + 1) != nullptr;
    Check(terminated && std::strcmp(buffer, c.expected) == 0, "%s(buffer, %d) wrote \"%.*s\", expected \"%s\"", c.name,
          static_cast<int>(c.max), terminated ? static_cast<int>(std::strlen(buffer)) : static_cast<int>(n + 1), buffer,
          c.expected);
    Check(buffer[n + 1] == '#', "%s(buffer, %d) wrote past the terminating NUL", c.name, static_cast<int>(c.max));
  }
}

void CheckClassIds(const Exports& x) {
  Group("class IDs");
  // {DB25911A-4DA8-41CA-87D8-303BECEE5CB0} and {AC6C8C36-4CEC-41BB-A79E-0023AD720AFD}
  // in the GUID's memory layout: Data1..Data3 little-endian, Data4 as written.
  const uint8_t effect[16] = {0x1A, 0x91, 0x25, 0xDB, 0xA8, 0x4D, 0xCA, 0x41,
                              0x87, 0xD8, 0x30, 0x3B, 0xEC, 0xEE, 0x5C, 0xB0};
  const uint8_t page[16] = {0x36, 0x8C, 0x6C, 0xAC, 0xEC, 0x4C, 0xBB, 0x41,
                            0xA7, 0x9E, 0x00, 0x23, 0xAD, 0x72, 0x0A, 0xFD};
  struct Case {
    const char* name;
    FnClassId get;
    const uint8_t* expected;
  };
  for (const Case& c : {Case{"DelphiEffectCLSID", x.EffectCLSID, effect},
                        Case{"DelphiPropertiesCLSID", x.PropertiesCLSID, page}}) {
    uint8_t buffer[24];
    std::memset(buffer, 0xCC, sizeof buffer);
    const int32_t r = c.get(buffer);
    Check(r == 0, "%s returned %d, expected 0", c.name, static_cast<int>(r));
    for (int i = 0; i < 16; ++i) {
      Check(buffer[i] == c.expected[i], "%s byte %d is 0x%02X, expected 0x%02X", c.name, i, buffer[i],
            c.expected[i]);
    }
    for (int i = 16; i < 24; ++i) Check(buffer[i] == 0xCC, "%s wrote byte %d, past the 16-byte GUID", c.name, i);
  }
}

void CheckFloatingPointSetUp(const Exports& x) {
  Group("floating-point set-up");
#if defined(HOST_HAVE_X87) || defined(HOST_HAVE_SSE)
  UnmaskLikeTheHost();
  (void)x.DDXSDKVersion();
  bool masked = true;
#if defined(HOST_HAVE_X87)
  const uint16_t cw = ReadX87ControlWord();
  // Bit 6 and bits 13..15 are reserved; the processor may report bit 6 set.
  masked = Check((cw & 0x3F) == 0x3F, "x87 control word 0x%04X after an export: exceptions not all masked", cw) &&
           masked;
  Check((cw & 0x0F00) == 0x0300, "x87 control word 0x%04X: expected extended precision, round to nearest", cw);
#endif
#if defined(HOST_HAVE_SSE)
  const unsigned csr = _mm_getcsr();
  masked = Check((csr & kMxcsrMasks) == kMxcsrMasks, "MXCSR 0x%04X after an export: exceptions not all masked", csr) &&
           masked;
  Check((csr & 0xE000u) == 0, "MXCSR 0x%04X: expected round to nearest without flush to zero", csr);
#endif
  if (masked) {
    // Only attempted when masked: unmasked, these would trap.
    volatile float zero = 0.0f, one = 1.0f;
    Check(std::isinf(one / zero), "1/0 in single precision is not infinite");
    Check(std::isnan(zero / zero), "0/0 in single precision is not NaN");
#if defined(HOST_HAVE_X87)
    volatile long double lzero = 0.0L, lone = 1.0L;
    Check(std::isinf(static_cast<long double>(lone / lzero)), "1/0 on the x87 unit is not infinite");
#endif
  }
#else
  (void)x;
  std::printf("      (no x87 or SSE control state on this processor)\n");
#endif
}

constexpr double kTwoPi = 6.283185307179586476925;

bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

void CheckFormats(const Exports& x, DDXHandle effect) {
  Group("formats");
  struct Case {
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t bits;
    int32_t expected;
  };
  const Case cases[] = {
      {kTagFloat, 2, 44100, 32, -1},   // stereo float
      {kTagPcm, 2, 44100, 16, -1},     // stereo 16-bit PCM
      {kTagFloat, 2, 7, 32, -1},       // the rate plays no part
      {kTagPcm, 2, 192000, 16, -1},
      {kTagFloat, 1, 44100, 32, 0},    // mono
      {kTagPcm, 1, 44100, 16, 0},
      {kTagFloat, 6, 44100, 32, 0},    // more than two channels
      {kTagFloat, 0, 44100, 32, 0},
      {kTagFloat, 2, 44100, 24, 0},    // float tag with 24 bits
      {kTagFloat, 2, 44100, 64, 0},
      {kTagPcm, 2, 44100, 24, 0},      // 24-bit PCM
      {kTagPcm, 2, 44100, 8, 0},
      {0xFFFE, 2, 44100, 32, 0},       // extensible record
      {0x0002, 2, 44100, 16, 0},
  };
  for (const Case& c : cases) {
    const WaveFormat f = MakeFormat(c.tag, c.channels, c.rate, c.bits);
    const int32_t r = x.CheckInputFormat(effect, f.Record());
    Check(r == c.expected, "CheckInputFormat(tag %u, %u channels, %u Hz, %u bits) returned %d, expected %d", c.tag,
          c.channels, static_cast<unsigned>(c.rate), c.bits, static_cast<int>(r), static_cast<int>(c.expected));
  }
}

bool SetFormat(const Exports& x, DDXHandle effect, uint16_t tag, uint32_t rate, uint16_t bits) {
  const WaveFormat f = MakeFormat(tag, 2, rate, bits);
  const int32_t accepted = x.CheckInputFormat(effect, f.Record());
  const int32_t r = x.SetInputFormat(effect, f.Record());
  Check(accepted == -1, "CheckInputFormat refused stereo tag %u, %u bits", tag, bits);
  return Check(r == 0, "SetInputFormat returned %d, expected 0", static_cast<int>(r));
}

void CheckDefaults(const Exports& x, DDXHandle effect, const char* when) {
  for (int32_t i = 0; i < kParameterCount; ++i) {
    const float v = x.GetParameter(effect, i);
    Check(Near(v, kDefaults[i], 1e-6f), "%s: parameter %d is %.9g, expected the default %.9g", when,
          static_cast<int>(i), v, kDefaults[i]);
  }
}

void CheckParameters(const Exports& x, DDXHandle a, DDXHandle b) {
  Group("parameters");
  CheckDefaults(x, a, "after create");

  // Indices outside the table: get gives 0, set changes nothing.
  const int32_t outside[] = {-1, -2, 32, 40, 1000, std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};
  for (int32_t index : outside) {
    const int32_t r = x.SetParameter(a, index, 0.7f);
    Check(r == 0, "SetParameter(%d) returned %d, expected 0", static_cast<int>(index), static_cast<int>(r));
  }
  for (int32_t index : outside) {
    const float v = x.GetParameter(a, index);
    Check(v == 0.0f, "GetParameter(%d) returned %.9g, expected 0", static_cast<int>(index), v);
  }
  CheckDefaults(x, a, "after out-of-range sets");
  for (int32_t i = kParameterCount; i < 32; ++i) {
    const float v = x.GetParameter(a, i);
    Check(v == 0.0f, "spare slot %d is %.9g after out-of-range sets, expected 0", static_cast<int>(i), v);
  }

  // Normalisation of the discrete parameters, raw storage of the others.
  struct Case {
    int32_t index;
    float value, stored;
  };
  const Case cases[] = {
      {kClones, 0.5f, 16.0f / 31.0f},  // Round(15.5) = 16 (ties to even): 17 clones
      {kClones, 0.0f, 0.0f},           // 1 clone
      {kClones, 1.0f, 1.0f},           // 32 clones
      {kClones, 0.1f, 3.0f / 31.0f},   // Round(3.1) = 3
      {kSplit, 0.95f, 1.0f},           // Round(4.75) = 5
      {kSplit, 0.5f, 0.4f},            // Round(2.5) = 2
      {kSplit, 0.0f, 0.0f},
      {kVibratoRandom, 0.7f, 1.0f},
      {kVibratoRandom, 0.2f, 0.0f},
      {kSection, 0.25f, 0.25f},        // Round(1.4975) = 1, stored 1/4
      {kSection, 0.6f, 0.75f},         // Round(2.894) = 3, stored 3/4
      {kTiming, 0.3f, 0.3f},
      {kMix, 0.123f, 0.123f},
      {25, 0.3f, 0.3f},                // a spare slot keeps what it is given
  };
  for (const Case& c : cases) {
    const int32_t r = x.SetParameter(a, c.index, c.value);
    const float v = x.GetParameter(a, c.index);
    Check(r == 0, "SetParameter(%d, %g) returned %d", static_cast<int>(c.index), c.value, static_cast<int>(r));
    Check(Near(v, c.stored, 1e-6f), "SetParameter(%d, %g) stored %.9g, expected %.9g", static_cast<int>(c.index),
          c.value, v, c.stored);
  }

  // Instances keep their own tables.
  x.SetParameter(a, kTiming, 0.9f);
  const float other = x.GetParameter(b, kTiming);
  Check(other == kDefaults[kTiming], "setting timing on one instance changed another's to %.9g", other);

  // Put the first instance back to its defaults for the audio checks.
  for (int32_t i = 0; i < kParameterCount; ++i) x.SetParameter(a, i, kDefaults[i]);
  x.SetParameter(a, 25, 0.0f);
  CheckDefaults(x, a, "after restoring");
}

void CheckDirtyFlag(const Exports& x, DDXHandle effect) {
  Group("dirty flag");
  struct Step {
    const char* what;
    int kind;  // 0: SetParamsDirty(value), 1: SetParameter(1, value/10)
    int32_t value;
    int32_t expected;
  };
  const Step steps[] = {
      {"SetParamsDirty(0)", 0, 0, 0},        {"SetParameter", 1, 6, -1}, {"SetParamsDirty(0)", 0, 0, 0},
      {"SetParamsDirty(5)", 0, 5, -1},       {"SetParamsDirty(0)", 0, 0, 0},
      {"SetParamsDirty(-1)", 0, -1, -1},     {"SetParamsDirty(0)", 0, 0, 0},
      {"SetParameter (same value)", 1, 6, -1},
  };
  for (const Step& s : steps) {
    int32_t r;
    if (s.kind == 0) {
      r = x.SetParamsDirty(effect, s.value);
    } else {
      r = x.SetParameter(effect, kTiming, static_cast<float>(s.value) / 10.0f);
    }
    Check(r == 0, "%s returned %d, expected 0", s.what, static_cast<int>(r));
    const int32_t dirty = x.GetParamsDirty(effect);
    Check(dirty == s.expected, "after %s GetParamsDirty returned %d, expected %d", s.what, static_cast<int>(dirty),
          static_cast<int>(s.expected));
  }
  x.SetParameter(effect, kTiming, kDefaults[kTiming]);
}

// Input samples: a mix of a sine, a slower sine and a ramp, so that values
// of both signs and many magnitudes occur.
float Source(int i, float amplitude) {
  const double t = static_cast<double>(i);
  const double v = 0.6 * std::sin(t * 0.0627) + 0.3 * std::sin(t * 0.00913 + 1.0) + 0.1 * ((i % 97) / 48.5 - 1.0);
  return static_cast<float>(amplitude * v);
}

constexpr int kSentinelFrames = 8;

void CheckFloatTransform(const Exports& x, DDXHandle effect) {
  Group("transform, 32-bit float");
  if (!SetFormat(x, effect, kTagFloat, 44100, 32)) return;
  x.SetParameter(effect, kMix, 0.0f);
  Check(x.StartTransform(effect) == 0, "StartTransform did not return 0");

  // Mix 0 with the other defaults: only the dry path, 1.3 * 0.5 on each side.
  const int frames = 512;
  std::vector<float> buffer(2 * (frames + kSentinelFrames));
  int position = 0;
  for (int block = 0; block < 6; ++block) {
    for (int i = 0; i < frames; ++i) {
      buffer[2 * i] = Source(position + i, 0.95f);
      buffer[2 * i + 1] = 77.0f;  // the second input channel is not used
    }
    for (int i = 2 * frames; i < static_cast<int>(buffer.size()); ++i) buffer[i] = 12345.0f;
    const std::vector<float> in(buffer);
    UnmaskLikeTheHost();
    const int32_t r = x.TransformInPlace(effect, buffer.data(), frames);
    Check(r == 0, "TransformInPlace returned %d, expected 0", static_cast<int>(r));
    int bad = 0;
    for (int i = 0; i < frames; ++i) {
      const float expected = 0.65f * in[2 * i];
      for (int ch = 0; ch < 2; ++ch) {
        const float out = buffer[2 * i + ch];
        if (!(std::isfinite(out) && Near(out, expected, 1e-5f)) && bad++ < 5) {
          Check(false, "mix 0: frame %d channel %d is %.9g for input %.9g, expected %.9g", position + i, ch, out,
                in[2 * i], expected);
        }
      }
    }
    Check(bad == 0, "mix 0: %d samples in block %d differ from 0.65 times the input", bad, block);
    bool untouched = true;
    for (int i = 2 * frames; i < static_cast<int>(buffer.size()); ++i) untouched = untouched && buffer[i] == 12345.0f;
    Check(untouched, "TransformInPlace wrote past the %d frames it was given", frames);
    position += frames;
  }

  // A block of no frames leaves the buffer alone.
  buffer[0] = 0.25f;
  buffer[1] = -0.25f;
  Check(x.TransformInPlace(effect, buffer.data(), 0) == 0, "TransformInPlace with 0 frames did not return 0");
  Check(buffer[0] == 0.25f && buffer[1] == -0.25f, "TransformInPlace with 0 frames changed the buffer");

  // Full wet mix with the default ensemble: one second of a sung-like tone.
  x.SetParameter(effect, kMix, 1.0f);
  int nonFinite = 0;
  float peakLeft = 0.0f, peakRight = 0.0f;
  const int seconds = 44100;
  for (int done = 0; done < seconds; done += frames) {
    for (int i = 0; i < frames; ++i) {
      const double t = static_cast<double>(done + i) / 44100.0;
      buffer[2 * i] = static_cast<float>(0.5 * std::sin(kTwoPi * 220.0 * t) + 0.2 * std::sin(kTwoPi * 440.0 * t));
      buffer[2 * i + 1] = 0.0f;
    }
    UnmaskLikeTheHost();
    x.TransformInPlace(effect, buffer.data(), frames);
    for (int i = 0; i < 2 * frames; ++i) nonFinite += std::isfinite(buffer[i]) ? 0 : 1;
    if (done >= seconds / 2) {
      for (int i = 0; i < frames; ++i) {
        peakLeft = std::fmax(peakLeft, std::fabs(buffer[2 * i]));
        peakRight = std::fmax(peakRight, std::fabs(buffer[2 * i + 1]));
      }
    }
  }
  Check(nonFinite == 0, "mix 1: %d output samples are not finite", nonFinite);
  Check(peakLeft > 1e-3f && peakRight > 1e-3f, "mix 1: the ensemble is silent (peaks %g, %g in the second half)",
        peakLeft, peakRight);
  Check(x.StopTransform(effect) == 0, "StopTransform did not return 0");
}

void CheckPcm16Transform(const Exports& x, DDXHandle effect) {
  Group("transform, 16-bit PCM");
  if (!SetFormat(x, effect, kTagPcm, 48000, 16)) return;
  x.SetParameter(effect, kMix, 0.0f);
  Check(x.StartTransform(effect) == 0, "StartTransform did not return 0");

  const int frames = 400;
  std::vector<int16_t> buffer(2 * (frames + kSentinelFrames));
  int position = 0;
  for (int block = 0; block < 4; ++block) {
    for (int i = 0; i < frames; ++i) {
      int v = static_cast<int>(std::lrint(Source(position + i, 32000.0f)));
      if (position + i == 3) v = -32768;
      if (position + i == 4) v = 32767;
      buffer[2 * i] = static_cast<int16_t>(v);
      buffer[2 * i + 1] = 0x5A5A;  // the second input channel is not used
    }
    for (int i = 2 * frames; i < static_cast<int>(buffer.size()); ++i) buffer[i] = 0x1234;
    const std::vector<int16_t> in(buffer);
    UnmaskLikeTheHost();
    const int32_t r = x.TransformInPlace(effect, buffer.data(), frames);
    Check(r == 0, "TransformInPlace returned %d, expected 0", static_cast<int>(r));
    int bad = 0;
    for (int i = 0; i < frames; ++i) {
      const double expected = 0.65 * in[2 * i];  // rounded to the nearest integer
      for (int ch = 0; ch < 2; ++ch) {
        const int out = buffer[2 * i + ch];
        if (std::fabs(out - expected) > 0.501 && bad++ < 5) {
          Check(false, "mix 0: frame %d channel %d is %d for input %d, expected %.2f rounded", position + i, ch, out,
                in[2 * i], expected);
        }
      }
    }
    Check(bad == 0, "mix 0: %d samples in block %d differ from 0.65 times the input", bad, block);
    bool untouched = true;
    for (int i = 2 * frames; i < static_cast<int>(buffer.size()); ++i) untouched = untouched && buffer[i] == 0x1234;
    Check(untouched, "TransformInPlace wrote past the %d frames it was given", frames);
    position += frames;
  }

  x.SetParameter(effect, kMix, 1.0f);
  int peak = 0;
  const int second = 48000;
  for (int done = 0; done < second; done += frames) {
    for (int i = 0; i < frames; ++i) {
      const double t = static_cast<double>(done + i) / 48000.0;
      buffer[2 * i] = static_cast<int16_t>(std::lrint(9000.0 * std::sin(kTwoPi * 196.0 * t)));
      buffer[2 * i + 1] = 0;
    }
    UnmaskLikeTheHost();
    x.TransformInPlace(effect, buffer.data(), frames);
    if (done >= second / 2) {
      for (int i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::abs(static_cast<int>(buffer[i])));
    }
  }
  Check(peak > 10, "mix 1: the ensemble is silent in 16-bit PCM (peak %d in the second half)", peak);
  Check(x.StopTransform(effect) == 0, "StopTransform did not return 0");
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

void CheckEditor(const Exports& x, DDXHandle effect) {
  Group("editor (no editor class registered)");
  const ParentWindow parent;
  for (int round = 0; round < 2; ++round) {
    int32_t width = -7, height = -7;
    const int32_t r = x.GetEditorSize(&width, &height);
    Check(r == 0, "GetEditorSize returned %d, expected 0", static_cast<int>(r));
    Check(width == 0 && height == 0, "GetEditorSize reported %d x %d, expected 0 x 0", static_cast<int>(width),
          static_cast<int>(height));
  }
  void* window = &window;
  void* object = &object;
  const int32_t r = x.CreateEditor(effect, parent.Handle(), &window, &object);
  Check(r == 0, "CreateEditor returned %d, expected 0", static_cast<int>(r));
  Check(window == nullptr, "CreateEditor handed out a window without an editor class");
  Check(object == nullptr, "CreateEditor handed out an editor object without an editor class");
  Check(x.ConnectEditor(effect, object) == 0, "ConnectEditor with no editor did not return 0");
  Check(x.FocusEditor(effect) == 0, "FocusEditor with no editor did not return 0");
  Check(x.SetParameter(effect, kTiming, 0.5f) == 0, "SetParameter with no editor did not return 0");
  Check(x.DestroyEditor(effect) == 0, "DestroyEditor with no editor did not return 0");
  Check(x.DestroyEditor(effect) == 0, "a second DestroyEditor did not return 0");
}

// The standard-call convention: each export removes its own arguments from
// the stack. A library built with the caller-cleans convention under the same
// names would leave the stack pointer off after every call with arguments.
void CheckCallingConvention(const Exports& x) {
#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
  Group("calling convention (callee removes the arguments)");
#define HOST_STACK_CALL(call)                                                                             \
  do {                                                                                                    \
    uintptr_t before = 0, after = 0;                                                                      \
    __asm__ __volatile__("movl %%esp, %0" : "=r"(before));                                                \
    (void)(call);                                                                                         \
    __asm__ __volatile__("movl %%esp, %0" : "=r"(after));                                                 \
    Check(after == before, "%s moved the stack pointer by %d bytes", #call, static_cast<int>(after - before)); \
  } while (0)
  char text[32];
  uint8_t guid[16];
  int32_t width = 0, height = 0;
  void* window = nullptr;
  void* object = nullptr;
  float frames[2 * 16] = {};
  const WaveFormat f = MakeFormat(kTagFloat, 2, 44100, 32);
  DDXHandle e = nullptr;
  HOST_STACK_CALL(x.DDXSDKVersion());
  HOST_STACK_CALL(x.EffectCLSID(guid));
  HOST_STACK_CALL(x.PropertiesCLSID(guid));
  HOST_STACK_CALL(x.EffectName(text, 8));
  HOST_STACK_CALL(x.EffectDesc(text, 8));
  HOST_STACK_CALL(x.EffectHelpFile(text, 8));
  HOST_STACK_CALL(x.PropertiesName(text, 8));
  HOST_STACK_CALL(e = x.CreateEffect());
  if (e == nullptr) return;
  HOST_STACK_CALL(x.CheckInputFormat(e, f.Record()));
  HOST_STACK_CALL(x.SetInputFormat(e, f.Record()));
  HOST_STACK_CALL(x.SetParameter(e, kTiming, 0.25f));
  HOST_STACK_CALL(x.GetParameter(e, kTiming));
  HOST_STACK_CALL(x.GetParamsDirty(e));
  HOST_STACK_CALL(x.SetParamsDirty(e, 0));
  HOST_STACK_CALL(x.StartTransform(e));
  HOST_STACK_CALL(x.TransformInPlace(e, frames, 16));
  HOST_STACK_CALL(x.StopTransform(e));
  HOST_STACK_CALL(x.GetEditorSize(&width, &height));
  HOST_STACK_CALL(x.CreateEditor(e, nullptr, &window, &object));
  HOST_STACK_CALL(x.ConnectEditor(e, object));
  HOST_STACK_CALL(x.FocusEditor(e));
  HOST_STACK_CALL(x.DestroyEditor(e));
  HOST_STACK_CALL(x.FreeEffect(e));
#undef HOST_STACK_CALL
#else
  (void)x;
#endif
}

int Run(const char* path) {
  Library lib(path);
  if (!lib.IsOpen()) {
    std::fprintf(stderr, "FAIL  cannot load %s: %s\n", path, lib.Error().c_str());
    return 2;
  }
  Exports x;
  if (!ResolveAll(lib, x)) return 2;
  std::printf("      %s: all 23 exports resolved\n", path);

  CheckVersion(x);
  CheckIdentity(x);
  CheckClassIds(x);
  CheckFloatingPointSetUp(x);

  Group("create");
  DDXHandle a = x.CreateEffect();
  DDXHandle b = x.CreateEffect();
  Check(a != nullptr && b != nullptr, "CreateEffect returned a null handle");
  Check(a != b, "two CreateEffect calls returned the same handle");
  if (a == nullptr || b == nullptr || a == b) return 1;
  Check(x.GetParamsDirty(a) == -1, "a new effect's parameters are not marked dirty (its defaults were stored)");

  CheckFormats(x, a);
  CheckParameters(x, a, b);
  CheckDirtyFlag(x, a);
  CheckFloatTransform(x, a);
  CheckPcm16Transform(x, b);
  CheckEditor(x, a);
  CheckCallingConvention(x);

  Group("free");
  Check(x.FreeEffect(a) == 0, "FreeEffect did not return 0");
  Check(x.FreeEffect(b) == 0, "FreeEffect did not return 0");
  Check(x.FreeEffect(nullptr) == 0, "FreeEffect(null) did not return 0");
  CheckVersion(x);  // identity queries stay valid with no effect alive
  Check(lib.Close(), "unloading the library failed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  const char* fallback = "ThrongwellX42.dll";
#else
  const char* fallback = "./ThrongwellX42.so";
#endif
  const char* path = argc > 1 ? argv[1] : fallback;
  const int loadResult = Run(path);
  if (loadResult == 2) return 2;
  std::printf("%s: %d checks, %d failed\n", g_failures == 0 ? "PASS" : "FAIL", g_checks, g_failures);
  return g_failures == 0 && loadResult == 0 ? 0 : 1;
}
