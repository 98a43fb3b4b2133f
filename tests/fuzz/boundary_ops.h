#pragma once

// The byte language of the boundary fuzzer: a byte string is read front to
// back as a sequence of export calls with their arguments. Both the fuzz
// target (boundary_fuzz.cpp) and the seed writer (make_seeds.cpp) use it, so
// the committed corpus always speaks the target's language.
//
// Every call is one opcode byte (taken modulo kOpCount) followed by its
// arguments, little-endian. Reads past the end give zeros, so every byte
// string is a valid program.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tw::fuzz {

enum Op : uint8_t {
  opCreate = 0,          // -
  opFree = 1,            // slot:u8
  opCheckFormat = 2,     // slot:u8 record:18 bytes
  opSetFormat = 3,       // slot:u8 record:18 bytes
  opSetParameter = 4,    // slot:u8 index:Index value:Value
  opGetParameter = 5,    // slot:u8 index:Index
  opGetDirty = 6,        // slot:u8
  opSetDirty = 7,        // slot:u8 flag:i32
  opStart = 8,           // slot:u8
  opStop = 9,            // slot:u8
  opTransform = 10,      // slot:u8 frames:i16 fill:u8 [fill bytes]
  opStopAndListen = 11,  // slot:u8  (stop, then a long block of silence that must come out silent)
  opEditor = 12,         // slot:u8 action:u8 (0 size, 1 create+connect, 2 focus, 3 destroy, 4 connect null)
  opIdentity = 13,       // what:u8 maxLength:i8
  opNullHandle = 14,     // what:u8 (a per-instance call with a null handle)
  opStopAndSing = 15,    // slot:u8 pitch:u8  (stop, then a long tone that must come out audible)
  kOpCount = 16
};

// An index is one signed byte (-128..127 covers negatives, 0..20, the spare
// slots 21..31 and beyond); the byte 0x7F is followed by a raw i32.
constexpr uint8_t kIndexEscape = 0x7F;

// A value is one kind byte, then (for kinds that need it) its payload.
enum ValueKind : uint8_t {
  vkLegal16 = 0,   // u16 payload: value = payload / 65535 (0..1)
  vkRaw = 1,       // f32 payload: any bit pattern
  vkZero = 2,
  vkOne = 3,
  vkHalf = 4,
  vkNaN = 5,
  vkPlusInf = 6,
  vkMinusInf = 7,
  vkDenormal = 8,  // the smallest positive denormal
  vkHuge = 9,      // 1e30
  vkMinusZero = 10,
  vkNegative = 11,  // -0.25
  kValueKinds = 12
};

// How a transform fills its buffer before the call.
enum Fill : uint8_t {
  fillBytes = 0,    // u16 count, then count bytes, repeated over the whole buffer
  fillSine = 1,     // u8 pitch: a sung-like tone at 80 + 4 * pitch Hz, amplitude 0.5 (float) or 16000 (PCM)
  fillSilence = 2,  // all zero
  fillNoise = 3,    // u32 seed: full-scale white noise
  fillSpecial = 4,  // NaN, infinities, denormals, huge values, mixed with sound
  kFills = 5
};

// Reads the byte string; past its end every read gives zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return at_ >= size_; }
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
    return v;
  }
  int32_t I32() {
    const uint32_t u = U32();
    int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }
  float F32() {
    const uint32_t u = U32();
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }
  // Up to n bytes (fewer at the end of the string).
  std::vector<uint8_t> Bytes(size_t n) {
    const size_t k = at_ < size_ ? std::min(n, size_ - at_) : 0;
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + k);
    at_ += k;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Builds byte strings for the seed corpus and the regression tests.
class Writer {
 public:
  Writer& U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Writer& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  Writer& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Writer& F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return U32(u);
  }

  Writer& Create() { return U8(opCreate); }
  Writer& Free(uint8_t slot) { return U8(opFree).U8(slot); }
  Writer& Format(Op op, uint8_t slot, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    U8(op).U8(slot).U16(tag).U16(channels).U32(rate);
    U32(rate * channels * (bits / 8)).U16(static_cast<uint16_t>(channels * (bits / 8))).U16(bits).U16(0);
    return *this;
  }
  Writer& SetFormat(uint8_t slot, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return Format(opSetFormat, slot, tag, channels, rate, bits);
  }
  Writer& CheckFormat(uint8_t slot, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return Format(opCheckFormat, slot, tag, channels, rate, bits);
  }
  Writer& Index(int32_t index) {
    if (index >= -128 && index <= 127 && index != kIndexEscape) return U8(static_cast<uint8_t>(index));
    return U8(kIndexEscape).U32(static_cast<uint32_t>(index));
  }
  // A legal value, quantised to 1/65535.
  Writer& Set(uint8_t slot, int32_t index, float value) {
    U8(opSetParameter).U8(slot);
    Index(index);
    return U8(vkLegal16).U16(static_cast<uint16_t>(value * 65535.0f + 0.5f));
  }
  Writer& SetRaw(uint8_t slot, int32_t index, float value) {
    U8(opSetParameter).U8(slot);
    Index(index);
    return U8(vkRaw).F32(value);
  }
  Writer& SetKind(uint8_t slot, int32_t index, ValueKind kind) {
    U8(opSetParameter).U8(slot);
    Index(index);
    return U8(kind);
  }
  Writer& Get(uint8_t slot, int32_t index) {
    U8(opGetParameter).U8(slot);
    return Index(index);
  }
  Writer& Start(uint8_t slot) { return U8(opStart).U8(slot); }
  Writer& Stop(uint8_t slot) { return U8(opStop).U8(slot); }
  Writer& Sine(uint8_t slot, int16_t frames, uint8_t pitch) {
    return U8(opTransform).U8(slot).U16(static_cast<uint16_t>(frames)).U8(fillSine).U8(pitch);
  }
  Writer& Noise(uint8_t slot, int16_t frames, uint32_t seed) {
    return U8(opTransform).U8(slot).U16(static_cast<uint16_t>(frames)).U8(fillNoise).U32(seed);
  }
  Writer& Special(uint8_t slot, int16_t frames) {
    return U8(opTransform).U8(slot).U16(static_cast<uint16_t>(frames)).U8(fillSpecial);
  }
  Writer& Silence(uint8_t slot, int16_t frames) {
    return U8(opTransform).U8(slot).U16(static_cast<uint16_t>(frames)).U8(fillSilence);
  }
  Writer& Listen(uint8_t slot) { return U8(opStopAndListen).U8(slot); }
  Writer& Sing(uint8_t slot, uint8_t pitch) { return U8(opStopAndSing).U8(slot).U8(pitch); }
  Writer& Editor(uint8_t slot, uint8_t action) { return U8(opEditor).U8(slot).U8(action); }
  Writer& Identity(uint8_t what, int8_t maxLength) { return U8(opIdentity).U8(what).U8(static_cast<uint8_t>(maxLength)); }
  Writer& NullHandle(uint8_t what) { return U8(opNullHandle).U8(what); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Runs one byte string through the exports and checks the invariants;
// reports a broken invariant through the handler and returns false. Calls
// beyond the program's work budget are skipped and counted in *skipped.
// Defined in boundary_program.cpp, shared by the fuzz target and the
// regression tests.
using FailureHandler = void (*)(const char* what);
bool RunProgram(const uint8_t* data, size_t size, FailureHandler onFailure, size_t* skipped = nullptr);

// The seed programs (seeds.cpp), by name.
std::vector<std::pair<std::string, Writer>> SeedPrograms();

}  // namespace tw::fuzz
