/*
 * Checks the picture a knob draws of its ticks, body and labels, pixel by pixel, in the face
 * bitmap. The fixture supplies a 104 x 104 knob with its centre at (52, 52); tests set properties,
 * call Paint and only then read FaceBitmap. Tick positions come from DialPoint, and label text is
 * compared as ink with the same text drawn on a separate bitmap. The last tests call the label
 * placement and the number check directly, without a knob.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/colours.h"
#include "controls/rubber_knob.h"
#include "knob_fixture.h"

namespace tw {
namespace {

using testing::kKnobColour;
using FaceTest = testing::KnobFixture;

// The tests never set the knob's colour or shadow, so kColour and kShadow have to match its
// defaults. White is the empty face.
constexpr TColor kColour = 0x303030;
constexpr TColor kShadow = 0xF8F0F8;
constexpr TColor kHilight = 0x000000;
constexpr TColor kWhite = 0xFFFFFF;

// The pixels of one colour within an area, cropped to their bounding box.
struct Ink {
  // Right and bottom are exclusive, and Mask holds the box row by row. Comparing two inks compares
  // the place as well as the shape; Shape takes the place out.
  TRect Box;
  std::vector<bool> Mask;
  friend bool operator==(const Ink&, const Ink&) = default;
};

Ink InkOf(const TBitmap& b, const TRect& area, TColor c) {
  Ink ink;
  // Starts inside out, so the first hit sets all four sides; a Left still at INT_MAX means that
  // the colour was not found.
  TRect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (int32_t y = area.Top; y < area.Bottom; ++y)
    for (int32_t x = area.Left; x < area.Right; ++x)
      if (b.Pixel(x, y) == c) box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1)};
  if (box.Left == INT_MAX) return ink;
  ink.Box = box;
  for (int32_t y = box.Top; y < box.Bottom; ++y)
    for (int32_t x = box.Left; x < box.Right; ++x) ink.Mask.push_back(b.Pixel(x, y) == c);
  return ink;
}

// The same ink, moved so that its box starts at (0, 0).
Ink Shape(Ink ink) {
  ink.Box = ink.Box.Offset(-ink.Box.Left, -ink.Box.Top);
  return ink;
}

// A text drawn alone in a font at (x, y) of a bitmap of the face's size.
Ink Reference(const TFont& font, bool bold, const std::string& text, int32_t x, int32_t y, int32_t w = 104,
              int32_t h = 104) {
  TBitmap b(w, h);
  TCanvas& c = b.Canvas();
  c.Font.Assign(font);
  // Replaces the whole style, so a bold knob font has no say in the reference.
  c.Font.SetStyle(bold ? fsBold : 0);
  c.Font.SetColor(kColour);
  // With a clear brush no background is painted behind the text.
  c.Brush.Style = TBrushStyle::bsClear;
  c.TextOut(x, y, text);
  return InkOf(b, {0, 0, w, h}, kColour);
}

TEST_F(FaceTest, TicksOnTheLowerRightAreShadedByTheirAngle) {
  // Label text printed over a tick would spoil the pixels compared here.
  Knob->SetLabels(nullptr);
  Paint();
  const TBitmap& face = Knob->FaceBitmap();
  // The shadow colour moved 0.3 of the way to the knob's colour, which is 0xBCB7BC.
  const TColor dim = BlendColour(kShadow, kColour, 0, 1, 0.3);
  struct Case {
    int32_t Tick;
    TColor Tl, Tr, Bl, Br;
  };
  const Case cases[] = {
      {10, dim, dim, kColour, kColour},  // 296 degrees
      {9, dim, dim, dim, kColour},       // 327
      {8, dim, kColour, dim, kColour},   // 357
      {7, kColour, kColour, kColour, kColour},  // 28
      {0, kColour, kColour, kColour, kColour},  // 244
  };
  for (const Case& c : cases) {
    const TPoint p = DialPoint(Knob->CentreX(), Knob->CentreY(), static_cast<float>(c.Tick), 11, 0, Knob->Wedge(), 30, false).P;
    // With a shadow and no highlight the tick covers P - 1 .. P.
    EXPECT_EQ(face.Pixel(p.X - 1, p.Y - 1), c.Tl) << c.Tick;
    EXPECT_EQ(face.Pixel(p.X, p.Y - 1), c.Tr) << c.Tick;
    EXPECT_EQ(face.Pixel(p.X - 1, p.Y), c.Bl) << c.Tick;
    EXPECT_EQ(face.Pixel(p.X, p.Y), c.Br) << c.Tick;
  }
  // Tick 10 stands at about 295.7 degrees: 30 * cos is 13 to the right, 30 * sin is 27 downward.
  EXPECT_EQ(DialPoint(52, 52, 10, 11, 0, Knob->Wedge(), 30, false).P, (TPoint{52 + 13, 52 + 27}));
}

TEST_F(FaceTest, TickShadowAndHighlightLayout) {
  Knob->SetLabels(nullptr);
  Knob->SetTicks(3);  // the middle tick stands straight above the centre, plain colour
  struct Case {
    bool Hilight, Shadow;
    // 4 x 4 pixels from (P.x - 2, P.y - 2); '.' transparent, 'C' colour,
    // 'S' shadow, 'H' highlight.
    const char* Rows[4];
  };
  // Each layer is the same 2 x 2 square moved one pixel down and right from the layer above it in
  // the list highlight, colour, shadow. Colour covers the overlap, so the other two show as L
  // shapes. With a shadow alone the colour square starts at P - 1, otherwise at P.
  const Case cases[] = {
      {false, true, {"....", ".CC.", ".CCS", "..SS"}},
      {false, false, {"....", "....", "..CC", "..CC"}},
      {true, false, {"....", ".HH.", ".HCC", "..CC"}},
      {true, true, {"....", ".HH.", ".HCC", "..CCS"}},
  };
  for (const Case& c : cases) {
    Knob->SetDoHilight(c.Hilight);
    Knob->SetDoShadow(c.Shadow);
    Knob->SetHilight(kHilight);
    Paint();
    const TBitmap& face = Knob->FaceBitmap();
    const TPoint p = DialPoint(52, 52, 1, 3, 0, Knob->Wedge(), 30, false).P;
    ASSERT_EQ(p, (TPoint{52, 22}));
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 4; ++i) {
        const char want = c.Rows[j][i];
        const TColor expected = want == 'C' ? kColour : want == 'S' ? kShadow : want == 'H' ? kHilight : kWhite;
        EXPECT_EQ(face.Pixel(p.X - 2 + i, p.Y - 2 + j), expected)
            << "hilight " << c.Hilight << " shadow " << c.Shadow << " at " << i << "," << j;
      }
    // With both layers the shadow square covers P + 1 .. P + 2, so its corner lies outside the 4 x
    // 4 grid.
    if (c.Hilight && c.Shadow) {
      EXPECT_EQ(face.Pixel(p.X + 2, p.Y + 2), kShadow);
    }
  }
}

TEST_F(FaceTest, BlanksInShowTicksDrawSinglePixelsAndPositionsPastItsEndAreFullTicks) {
  Knob->SetLabels(nullptr);
  Knob->SetTicks(3);
  Knob->SetShowTicks(" .");  // tick 0 a pixel, tick 1 full, tick 2 past the end: full
  Paint();
  const TBitmap& face = Knob->FaceBitmap();
  for (int32_t i = 0; i < 3; ++i) {
    const TPoint p = DialPoint(52, 52, static_cast<float>(i), 3, 0, Knob->Wedge(), 30, false).P;
    // P is the one pixel with the plain colour in both forms, also for tick 2, whose place on the
    // lower right dims other pixels.
    EXPECT_EQ(face.Pixel(p.X, p.Y), kColour) << i;
    const bool full = i != 0;
    // Compared with white, not with the colour, because these neighbours may be dimmed or in
    // shadow.
    EXPECT_EQ(face.Pixel(p.X - 1, p.Y - 1) != kWhite, full) << i;
    EXPECT_EQ(face.Pixel(p.X + 1, p.Y + 1) != kWhite, full) << i;
  }
}

TEST_F(FaceTest, KnobBitmapCoversItsOwnSizeFromDiameterDivTwoAboveAndLeftOfTheCentre) {
  Knob->SetLabels(nullptr);
  Knob->SetTicks(0);
  Knob->SetDiameter(52);
  Knob->SetMainImage(MainImage);
  Knob->SetDisabledImage(DisabledImage);
  MainImage->Picture().SetPixel(10, 20, kWhite);  // white source pixels leave the face alone
  Paint();
  const TBitmap& face = Knob->FaceBitmap();
  // Half the diameter puts the left and top edges at 52 - 26 = 26. The picture is 56 wide, not 52,
  // so it ends at 81, and 25 and 82 are the first pixels outside.
  for (int32_t v : {26, 50, 81}) {
    EXPECT_EQ(face.Pixel(v, 52), kKnobColour) << v;
    EXPECT_EQ(face.Pixel(52, v), kKnobColour) << v;
  }
  for (int32_t v : {25, 82}) {
    EXPECT_EQ(face.Pixel(v, 52), kWhite) << v;
    EXPECT_EQ(face.Pixel(52, v), kWhite) << v;
  }
  // Source pixel (10, 20), made white above, shows the empty face.
  EXPECT_EQ(face.Pixel(26 + 10, 26 + 20), kWhite);

  Knob->SetDisabledImage(nullptr);  // both pictures are needed
  Knob->SetMainImage(MainImage);
  Paint();
  EXPECT_EQ(Knob->FaceBitmap().Pixel(52, 52), kWhite);
}

class LabelTest : public FaceTest {
 protected:
  void SetUp() override {
    FaceTest::SetUp();
    // Without ticks and shadow, ink in the knob's colour can only come from the labels.
    Knob->SetTicks(0);
    Knob->SetTextRadius(40);
    Knob->SetDoShadow(false);
  }
  void Show(std::vector<std::string> texts, float nudge = 0) {
    // The list is local, so the paint has to happen before Show returns.
    TStringList labels;
    labels.Assign(texts);
    Knob->SetLabels(&labels);
    Knob->SetBotLabNudge(nudge);
    Knob->Invalidate();
    Paint();
  }
  // The face is cut at its centre column, so Left and Right each hold a whole label only while it
  // stays in its own half.
  Ink Left() { return InkOf(Knob->FaceBitmap(), {0, 0, 52, 104}, kColour); }
  Ink Right() { return InkOf(Knob->FaceBitmap(), {52, 0, 104, 104}, kColour); }
  // Measures with the knob's font but sets the weight itself, as the face does not follow the
  // font's own bold setting.
  int32_t Width(const std::string& s, bool bold = false) {
    TCanvas c;
    c.Font.Assign(Knob->Font());
    c.Font.SetBold(bold);
    return c.TextWidth(s);
  }
  int32_t Height() {
    TCanvas c;
    c.Font.Assign(Knob->Font());
    return c.TextHeight("X");
  }
};

TEST_F(LabelTest, OffIsDrawnBoldAndTheNextLabelPlainWhateverTheKnobFont) {
  for (bool boldFont : {false, true}) {
    Knob->Font().SetBold(boldFont);
    Show({"Off", "Deep"});
    const Ink off = Shape(Left());
    const Ink deep = Shape(Right());
    // Shape drops the position, so the place (10, 10) of the reference does not matter, only the
    // letters.
    EXPECT_EQ(off, Shape(Reference(Knob->Font(), true, "Off", 10, 10))) << "bold font " << boldFont;
    // Shows that bold and plain differ in this font; otherwise the check before it would prove
    // nothing.
    EXPECT_NE(off, Shape(Reference(Knob->Font(), false, "Off", 10, 10)));
    EXPECT_EQ(deep, Shape(Reference(Knob->Font(), false, "Deep", 10, 10))) << "bold font " << boldFont;
  }
}

TEST_F(LabelTest, LongEndLabelsAreAnchoredToTheirPointsAndMovedTowardTheKnob) {
  Show({"Thin", "Thick"});
  // Label points: 244 and -64 degrees at radius 40, stretched: (34, 88) and (70, 88).
  const TPoint p0 = DialPoint(52, 52, 0, 2, 0, Knob->Wedge(), 40, true).P;
  const TPoint p1 = DialPoint(52, 52, 1, 2, 0, Knob->Wedge(), 40, true).P;
  ASSERT_EQ(p0, (TPoint{34, 88}));
  ASSERT_EQ(p1, (TPoint{70, 88}));
  // The share of the radius that the label point lies sideways and vertically from the centre: 70
  // - 52 = 18 and 88 - 52 = 36.
  const double adx = 18.0 / 40, ady = 36.0 / 40;
  const int32_t h = Height();
  // Centred on the point, then raised by a fifth of the text height times 1 - ady. At 0.1 that is
  // small: a height of 40 gives Round(0.8) = 1.
  const int32_t y = 88 - h / 2 - static_cast<int32_t>(std::nearbyint((1 - ady) * 0.2 * h));
  const int32_t wThin = Width("Thin"), wThick = Width("Thick");
  // "Thin" ends at its point, then moves right by Round(|dx| * cw), cw the
  // mean character width; "Thick" starts at its point and moves left.
  const int32_t xThin = 34 - wThin + static_cast<int32_t>(std::nearbyint(adx * std::nearbyint(wThin / 4.0)));
  const int32_t xThick = 70 - static_cast<int32_t>(std::nearbyint(adx * std::nearbyint(wThick / 5.0)));
  EXPECT_EQ(Left(), Reference(Knob->Font(), false, "Thin", xThin, y));
  EXPECT_EQ(Right(), Reference(Knob->Font(), false, "Thick", xThick, y));

  // With a nudge both move inward by the share of the wider one.
  const Ink thin = Left(), thick = Right();
  Show({"Thin", "Thick"}, 0.075f);
  // The wider label sets the distance for both: widths of 20 and 25 would give Round(1.875) = 2.
  const auto n = static_cast<int32_t>(std::nearbyint(0.075 * std::max(wThin, wThick)));
  // A nudge rounded to 0 would let the comparison pass without any move.
  ASSERT_GT(n, 0);
  Ink movedThin = thin, movedThick = thick;
  movedThin.Box = thin.Box.Offset(n, 0);
  movedThick.Box = thick.Box.Offset(-n, 0);
  EXPECT_EQ(Left(), movedThin);
  EXPECT_EQ(Right(), movedThick);
}

TEST_F(LabelTest, ShortLabelsOfAnEvenCountAreCentredAndNumbersNeverMove) {
  Show({"Lo", "Hi"});
  const int32_t h = Height();
  const int32_t y = 88 - h / 2 - static_cast<int32_t>(std::nearbyint(0.1 * 0.2 * h));
  // Half the width goes to each side of the point, with no move toward the knob, unlike the longer
  // labels above.
  EXPECT_EQ(Left(), Reference(Knob->Font(), false, "Lo", 34 - Width("Lo") / 2, y));
  EXPECT_EQ(Right(), Reference(Knob->Font(), false, "Hi", 70 - Width("Hi") / 2, y));

  for (const std::vector<std::string>& numbers :
       {std::vector<std::string>{"-10", "+10"}, std::vector<std::string>{"0", "32"}}) {
    Show(numbers);
    const Ink l = Left(), r = Right();
    // Half a label's width is far more than rounding could hide, so a nudge applied to numbers
    // would show.
    Show(numbers, 0.5f);
    EXPECT_EQ(Left(), l) << numbers[0];
    EXPECT_EQ(Right(), r) << numbers[1];
  }
}

TEST_F(LabelTest, ThePublicPlacementIsWhereTheFacePrintsEachLabel) {
  // Anything else that prints a knob's scale (the editor's face plate) uses
  // PlaceKnobLabel; the face must print exactly there, for every rule.
  std::vector<std::string> clones;
  // Even positions are blank and odd ones read "2", "4" up to "32", so blank labels have to keep
  // their place in the count.
  for (int32_t i = 0; i < 32; ++i) clones.push_back(i % 2 ? std::to_string(i + 1) : "");
  struct Case {
    std::vector<std::string> Texts;
    float Nudge, Offset;
  };
  const Case cases[] = {
      {{"Thin", "Thick"}, 0.075f, 0},
      {{"Off", "Deep"}, 0.075f, 0},
      {{"Tight", "Medium", "Loose"}, 0.075f, 0},
      {{"-10", "0db", "+10"}, 0.12f, 0},
      {{"Unison", "Bass", "Alto", "B:U", "U:A", "B:U:A"}, 0.12f, 0},
      {clones, 0, 0.0138249f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Texts.front() + ".." + c.Texts.back());
    Knob->SetAngleOffset(c.Offset);
    Show(c.Texts, c.Nudge);
    TBitmap expected(104, 104);
    TCanvas& canvas = expected.Canvas();
    canvas.Font.Assign(Knob->Font());
    canvas.Brush.Style = TBrushStyle::bsClear;
    // The centre, wedge and text radius have to be those of the knob, with 40 as set in SetUp, or
    // the two pictures drift apart.
    const TLabelGeometry g{52, 52, c.Offset, Knob->Wedge(), 40, c.Nudge};
    int32_t placed = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(c.Texts.size()); ++i) {
      const TLabelPlacement at = PlaceKnobLabel(canvas, c.Texts, i, g);
      // A blank label has no placement, but still counts as a position on the scale.
      EXPECT_EQ(at.Valid, !c.Texts[static_cast<size_t>(i)].empty()) << i;
      EXPECT_EQ(at.Bold, c.Texts[static_cast<size_t>(i)] == "Off") << i;
      if (!at.Valid) continue;
      ++placed;
      canvas.Font.SetStyle(at.Bold ? fsBold : 0);
      canvas.Font.SetColor(kColour);
      canvas.TextOut(at.At.X, at.At.Y, c.Texts[static_cast<size_t>(i)]);
      canvas.Font.SetStyle(0);  // the placement measures in the plain font
    }
    // Two pictures without text would compare equal, so some labels must really have been placed.
    EXPECT_GT(placed, 1);
    EXPECT_EQ(InkOf(Knob->FaceBitmap(), {0, 0, 104, 104}, kColour), InkOf(expected, {0, 0, 104, 104}, kColour));
  }
}

TEST(PlaceKnobLabel, HasNoPlaceWithoutAUsableGeometry) {
  TCanvas c;
  const std::vector<std::string> two{"Lo", "Hi"}, one{"Only"};
  TLabelGeometry g{52, 52, 0, 1 / 7.0f, 40, 0};
  // The same geometry does work for a label that exists, so the refusals below come from what each
  // call changes.
  EXPECT_TRUE(PlaceKnobLabel(c, two, 1, g).Valid);
  EXPECT_FALSE(PlaceKnobLabel(c, two, 2, g).Valid);   // no such label
  EXPECT_FALSE(PlaceKnobLabel(c, two, -1, g).Valid);
  // A label's place is its index over the count less one, which has no value for a single label.
  EXPECT_FALSE(PlaceKnobLabel(c, one, 0, g).Valid);   // one label: 0/0
  g.TextRadius = 0;
  EXPECT_FALSE(PlaceKnobLabel(c, two, 0, g).Valid);   // infinite dx, dy
  // A radius far beyond any picture still gives a clamped position, never
  // an overflowed one.
  g.TextRadius = 2147483647;
  const TLabelPlacement far = PlaceKnobLabel(c, two, 1, g);
  ASSERT_TRUE(far.Valid);
  // Widened to 64 bits first, since abs of the lowest 32-bit value would overflow.
  EXPECT_LE(std::abs(int64_t{far.At.X}), int64_t{1} << 30);
  EXPECT_LE(std::abs(int64_t{far.At.Y}), int64_t{1} << 30);
}

TEST(NumberText, FollowsTheStandardConversion) {
  // Blanks around the number are allowed, and digits may be absent on one side of the point.
  for (const char* yes : {"-10", "+20", "32", "0", "1.5", " 7 ", ".5", "1e3", "2.E-1"})
    EXPECT_TRUE(IsNumberText(yes)) << yes;
  // The whole text must be a number: a unit after it, a second point or an exponent without digits
  // rules it out, and so do "inf" and "nan", which strtod would take.
  for (const char* no : {"Thin", "0db", "0 ms", "", "-", ".", "1e", "1.2.3", "inf", "nan", "1,5"})
    EXPECT_FALSE(IsNumberText(no)) << no;
}

}  // namespace
}  // namespace tw
