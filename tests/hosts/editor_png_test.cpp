// `throngwell editor --png` as a user runs it: the picture of the editor for
// a setting, enlarged on request, and its command-line errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"

#include "host_test_util.h"

namespace {

using namespace hosttest;

struct Png {
  int Width = 0;
  int Height = 0;
  std::vector<unsigned char> Rgb;
  // The display panel sits at 41, 60 in the editor (190 x 81).
  bool SameDisplayAs(const Png& o) const {
    for (int y = 60; y < 141; ++y)
      for (int x = 41; x < 231; ++x)
        for (int c = 0; c < 3; ++c)
          if (Rgb[(y * Width + x) * 3 + c] != o.Rgb[(y * Width + x) * 3 + c]) return false;
    return true;
  }
};

Png ReadPng(const fs::path& p) {
  Png png;
  int channels = 0;
  unsigned char* data = stbi_load(p.string().c_str(), &png.Width, &png.Height, &channels, 3);
  if (data) {
    png.Rgb.assign(data, data + png.Width * png.Height * 3);
    stbi_image_free(data);
  }
  return png;
}

Outcome Cli(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> argv{THRONGWELL_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, dir);
}

TEST(EditorPng, DrawsTheEditorForAPresetAndEnlargesIt) {
  const fs::path dir = Scratch("editor_png");
  ASSERT_EQ(Cli({"editor", "--png", "default.png"}, dir).ExitCode, 0);
  ASSERT_EQ(Cli({"editor", "--png", "choir.png", "--preset", "Full choir"}, dir).ExitCode, 0);
  ASSERT_EQ(Cli({"editor", "--png=big.png", "--scale", "3"}, dir).ExitCode, 0);
  ASSERT_EQ(Cli({"editor", "--png", "mono.png", "--set", "clones=1"}, dir).ExitCode, 0);

  const Png def = ReadPng(dir / "default.png"), choir = ReadPng(dir / "choir.png");
  const Png big = ReadPng(dir / "big.png"), mono = ReadPng(dir / "mono.png");
  ASSERT_EQ(def.Width, 828);
  ASSERT_EQ(def.Height, 423);
  ASSERT_EQ(big.Width, 3 * 828);
  ASSERT_EQ(big.Height, 3 * 423);
  // Each pixel becomes a 3 x 3 block.
  for (int y : {0, 64, 300})
    for (int x : {0, 103, 600})
      for (int c = 0; c < 3; ++c) {
        const unsigned char want = def.Rgb[(y * 828 + x) * 3 + c];
        EXPECT_EQ(big.Rgb[((3 * y + 2) * big.Width + 3 * x + 1) * 3 + c], want);
      }
  // The clone map shows the setting.
  EXPECT_FALSE(def.SameDisplayAs(choir));
  EXPECT_FALSE(def.SameDisplayAs(mono));
}

TEST(EditorPng, CommandLineMistakesAndUnwritableFiles) {
  const fs::path dir = Scratch("editor_png_errors");
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
    const char* Says;
  } cases[] = {
      {{"editor"}, 2, "needs --png"},
      {{"editor", "--png", "a.png", "--scale", "0"}, 2, "--scale"},
      {{"editor", "--png", "a.png", "--preset", "nothing like it"}, 2, "unknown preset"},
      {{"editor", "--png", "a.png", "--set", "clones=99x"}, 2, "clones"},
      {{"editor", "--png", "a.png", "--bogus"}, 2, "--bogus"},
      {{"editor", "--png", "no/such/folder/a.png"}, 1, "cannot write"},
  };
  for (const Case& c : cases) {
    const Outcome r = Cli(c.Args, dir);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Args.back();
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
  }
  EXPECT_FALSE(fs::exists(dir / "a.png"));
  const Outcome help = Cli({"editor", "--help"}, dir);
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("--png FILE"), std::string::npos);
}

}  // namespace
