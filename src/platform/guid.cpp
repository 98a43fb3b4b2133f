/*
 * Parses a GUID's text into 16 bytes, through the system on Windows and through a parser of its
 * own elsewhere. That parser checks the length and punctuation first, then reads each hex group at
 * its fixed position.
 */
#include "platform/guid.h"

#include <cstring>

#if defined(_WIN32)
#include <objbase.h>
#include <windows.h>
#endif

namespace tw {
namespace {

#if !defined(_WIN32)
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Negative marks a character that is no hex digit, which makes ReadHex fail.
  return -1;
}

// Reads 2*n hex digits at text[pos] as a big-endian number.
bool ReadHex(const char* text, int pos, int digits, uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(text[pos + i]);
    if (h < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(h);
  }
  return true;
}

bool PortableGuidFromString(const char* t, uint8_t out[16]) {
  // The exact length is checked before any fixed index is read, so every later position lies
  // inside the text.
  if (t == nullptr || std::strlen(t) != 38 || t[0] != '{' || t[37] != '}') return false;
  if (t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-') return false;
  // Built in a local buffer, so a bad digit late in the text leaves out unchanged.
  uint8_t g[16];
  uint32_t v;
  if (!ReadHex(t, 1, 8, v)) return false;
  // Lowest byte first: "00112233" is stored as 33 22 11 00.
  for (int i = 0; i < 4; ++i) g[i] = static_cast<uint8_t>(v >> (8 * i));
  if (!ReadHex(t, 10, 4, v)) return false;
  g[4] = static_cast<uint8_t>(v);
  g[5] = static_cast<uint8_t>(v >> 8);
  if (!ReadHex(t, 15, 4, v)) return false;
  g[6] = static_cast<uint8_t>(v);
  g[7] = static_cast<uint8_t>(v >> 8);
  // Where each byte's two digits start; the jump from 22 to 25 steps over the last hyphen.
  static const int kData4[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(t, kData4[i], 2, v)) return false;
    g[8 + i] = static_cast<uint8_t>(v);
  }
  std::memcpy(out, g, 16);
  return true;
}
#endif

}  // namespace

bool GuidFromString(const char* text, uint8_t out[16]) noexcept {
#if defined(_WIN32)
  if (text == nullptr) return false;
  wchar_t wide[64];
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64);
  // Text that does not fit the 64-character buffer, terminator included, makes the conversion
  // return 0 and is refused here.
  if (n <= 0) return false;
  CLSID id;
  if (FAILED(CLSIDFromString(wide, &id))) return false;
  std::memcpy(out, &id, 16);
  return true;
#else
  return PortableGuidFromString(text, out);
#endif
}

}  // namespace tw
