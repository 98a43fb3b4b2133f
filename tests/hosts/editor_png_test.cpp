// `throngwell editor --png` as a user runs it: the picture of the editor for
// a setting, enlarged on request, and its command-line errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"

#include "common/xvfb.h"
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
  // The face's pictures become 3 x 3 blocks; the clone map and the text
  // are drawn at the scale: the marker of clone 0 at (103, 64) is a 3-pixel
  // outline round a 12 x 6 fill.
  for (int y : {0, 200, 300})
    for (int x : {0, 300, 600})
      for (int c = 0; c < 3; ++c) {
        const unsigned char want = def.Rgb[(y * 828 + x) * 3 + c];
        EXPECT_EQ(big.Rgb[((3 * y + 2) * big.Width + 3 * x + 1) * 3 + c], want);
      }
  auto bigAt = [&](int x, int y) {
    const unsigned char* p = &big.Rgb[(y * big.Width + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  const int mx = 3 * (41 + 103), my = 3 * (60 + 64);
  EXPECT_EQ(bigAt(mx, my), 0x00A000) << "unison fill";
  EXPECT_EQ(bigAt(mx - 6, my - 3), 0x00A000);
  EXPECT_EQ(bigAt(mx + 5, my + 2), 0x00A000);
  EXPECT_EQ(bigAt(mx, my - 4), 0x00E000) << "outline";
  EXPECT_EQ(bigAt(mx, my - 6), 0x00E000);
  // The clone map shows the setting.
  EXPECT_FALSE(def.SameDisplayAs(choir));
  EXPECT_FALSE(def.SameDisplayAs(mono));
}

std::string Bytes(const fs::path& p) { return Slurp(p); }

// The picture is the same wherever it is made: with no display, or with
// one of 144 dots per inch, the same settings give the same bytes; only
// --dpi changes the fonts.
TEST(EditorPng, TheSameSettingsGiveTheSameBytesWhateverTheDisplay) {
  const fs::path dir = Scratch("editor_png_dpi");
  unsetenv("DISPLAY");
  ASSERT_EQ(Cli({"editor", "--png", "headless.png"}, dir).ExitCode, 0);
  ASSERT_EQ(Cli({"editor", "--png", "arial.png", "--dpi", "144"}, dir).ExitCode, 0);
  ASSERT_EQ(Cli({"editor", "--png", "big.png", "--scale", "2"}, dir).ExitCode, 0);
  testx::XvfbServer server;
  ASSERT_TRUE(server.Start({"-dpi", "144"})) << "cannot start Xvfb";
  setenv("DISPLAY", server.Display().c_str(), 1);
  ASSERT_EQ(Cli({"editor", "--png", "on-display.png"}, dir).ExitCode, 0);
  ASSERT_EQ(Cli({"editor", "--png", "arial-on-display.png", "--dpi", "144"}, dir).ExitCode, 0);
  ASSERT_EQ(Cli({"editor", "--png", "big-on-display.png", "--scale", "2"}, dir).ExitCode, 0);
  unsetenv("DISPLAY");
  EXPECT_EQ(Bytes(dir / "headless.png"), Bytes(dir / "on-display.png"));
  EXPECT_EQ(Bytes(dir / "arial.png"), Bytes(dir / "arial-on-display.png"));
  EXPECT_EQ(Bytes(dir / "big.png"), Bytes(dir / "big-on-display.png"));
  EXPECT_NE(Bytes(dir / "headless.png"), Bytes(dir / "arial.png"));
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
      {{"editor", "--png", "a.png", "--dpi", "20"}, 2, "--dpi"},
      {{"editor", "--png", "a.png", "--dpi", "96dpi"}, 2, "--dpi"},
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
