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
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  // The display panel sits at 41, 60 in the editor (190 x 81).
  bool SameDisplayAs(const Png& o) const {
    for (int y = 60; y < 141; ++y)
      for (int x = 41; x < 231; ++x)
        for (int c = 0; c < 3; ++c)
          if (rgb[(y * width + x) * 3 + c] != o.rgb[(y * width + x) * 3 + c]) return false;
    return true;
  }
};

Png readPng(const fs::path& p) {
  Png png;
  int channels = 0;
  unsigned char* data = stbi_load(p.string().c_str(), &png.width, &png.height, &channels, 3);
  if (data) {
    png.rgb.assign(data, data + png.width * png.height * 3);
    stbi_image_free(data);
  }
  return png;
}

Outcome cli(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> argv{THRONGWELL_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, dir);
}

TEST(EditorPng, DrawsTheEditorForAPresetAndEnlargesIt) {
  const fs::path dir = scratch("editor_png");
  ASSERT_EQ(cli({"editor", "--png", "default.png"}, dir).exitCode, 0);
  ASSERT_EQ(cli({"editor", "--png", "choir.png", "--preset", "Full choir"}, dir).exitCode, 0);
  ASSERT_EQ(cli({"editor", "--png=big.png", "--scale", "3"}, dir).exitCode, 0);
  ASSERT_EQ(cli({"editor", "--png", "mono.png", "--set", "clones=1"}, dir).exitCode, 0);

  const Png def = readPng(dir / "default.png"), choir = readPng(dir / "choir.png");
  const Png big = readPng(dir / "big.png"), mono = readPng(dir / "mono.png");
  ASSERT_EQ(def.width, 828);
  ASSERT_EQ(def.height, 423);
  ASSERT_EQ(big.width, 3 * 828);
  ASSERT_EQ(big.height, 3 * 423);
  // Each pixel becomes a 3 x 3 block.
  for (int y : {0, 64, 300})
    for (int x : {0, 103, 600})
      for (int c = 0; c < 3; ++c) {
        const unsigned char want = def.rgb[(y * 828 + x) * 3 + c];
        EXPECT_EQ(big.rgb[((3 * y + 2) * big.width + 3 * x + 1) * 3 + c], want);
      }
  // The clone map shows the setting.
  EXPECT_FALSE(def.SameDisplayAs(choir));
  EXPECT_FALSE(def.SameDisplayAs(mono));
}

TEST(EditorPng, CommandLineMistakesAndUnwritableFiles) {
  const fs::path dir = scratch("editor_png_errors");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } cases[] = {
      {{"editor"}, 2, "needs --png"},
      {{"editor", "--png", "a.png", "--scale", "0"}, 2, "--scale"},
      {{"editor", "--png", "a.png", "--preset", "nothing like it"}, 2, "unknown preset"},
      {{"editor", "--png", "a.png", "--set", "clones=99x"}, 2, "clones"},
      {{"editor", "--png", "a.png", "--bogus"}, 2, "--bogus"},
      {{"editor", "--png", "no/such/folder/a.png"}, 1, "cannot write"},
  };
  for (const Case& c : cases) {
    const Outcome r = cli(c.args, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "a.png"));
  const Outcome help = cli({"editor", "--help"}, dir);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--png FILE"), std::string::npos);
}

}  // namespace
