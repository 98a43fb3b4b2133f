// The editor's layout and drawing rules against their values, each written
// once here: every knob's place, pictures, ticks and quantisation,
// which knobs report their drags, the read-out labels' captions and colours,
// and the display's background, axes and arcs.
#include <set>
#include <string>
#include <vector>

#include "common/throngwell_inspector.h"
#include "editor_fixture.h"

namespace tw::edtest {
namespace {

// ---- the knobs ------------------------------------------------------------------

std::string Alternating(const char* first, const char* second, int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) s += i % 2 == 0 ? first : second;
  return s;
}

struct TKnobRule {
  const char* Name;
  int32_t Left, Top, Width, Height;
  const char* Main;
  const char* Disabled;
  int32_t Ticks;
  bool Quantise;
  float BotLabNudge;
  std::string ShowTicks;
  bool ReportsDrag;  // the control value and the display follow its drag
  int32_t Parameter;
};

const std::vector<TKnobRule>& KnobRules() {
  static const std::vector<TKnobRule> rules = {
      {"rkVibratoDepth", 247, 48, 104, 104, "iKnobLight", "iKnobLightDisabled", 11, false, 0.075f, "", false,
       kVibratoDepth},
      {"rkVibratoRate", 336, 48, 104, 104, "iKnob", "iKnobDisabled", 11, false, 0.075f, "", false, kVibratoRate},
      {"rkDynamicsDepth", 516, 48, 104, 104, "iKnob", "iKnobDisabled", 11, false, 0.075f, "", false, kDynamicsDepth},
      {"rkDynamicsRate", 613, 48, 104, 104, "iKnobDark", "iKnobDarkDisabled", 11, false, 0.075f, "", false,
       kDynamicsRate},
      {"rkClones", 25, 172, 104, 104, "iKnobLight", "iKnobLightDisabled", 32, true, 0.0f, Alternating(" ", ".", 32),
       true, kClones},
      {"rkTiming", 25, 295, 104, 104, "iKnobLight", "iKnobLightDisabled", 11, false, 0.075f, "", true, kTiming},
      {"rkSplit", 142, 165, 116, 117, "iKnobLight", "iKnobLightDisabled", 6, true, 0.12f, "", true, kSplit},
      {"rkBassFormants", 247, 172, 104, 104, "iKnob", "iKnobDisabled", 11, false, 0.12f, "", false, kBassFormants},
      {"rkBassLevel", 336, 172, 104, 104, "iKnob", "iKnobDisabled", 11, false, 0.0f, "", false, kBassLevel},
      {"rkUnisonFormants", 424, 170, 108, 108, "iKnob", "iKnobDisabled", 21, true, 0.12f, Alternating(".", " ", 39),
       false, kUnisonFormants},
      {"rkUnisonLevel", 516, 172, 104, 104, "iKnobDark", "iKnobDarkDisabled", 11, false, 0.0f, "", false, kUnisonLevel},
      {"rkAltoFormants", 613, 172, 104, 104, "iKnobDark", "iKnobDarkDisabled", 11, false, 0.12f, "", false,
       kAltoFormants},
      {"rkAltoLevel", 704, 172, 104, 104, "iKnobDark", "iKnobDarkDisabled", 11, false, 0.0f, "", false, kAltoLevel},
      {"rkFocus", 336, 295, 104, 104, "iKnobDark", "iKnobDarkDisabled", 11, false, 0.075f, "", true, kFocus},
      {"rkBalance", 426, 295, 104, 104, "iKnobDark", "iKnobDarkDisabled", 11, false, 0.075f, "", true, kBalance},
      {"rkMix", 516, 295, 104, 104, "iKnobDark", "iKnobDarkDisabled", 11, false, 0.075f, "", true, kMix},
      {"rkDryDelay", 613, 295, 104, 104, "iKnobDark", "iKnobDarkDisabled", 6, false, 0.12f, "", true, kDryDelay},
      {"rkGain", 704, 295, 104, 104, "iKnobDark", "iKnobDarkDisabled", 9, false, 0.12f, "", true, kGain},
  };
  return rules;
}

class DrawingRules : public EditorTest {
 protected:
  // How often the effect read the editor (each read reconfigures it).
  uint64_t Reads() { return Inspect(Effect()).ConfigureCount(); }
};

TEST_F(DrawingRules, EveryKnobHasItsPlacePicturesTicksAndQuantisation) {
  ASSERT_EQ(KnobRules().size(), 18u);
  for (const TKnobRule& r : KnobRules()) {
    SCOPED_TRACE(r.Name);
    TRubberKnob* k = Form().Knob(r.Name);
    EXPECT_EQ(k->BoundsRect(), (TRect{r.Left, r.Top, r.Left + r.Width, r.Top + r.Height}));
    ASSERT_NE(k->MainImage(), nullptr);
    ASSERT_NE(k->DisabledImage(), nullptr);
    EXPECT_EQ(k->MainImage()->Name(), r.Main);
    EXPECT_EQ(k->DisabledImage()->Name(), r.Disabled);
    ASSERT_NE(k->DotImage(), nullptr);
    EXPECT_EQ(k->DotImage()->Name(), "InnerDot");
    for (int32_t i = 1; i <= 4; ++i) {
      ASSERT_NE(k->Shimmer(i), nullptr);
      EXPECT_EQ(k->Shimmer(i)->Name(), "IShimmer" + std::to_string(i));
    }
    EXPECT_EQ(k->Ticks(), r.Ticks);
    EXPECT_EQ(k->Quantise(), r.Quantise);
    EXPECT_EQ(k->ShowTicks(), r.ShowTicks);
    EXPECT_FLOAT_EQ(k->BotLabNudge(), r.BotLabNudge);
    // What every knob of the editor shares.
    EXPECT_EQ(k->Diameter(), 52);
    EXPECT_FLOAT_EQ(k->Wedge(), 0.142857149243355f);
    EXPECT_EQ(k->TextRadius(), 40);
    EXPECT_EQ(k->TickRadius(), 30);
    EXPECT_EQ(k->DotRadius(), 12);
    EXPECT_EQ(k->Colour(), 0xFBFBFBu);
    EXPECT_EQ(k->Hilight(), 0xF8F0F8u);
    EXPECT_EQ(k->Shadow(), 0x505050u);
    EXPECT_FALSE(k->DoHilight());
    EXPECT_TRUE(k->DoShadow());
    EXPECT_EQ(k->TransColour(), clWhite);
    EXPECT_EQ(k->Labels().Count(), 0) << "the face plate prints the scales";
    // Half a tick step for the clone counts, nothing for the others.
    const float offset = r.Ticks == 32 ? (1.0f - k->Wedge()) * 0.5f / 31.0f : 0.0f;
    EXPECT_FLOAT_EQ(k->AngleOffset(), offset);
  }
}

// The knobs that report their drags move the control value and redraw the
// display at every step; the others leave both alone until the release.
TEST_F(DrawingRules, OnlyTheKnobsOfTheChangingListFollowTheirDrags) {
  for (const TKnobRule& r : KnobRules()) {
    SCOPED_TRACE(r.Name);
    TRubberKnob* k = Form().Knob(r.Name);
    const float before = Form().ControlValues().Knob[r.Parameter];
    const float moved = r.Parameter == kSplit ? 0.6f : (before == 0.25f ? 0.75f : 0.25f);
    const uint64_t reads = Reads();
    k->SetValue(moved);
    ASSERT_TRUE(k->OnChanging);
    k->OnChanging(k);
    const float shown = r.Parameter == kSplit ? static_cast<float>(Form().ControlValues().Split) / 5.0f
                                              : Form().ControlValues().Knob[r.Parameter];
    EXPECT_EQ(shown == moved, r.ReportsDrag);
    EXPECT_EQ(Reads(), reads) << "a drag step never reaches the effect";
    ASSERT_TRUE(k->OnChange);
    k->OnChange(k);
    const float taken = r.Parameter == kSplit ? static_cast<float>(Form().ControlValues().Split) / 5.0f
                                              : Form().ControlValues().Knob[r.Parameter];
    EXPECT_EQ(taken, moved);
    EXPECT_EQ(Reads(), reads + 1);
  }
}

// ---- the read-out's labels ------------------------------------------------------

struct TLCDRule {
  const char* Name;
  const char* Caption;
  TColor Colour;
};
constexpr TLCDRule kLCDRules[] = {
    {"labLCDSetup", nullptr, RGBColour(0, 206, 0)}, {"labLCDBass", "Bass", RGBColour(94, 94, 255)},
    {"labLCDDiv1", ":", RGBColour(0, 191, 0)},      {"labLCDUnison", "Unison", RGBColour(0, 206, 0)},
    {"labLCDDiv2", ":", RGBColour(0, 191, 0)},      {"labLCDAlto", "Alto", RGBColour(255, 64, 255)},
};

TEST_F(DrawingRules, TheReadOutLabelsHaveTheirCaptionsColoursAndRow) {
  for (const TLCDRule& r : kLCDRules) {
    SCOPED_TRACE(r.Name);
    const TLabel* l = Form().Label(r.Name);
    if (r.Caption) {
      EXPECT_EQ(l->Caption(), r.Caption);
    }
    EXPECT_EQ(l->Font().Color(), r.Colour);
    EXPECT_TRUE(l->Font().Bold());
    EXPECT_TRUE(l->Transparent());
    EXPECT_EQ(l->Top(), 147);
  }
  const TImage* hole = Form().Image("iLCDHole");
  EXPECT_EQ(hole->BoundsRect(), (TRect{35, 145, 237, 163}));
}

// ---- the display ------------------------------------------------------------------

constexpr TColor kAxes = RGBColour(0, 128, 0);

// A border picture whose every pixel tells where it came from.
TColor Coded(int32_t x, int32_t y) { return RGBColour(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 77); }

class DisplayRules : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    TBitmap& border = Form().Image("iDisplayBorder")->Picture();
    ASSERT_EQ(border.Width(), 182);
    ASSERT_EQ(border.Height(), 88);
    for (int32_t y = 0; y < 88; ++y)
      for (int32_t x = 0; x < 182; ++x) border.SetPixel(x, y, Coded(x, y));
    // One clone, on the smallest arc, and no dry marker: the markers cover
    // as little of the picture as they can.
    Effect().SetParameter(kClones, 0.0f);
    Effect().SetParameter(kTiming, 0.0f);
    Effect().SetParameter(kMix, 1.0f);
  }
  // Where the one marker covers the picture (with a pixel to spare).
  static bool UnderTheMarker(const TBitmap& d, int32_t x, int32_t y) {
    for (const TMarker& m : FindMarkers(d))
      if (x >= m.X - 4 && x <= m.X + 3 && y >= m.Y - 3 && y <= m.Y + 2) return true;
    return false;
  }
};

// The axes and three arcs where they belong on the 190 x 81
// display: the axes through (95, 0..80) and along row 80, and the upper
// halves of ellipses centred on (95, 81) with half-widths 19, 57, 95 and
// heights 16, 49, 81, all in (0, 128, 0).
TEST_F(DisplayRules, AxesAndArcsLieWhereTheyBelongInTheirGreen) {
  const TBitmap& d = Display();
  ASSERT_EQ(d.Width(), 190);
  ASSERT_EQ(d.Height(), 81);
  ASSERT_EQ(FindMarkers(d).size(), 1u);
  TBitmap expected(190, 81, clBlack);
  TCanvas& c = expected.Canvas();
  c.Pen.Color = kAxes;
  c.MoveTo(95, 0);
  c.LineTo(95, 81);
  c.MoveTo(0, 80);
  c.LineTo(190, 80);
  for (const TPoint half : {TPoint{19, 16}, TPoint{57, 49}, TPoint{95, 81}})
    c.Arc(95 - half.X, 81 - half.Y, 95 + half.X, 81 + half.Y, 95 + half.X, 81, 95 - half.X, 81);
  int32_t green = 0;
  for (int32_t y = 0; y < 81; ++y)
    for (int32_t x = 0; x < 190; ++x) {
      if (UnderTheMarker(d, x, y)) continue;
      EXPECT_EQ(d.Pixel(x, y) == kAxes, expected.Pixel(x, y) == kAxes) << x << "," << y;
      green += d.Pixel(x, y) == kAxes ? 1 : 0;
    }
  EXPECT_GT(green, 400);
}

// Everything else shows the part of the border picture that lies under the
// display: the picture stretched to 202 x 88 with its corner at (-6, -4).
TEST_F(DisplayRules, TheBackgroundIsTheBorderPictureUnderTheDisplay) {
  const TBitmap& d = Display();
  int32_t checked = 0;
  for (int32_t y = 0; y < 81; ++y)
    for (int32_t x = 0; x < 190; ++x) {
      if (UnderTheMarker(d, x, y) || d.Pixel(x, y) == kAxes) continue;
      const int32_t sx = (x + 6) * 182 / 202, sy = y + 4;
      ASSERT_EQ(d.Pixel(x, y), Coded(sx, sy)) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 190 * 81 * 9 / 10);
}

}  // namespace
}  // namespace tw::edtest
