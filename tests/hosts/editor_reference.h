// The headless picture of the editor for a set of stored parameter values,
// as `throngwell editor --png` draws it, read back into pixels through
// ImageMagick's BMP output, and the comparison of a screen with it.
//
// A knob draws one of its four glint frames over its face each time its
// pointer moves, starting from a random frame, so which frame a knob shows
// depends on how it got to its value (a drag passes many positions, a fresh
// editor none). Pixels that a glint frame covers are therefore left out of
// the comparison; everything else, the knobs' pointer dots included (they
// are controls of their own, drawn above the glints), must be equal.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/eventually.h"
#include "common/pixels.h"
#include "editor/assets/editor_assets.h"
#include "host_test_util.h"
#include "parameters.h"
#include "platform/gui/bitmap.h"

namespace hosttest {

// `stored` holds a value for every parameter of the hosts' table.
inline bool EditorReference(const float* stored, const fs::path& dir, const std::string& name, tw::TBitmap& out,
                            int32_t scale = 1) {
  std::vector<std::string> argv{THRONGWELL_CLI, "editor", "--png", name + ".png", "--scale", std::to_string(scale)};
  for (const auto& p : throngwell::host::Parameters()) {
    char value[48];
    std::snprintf(value, sizeof value, "raw:%.9g", static_cast<double>(stored[p.Index]));
    argv.push_back("--set");
    argv.push_back(std::string(p.Name) + "=" + value);
  }
  if (RunProgram(argv, dir).ExitCode != 0) return false;
  if (RunProgram({"convert", name + ".png", "-type", "truecolor", "BMP3:" + name + ".bmp"}, dir).ExitCode != 0)
    return false;
  return out.LoadFromBMPFile((dir / (name + ".bmp")).string());
}

// The pixels of the editor that a knob's glint frames cover: the frames'
// non-transparent pixels, centred on every knob of the form resource.
inline const std::vector<bool>& GlintMask(int32_t width, int32_t height) {
  static std::vector<bool> mask = [&] {
    std::vector<bool> m(static_cast<size_t>(width) * height, false);
    std::ifstream in(EDITOR_FORM_RESOURCE);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex knob(R"(object \w+: TRubberKnob\s+Left = (-?\d+)\s+Top = (-?\d+)\s+Width = (\d+)\s+Height = (\d+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), knob); it != std::sregex_iterator(); ++it) {
      const int32_t cx = std::stoi((*it)[1]) + std::stoi((*it)[3]) / 2;
      const int32_t cy = std::stoi((*it)[2]) + std::stoi((*it)[4]) / 2;
      for (const char* name : {"IShimmer1", "IShimmer2", "IShimmer3", "IShimmer4"}) {
        tw::TBitmap frame;
        if (!tw::LoadEditorAsset(name, frame)) continue;
        const tw::TColor clear = frame.Pixel(0, frame.Height() - 1);
        const int32_t ox = cx - frame.Width() / 2, oy = cy - frame.Height() / 2;
        for (int32_t y = 0; y < frame.Height(); ++y)
          for (int32_t x = 0; x < frame.Width(); ++x)
            if (frame.Pixel(x, y) != clear && ox + x >= 0 && ox + x < width && oy + y >= 0 && oy + y < height)
              m[static_cast<size_t>(oy + y) * width + ox + x] = true;
      }
    }
    return m;
  }();
  return mask;
}

// Pixels that differ outside the glints; -1 when the sizes do. A picture
// drawn at a scale masks the glints at that scale.
inline int DifferencesBesideGlints(const testx::Pixels& screen, const testx::Pixels& reference) {
  if (screen.Width != reference.Width || screen.Height != reference.Height) return -1;
  const int32_t scale = reference.Width / 828 > 1 ? reference.Width / 828 : 1;
  const std::vector<bool>& mask = GlintMask(828, 423);
  int n = 0;
  for (int32_t y = 0; y < reference.Height; ++y)
    for (int32_t x = 0; x < reference.Width; ++x) {
      const size_t i = static_cast<size_t>(y) * reference.Width + x;
      const size_t m = static_cast<size_t>(y / scale) * 828 + x / scale;
      n += !(m < mask.size() && mask[m]) && screen.Px[i] != reference.Px[i];
    }
  return n;
}

// Whether the screen that grab() returns comes to show the headless picture
// of `stored`; the last screen and the difference are kept in dir as
// NAME.png and NAME-difference.png.
inline bool ShowsHeadlessPicture(const float* stored, const fs::path& dir, const std::string& name,
                                 const std::function<testx::Pixels()>& grab, int32_t scale = 1) {
  tw::TBitmap reference;
  if (!EditorReference(stored, dir, name + "-headless", reference, scale)) {
    ADD_FAILURE() << "no headless picture for " << name;
    return false;
  }
  const testx::Pixels expected(reference);
  testx::Pixels screen;
  const bool same = testx::Eventually([&] {
    screen = grab();
    return DifferencesBesideGlints(screen, expected) == 0;
  });
  screen.SaveToPNG((dir / (name + ".png")).string());
  if (!same) {
    testx::Pixels difference = screen;
    if (difference.Width == expected.Width && difference.Height == expected.Height)
      for (size_t i = 0; i < difference.Px.size(); ++i)
        difference.Px[i] = difference.Px[i] == expected.Px[i] ? tw::clBlack : tw::clWhite;
    difference.SaveToPNG((dir / (name + "-difference.png")).string());
    ADD_FAILURE() << DifferencesBesideGlints(screen, expected) << " pixels beside the knobs' glints differ from "
                  << "the headless picture; see " << (dir / (name + "-difference.png"));
  }
  return same;
}

}  // namespace hosttest
