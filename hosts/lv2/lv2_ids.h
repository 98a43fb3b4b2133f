#pragma once

// The plugin's URI and port layout, shared by the DSP wrapper, the UI and
// the generator of its metadata.

#include <cstdint>

namespace throngwell::host {

inline constexpr const char* kPluginUri = "urn:throngwell:lv2:throngwell";
// The editor as an X11 UI of the plugin.
inline constexpr const char* kUiUri = "urn:throngwell:lv2:throngwell#ui";

// Ports: the mono solo in, the stereo ensemble out, then one control input
// per parameter in the effect's index order.
inline constexpr uint32_t kPortIn = 0;
inline constexpr uint32_t kPortOutLeft = 1;
inline constexpr uint32_t kPortOutRight = 2;
inline constexpr uint32_t kPortFirstControl = 3;

}  // namespace throngwell::host
