// The headless picture of the editor for a set of stored parameter values,
// as `throngwell editor --png` draws it (a fresh process, so the picture
// does not depend on what this test process did before), read back into
// pixels through ImageMagick's BMP output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "parameters.h"
#include "platform/gui/bitmap.h"

namespace hosttest {

inline bool editorReference(const float stored[21], const fs::path& dir, const std::string& name, tw::TBitmap& out) {
  std::vector<std::string> argv{THRONGWELL_CLI, "editor", "--png", name + ".png"};
  for (const auto& p : throngwell::host::parameters()) {
    char value[48];
    std::snprintf(value, sizeof value, "raw:%.9g", static_cast<double>(stored[p.index]));
    argv.push_back("--set");
    argv.push_back(std::string(p.name) + "=" + value);
  }
  if (run(argv, dir).exitCode != 0) return false;
  if (run({"convert", name + ".png", "-type", "truecolor", "BMP3:" + name + ".bmp"}, dir).exitCode != 0) return false;
  return out.LoadFromBMPFile((dir / (name + ".bmp")).string());
}

}  // namespace hosttest
