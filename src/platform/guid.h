#pragma once

#include <cstdint>

namespace tw {

// Converts a brace-form GUID text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// into the platform's 16-byte layout: Data1 as a little-endian u32, Data2 and
// Data3 as little-endian u16, then the eight bytes of Data4 in text order.
// Returns false (and leaves out untouched) for any other text. On Windows this
// is the system's CLSIDFromString.
bool GuidFromString(const char* text, uint8_t out[16]) noexcept;

}  // namespace tw
