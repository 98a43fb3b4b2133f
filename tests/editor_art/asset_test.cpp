// The built-in pictures: their names, sizes and file form, the keying on
// white of the knob, dot and glint pictures, the recess colour of the
// buttons, the dimmed disabled twins, and that drawing them is repeatable.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"

#include "art_fixture.h"
#include "editor_art.h"
#include "pictures.h"
#include "platform/gui/canvas.h"
#include "platform/random.h"

#ifndef TW_EDITOR_ART_DIR
#define TW_EDITOR_ART_DIR "."
#endif

namespace tw {
namespace {

using testing::Asset;
using testing::Distance;
using testing::Luma;

struct Expected {
  const char* Name;
  int32_t Width, Height;
};

constexpr Expected kAssets[] = {
    {"IFacePlate", 828, 423},     {"iKnobLight", 56, 56},        {"iKnobLightDisabled", 56, 56},
    {"iKnob", 56, 56},            {"iKnobDisabled", 56, 56},     {"iKnobDark", 56, 56},
    {"iKnobDarkDisabled", 56, 56}, {"InnerDot", 6, 6},           {"IShimmer1", 36, 36},
    {"IShimmer2", 36, 36},        {"IShimmer3", 36, 36},         {"IShimmer4", 36, 36},
    {"iUpOn", 38, 45},            {"iUpOff", 38, 45},            {"IUpOff2", 38, 45},
    {"IUpOff3", 38, 45},          {"IUpOff4", 38, 45},           {"iDownOn", 38, 45},
    {"iDownOff", 38, 45},         {"iUpOffDis", 38, 45},         {"IUpOnDis", 38, 45},
    {"iDisplayBorder", 182, 88},  {"iLCDHole", 182, 18},
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + static_cast<size_t>(i)];
  return v;
}

TEST(EditorAssets, EveryPictureHasItsNameSizeAndA24BitFile) {
  std::vector<std::string> expectedNames;
  for (const Expected& e : kAssets) expectedNames.push_back(e.Name);
  EXPECT_EQ(EditorAssetNames(), expectedNames);
  EXPECT_EQ(art::EditorArtNames(), expectedNames);

  for (const Expected& e : kAssets) {
    SCOPED_TRACE(e.Name);
    const auto b = Asset(e.Name);
    EXPECT_EQ(b->Width(), e.Width);
    EXPECT_EQ(b->Height(), e.Height);
    // The file the build drew: uncompressed 24-bit, and what the library
    // holds is that file.
    const std::vector<uint8_t> file = ReadFile(std::string(TW_EDITOR_ART_DIR) + "/" + e.Name + ".bmp");
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le(file, 18, 4), static_cast<uint32_t>(e.Width));
    EXPECT_EQ(Le(file, 22, 4), static_cast<uint32_t>(e.Height));
    EXPECT_EQ(Le(file, 28, 2), 24u);  // bits per pixel
    EXPECT_EQ(Le(file, 30, 4), 0u);   // no compression
    EXPECT_EQ(b->EncodeBMP(), file);
  }
}

TEST(EditorAssets, AnUnknownNameLoadsNothing) {
  TBitmap b(3, 2, 0x123456);
  EXPECT_FALSE(LoadEditorAsset("iKnobPurple", b));
  EXPECT_FALSE(LoadEditorAsset("", b));
  EXPECT_FALSE(LoadEditorAsset("ifaceplate", b));  // names are exact
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Pixel(2, 1), 0x123456u);
}

TEST(EditorAssets, DrawingAgainGivesTheSameBytesWhateverTheRandomStateWas) {
  for (uint32_t state : {0u, 0xDEADBEEFu}) {
    SetRandomState(state);
    const std::vector<art::TAsset> drawn = art::GenerateEditorArt();
    ASSERT_EQ(drawn.size(), std::size(kAssets));
    for (const art::TAsset& a : drawn) {
      SCOPED_TRACE(a.Name);
      EXPECT_EQ(a.Picture->EncodeBMP(), Asset(a.Name)->EncodeBMP());
    }
  }
}

// ------------------------------------------------------------------ knobs

constexpr const char* kKnobNames[] = {"iKnobLight", "iKnobLightDisabled", "iKnob",
                                      "iKnobDisabled", "iKnobDark", "iKnobDarkDisabled"};

// Distance of a pixel's centre from the disc's centre (26, 26).
double FromCentre(int32_t x, int32_t y) {
  const double dx = x + 0.5 - 26, dy = y + 0.5 - 26;
  return std::sqrt(dx * dx + dy * dy);
}

TEST(KnobPictures, AreKeyedOnWhiteOutsideTheDiscAndItsShadowOnly) {
  for (const char* name : kKnobNames) {
    SCOPED_TRACE(name);
    const auto b = Asset(name);
    int32_t shadow = 0;
    for (int32_t y = 0; y < 56; ++y)
      for (int32_t x = 0; x < 56; ++x) {
        const double r = FromCentre(x, y);
        const TColor p = b->Pixel(x, y);
        // The knob itself: never the transparent colour.
        if (r <= 25.6) {
          EXPECT_NE(p, clWhite) << x << "," << y;
        }
        // Away from the light's direction nothing is drawn beside the disc:
        // exactly white. (The shadow falls down and to the right.)
        const double towardsShadow = 1.6 * (x + 0.5 - 26) + 2.0 * (y + 0.5 - 26);
        if (r >= 26.8 && towardsShadow < 0) {
          EXPECT_EQ(p, clWhite) << x << "," << y;
        }
        // The 4-pixel margin holds only the shadow: dark, never light.
        if (r >= 26.8 && p != clWhite) {
          ++shadow;
          EXPECT_LT(Luma(p), 150) << x << "," << y;
        }
      }
    EXPECT_GT(shadow, 40);  // a soft shadow to the lower right
    for (TPoint corner : {TPoint{0, 0}, TPoint{55, 0}, TPoint{0, 55}, TPoint{55, 55}})
      EXPECT_EQ(b->Pixel(corner.X, corner.Y), clWhite);
  }
}

TEST(KnobPictures, ThreeTonesOfOneKnobWithDimmedTwins) {
  // Mean brightness and spread over the face (radius 18), light to dark.
  auto stats = [](const TBitmap& b) {
    double sum = 0, sq = 0;
    int32_t n = 0;
    for (int32_t y = 0; y < 56; ++y)
      for (int32_t x = 0; x < 56; ++x)
        if (FromCentre(x, y) < 24) {
          const double l = Luma(b.Pixel(x, y));
          sum += l;
          sq += l * l;
          ++n;
        }
    const double mean = sum / n;
    return std::pair<double, double>{mean, std::sqrt(sq / n - mean * mean)};
  };
  const auto light = stats(*Asset("iKnobLight")), normal = stats(*Asset("iKnob")), dark = stats(*Asset("iKnobDark"));
  EXPECT_GT(light.first, normal.first + 30);
  EXPECT_GT(normal.first, dark.first + 30);
  for (const char* name : {"iKnobLight", "iKnob", "iKnobDark"}) {
    SCOPED_TRACE(name);
    const auto on = stats(*Asset(name));
    const auto off = stats(*Asset(std::string(name) + "Disabled"));
    // Shading: a machined knob has light and shade, not one flat colour.
    EXPECT_GT(on.second, 12);
    // Dimmed: flatter, and nearer to the panel's colour (greener).
    EXPECT_LT(off.second, on.second * 0.7);
    const auto a = Asset(name), d = Asset(std::string(name) + "Disabled");
    const TColor c = a->Pixel(30, 30), cd = d->Pixel(30, 30);
    EXPECT_GT(GreenOf(cd) - RedOf(cd), GreenOf(c) - RedOf(c) + 8);
  }
}

TEST(ShimmerFrames, AllCoverTheSamePixelsOnTheKnobAndDiffer) {
  std::set<std::pair<int32_t, int32_t>> footprint;
  std::vector<std::unique_ptr<TBitmap>> frames;
  for (const char* name : {"IShimmer1", "IShimmer2", "IShimmer3", "IShimmer4"}) frames.push_back(Asset(name));
  for (int32_t y = 0; y < 36; ++y)
    for (int32_t x = 0; x < 36; ++x)
      if (frames[0]->Pixel(x, y) != clWhite) footprint.insert({x, y});
  ASSERT_GT(footprint.size(), 12u);
  for (size_t k = 1; k < frames.size(); ++k) {
    SCOPED_TRACE(k);
    int32_t differing = 0;
    for (int32_t y = 0; y < 36; ++y)
      for (int32_t x = 0; x < 36; ++x) {
        const bool covered = frames[k]->Pixel(x, y) != clWhite;
        EXPECT_EQ(covered, footprint.count({x, y}) == 1) << x << "," << y;
        if (frames[k]->Pixel(x, y) != frames[k - 1]->Pixel(x, y)) ++differing;
      }
    EXPECT_GT(differing, 3);  // a glint that changes as the knob turns
  }
  // A frame sits with its top-left 18 pixels up and left of the centre, the
  // knob picture 26: the glint lies on the knob, clear of the dot's circle
  // (radius 12, the dot 3 pixels either side), on every tone.
  for (const auto& [x, y] : footprint) {
    const double dx = x + 0.5 - 18, dy = y + 0.5 - 18;
    EXPECT_GT(std::sqrt(dx * dx + dy * dy), 12 + 3 + 1.0);
    for (const char* name : {"iKnobLight", "iKnob", "iKnobDark"})
      EXPECT_LT(FromCentre(x + 8, y + 8), 25.0) << name;
  }
}

TEST(DotPicture, IsARoundPointerThatReadsOnLightAndDarkKnobs) {
  const auto dot = Asset("InnerDot");
  int32_t bright = 0, dark = 0;
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const bool corner = (x == 0 || x == 5) && (y == 0 || y == 5);
      const TColor p = dot->Pixel(x, y);
      EXPECT_EQ(p == clWhite, corner) << x << "," << y;
      if (!corner && Luma(p) > 225) ++bright;
      if (!corner && Luma(p) < 80) ++dark;
    }
  // A light middle shows on the dark knob, a dark rim on the light one.
  EXPECT_GE(bright, 4);
  EXPECT_GE(dark, 10);
  EXPECT_GT(Luma(Asset("iKnobDark")->Pixel(26 + 0, 26 - 12)), 0);  // there is a knob under it
}

// ---------------------------------------------------------------- buttons

constexpr const char* kButtonNames[] = {"iUpOn", "iUpOff", "IUpOff2", "IUpOff3", "IUpOff4",
                                        "iDownOn", "iDownOff", "iUpOffDis", "IUpOnDis"};

TEST(ButtonPictures, AreOpaqueAndMeetTheRecessFloorAtTheirEdges) {
  for (const char* name : kButtonNames) {
    SCOPED_TRACE(name);
    const auto b = Asset(name);
    for (int32_t y = 0; y < 45; ++y)
      for (int32_t x = 0; x < 38; ++x) {
        EXPECT_NE(b->Pixel(x, y), clWhite) << x << "," << y;
        if (x == 0 || y == 0 || x == 37 || y == 44) {
          EXPECT_EQ(b->Pixel(x, y), art::kWellFloor) << x << "," << y;
        }
      }
  }
}

TEST(ButtonPictures, TheLampShowsTheLightAndTheStates) {
  // The lamp's middle: 19 across, 12 or 13 down (pressed caps sit lower).
  auto lamp = [](const char* name, int32_t y) { return Asset(name)->Pixel(19, y); };
  const TColor upOn = lamp("iUpOn", 12), upOff = lamp("iUpOff", 12), downOn = lamp("iDownOn", 13),
               downOff = lamp("iDownOff", 13), disOn = lamp("IUpOnDis", 12), disOff = lamp("iUpOffDis", 12);
  EXPECT_GT(Luma(upOn), Luma(upOff) + 100);
  EXPECT_GT(Luma(downOn), Luma(downOff) + 100);
  EXPECT_GT(RedOf(upOn), 240);
  // Disabled: the lit lamp still shows, but dimmer; the unlit one stays dark.
  EXPECT_GT(Luma(disOn), Luma(disOff) + 40);
  EXPECT_LT(Luma(disOn), Luma(upOn) - 40);
  // Pressed caps are darker than raised ones.
  EXPECT_LT(Luma(Asset("iDownOff")->Pixel(19, 32)), Luma(Asset("iUpOff")->Pixel(19, 32)));
  // The four unlit variants are the same cap (equal away from the top edge),
  // with the glint on its top edge in different places.
  const auto a = Asset("iUpOff");
  for (const char* name : {"IUpOff2", "IUpOff3", "IUpOff4"}) {
    const auto v = Asset(name);
    EXPECT_EQ(v->Pixel(19, 30), a->Pixel(19, 30)) << name;
    EXPECT_NE(v->EncodeBMP(), a->EncodeBMP()) << name;
  }
}

// --------------------------------------------------------------- display

TEST(DisplayPictures, TheScreenIsDarkWhereTheDisplayAndTheReadOutDrawOnIt) {
  // As the form stretches them: the display shows columns 6..195 and rows
  // 4..84 of the 202-wide border; the read-out's words lie on rows 2..15.
  TBitmap border(202, 88), hole(202, 18);
  border.Canvas().StretchDraw({0, 0, 202, 88}, *Asset("iDisplayBorder"));
  hole.Canvas().StretchDraw({0, 0, 202, 18}, *Asset("iLCDHole"));
  const TColor arcs = RGBColour(0, 128, 0), bass = RGBColour(94, 94, 255), unison = RGBColour(0, 206, 0);
  for (int32_t y = 4; y < 85; ++y)
    for (int32_t x = 6; x < 196; ++x) {
      const TColor p = border.Pixel(x, y);
      ASSERT_LT(Luma(p), 45) << x << "," << y;
      ASSERT_GT(Distance(p, arcs), 120) << x << "," << y;
    }
  for (int32_t y = 2; y < 16; ++y)
    for (int32_t x = 2; x < 200; ++x) {
      const TColor p = hole.Pixel(x, y);
      ASSERT_LT(Luma(p), 35) << x << "," << y;
      ASSERT_GT(Distance(p, bass), 300) << x << "," << y;
      ASSERT_GT(Distance(p, unison), 200) << x << "," << y;
    }
}

// The pictures left for people to look at are the pictures: each PNG read
// back holds the asset's pixels, and its threefold enlargement holds each
// pixel as a 3 x 3 block.
TEST(EditorAssets, EveryPictureIsWrittenForLooking) {
  for (const Expected& e : kAssets) {
    SCOPED_TRACE(e.Name);
    const auto b = Asset(e.Name);
    const std::string name = std::string("asset_") + e.Name;
    testing::WriteArtefact(*b, name);
    for (const int32_t k : {1, 3}) {
      const std::string path = std::string(TW_ARTEFACT_DIR) + "/" + name + (k == 1 ? ".png" : "_3x.png");
      int w = 0, h = 0, n = 0;
      unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
      ASSERT_NE(data, nullptr) << path;
      EXPECT_EQ(w, k * e.Width);
      EXPECT_EQ(h, k * e.Height);
      int32_t wrong = 0;
      for (int32_t y = 0; y < h && y < k * e.Height; ++y)
        for (int32_t x = 0; x < w && x < k * e.Width; ++x) {
          const unsigned char* p = data + (static_cast<size_t>(y) * w + x) * 3;
          wrong += RGBColour(p[0], p[1], p[2]) != b->Pixel(x / k, y / k);
        }
      stbi_image_free(data);
      EXPECT_EQ(wrong, 0) << path;
    }
  }
}

}  // namespace
}  // namespace tw
