/*
 * Checks fonts, text drawing, text decoding and the string list through their public calls. The
 * drawing tests render a string into an off-screen bitmap and then measure the pixels of one
 * colour, so expected positions and sizes can be compared with font metrics and text extents. The
 * font and list tests count OnChange calls instead. The screen resolution is state shared between
 * tests, so the test that changes it sets 96 again before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/font.h"
#include "platform/gui/screen.h"
#include "platform/gui/strings.h"

namespace tw {
namespace {

constexpr TColor kInk = 0x102030;

// Bounding box of the pixels of one colour.
TRect InkBox(const TBitmap& b, TColor c) {
  // The inverted extremes let the first matching pixel set all four sides. Right and Bottom are
  // exclusive: a lone pixel at (3, 5) gives {3, 5, 4, 6}.
  TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  bool any = false;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (b.Pixel(x, y) == c) {
        any = true;
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  // With no match the extremes are still inverted, so an empty rectangle is returned in their
  // place.
  return any ? r : TRect{};
}

std::unique_ptr<TBitmap> Render(const std::string& name, int32_t height, bool bold, const std::string& text) {
  auto b = std::make_unique<TBitmap>(200, 80);
  TCanvas& c = b->Canvas();
  c.Font.SetName(name);
  c.Font.SetHeight(height);
  c.Font.SetBold(bold);
  c.Font.SetColor(kInk);
  // A clear brush leaves the cell background unpainted, so kInk comes from the glyphs alone.
  c.Brush.Style = TBrushStyle::bsClear;
  c.TextOut(10, 10, text);
  return b;
}

TEST(Fonts, NamesMapToTheBuiltInFaces) {
  EXPECT_EQ(FontFamilyFor("Arial"), "Liberation Sans");
  EXPECT_EQ(FontFamilyFor("MS Sans Serif"), "DejaVu Sans");
  EXPECT_EQ(FontFamilyFor("Some Font Nobody Has"), "DejaVu Sans");
  // Different faces really draw differently.
  EXPECT_NE(Render("Arial", -11, false, "Wag")->Pixels(), Render("MS Sans Serif", -11, false, "Wag")->Pixels());
}

TEST(Fonts, NegativeHeightIsTheCharacterHeightInPixels) {
  struct Face {
    const char* Name;
    double CapHeight;  // of the em
  };
  for (const Face& face : {Face{"Arial", 0.688}, Face{"MS Sans Serif", 0.729}}) {
    for (int32_t height : {-11, -44}) {
      const TRect box = InkBox(*Render(face.Name, height, false, "H"), kInk);
      // Arial at -44 should give a capital of 44 * 0.688 = 30.3 pixels; the tolerance absorbs
      // rounding to whole rows.
      EXPECT_NEAR(box.Height(), -height * face.CapHeight, 1.0) << face.Name << " " << height;
      // The capital stands on the baseline, the ascent below the cell top.
      TCanvas measure;
      measure.Font.SetName(face.Name);
      measure.Font.SetHeight(height);
      // 10 is the y passed to TextOut in Render. The exclusive Bottom equals the baseline row.
      EXPECT_EQ(box.Bottom, 10 + FontMetrics(measure.Font).Ascent) << face.Name;
      EXPECT_GT(measure.TextHeight("H"), -height) << face.Name;
      // A positive height is the whole cell instead.
      measure.Font.SetHeight(-height);
      EXPECT_NEAR(measure.TextHeight("H"), -height, 1) << face.Name;
    }
  }
}

TEST(Fonts, TextWidthIsTheSumOfTheAdvancesAndBoldIsWider) {
  TCanvas c;
  c.Font.SetName("Arial");
  // Holds only while nothing, such as kerning, adjusts the spacing across the split between "h"
  // and "i".
  EXPECT_EQ(c.TextWidth("Thin"), c.TextWidth("Th") + c.TextWidth("in"));
  EXPECT_EQ(c.TextWidth(""), 0);
  const int32_t plain = c.TextWidth("Off");
  c.Font.SetBold(true);
  EXPECT_GT(c.TextWidth("Off"), plain);
  EXPECT_EQ(c.TextExtent("Off").X, c.TextWidth("Off"));
}

TEST(Fonts, PlainQualityDrawsOnlyTheFontColourAndASolidBrushFillsTheCell) {
  TBitmap b(100, 30);
  TCanvas& c = b.Canvas();
  c.Font.SetColor(kInk);
  c.Brush.Style = TBrushStyle::bsClear;
  c.TextOut(2, 2, "Deep");
  // Smoothed glyph edges would add blended colours and fail here.
  for (TColor p : b.Pixels()) EXPECT_TRUE(p == kInk || p == clWhite);

  TBitmap o(100, 30);
  TCanvas& oc = o.Canvas();
  oc.Font.SetColor(kInk);
  oc.Brush.Color = 0x00FF00;
  oc.TextOut(2, 2, "Deep");
  // Glyph pixels may cover the edge of the fill, so only both colours together give the cell.
  EXPECT_EQ(InkBox(o, 0x00FF00).Union(InkBox(o, kInk)),
            (TRect{2, 2, 2 + oc.TextWidth("Deep"), 2 + oc.TextHeight("Deep")}));
}

TEST(Fonts, SizeFollowsTheScreenResolution) {
  Screen().SetPixelsPerInch(120);
  TFont f;
  f.SetSize(8);
  // 8 points at 120 pixels per inch is 8 * 120 / 72 = 13.3, rounded to 13; at 96 it is 10.7,
  // rounded to 11.
  EXPECT_EQ(f.Height(), -13);
  Screen().SetPixelsPerInch(96);
  TFont g;
  g.SetSize(8);
  EXPECT_EQ(g.Height(), -11);
  EXPECT_EQ(g.Size(), 8);
}

TEST(Fonts, EveryChangeNotifiesOnce) {
  TFont f;
  int changes = 0;
  f.OnChange = [&](TObject*) { ++changes; };
  f.SetName("Arial");
  f.SetHeight(-12);
  f.SetBold(true);
  f.SetColor(0x0000FF);
  f.SetName("Arial");  // unchanged
  EXPECT_EQ(changes, 4);
  TFont other;
  f.Assign(other);
  // Assign may alter several attributes but reports a single change.
  EXPECT_EQ(changes, 5);
  EXPECT_TRUE(f.SameAs(other));
}

TEST(Text, Utf8DecodesAndStrayBytesStandForThemselves) {
  EXPECT_EQ(DecodeText("A\xC3\xA9"), (std::vector<uint32_t>{'A', 0xE9}));
  // 0xE9 would open a three-byte sequence, but "x" cannot continue it.
  EXPECT_EQ(DecodeText("\xE9x"), (std::vector<uint32_t>{0xE9, 'x'}));
  // The sequence is cut short, so both bytes come out separately.
  EXPECT_EQ(DecodeText("\xE2\x82"), (std::vector<uint32_t>{0xE2, 0x82}));
}

TEST(StringList, ReportsEveryRealEdit) {
  TStringList list{"a", "b"};
  int changes = 0;
  list.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    ++changes;
  };
  list.Add("c");
  list.Put(0, "z");
  list.Delete(1);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"z", "c"}));
  list.Clear();
  list.Clear();  // already empty: nothing happens
  EXPECT_EQ(changes, 4);
  list.BeginUpdate();
  list.Add("x");
  list.Add("y");
  EXPECT_EQ(changes, 4);
  // The two additions made since BeginUpdate are reported as one change.
  list.EndUpdate();
  EXPECT_EQ(changes, 5);
  list.SetText("one\r\ntwo\nthree");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list[2], "three");
  // An index past the end reads as an empty string.
  EXPECT_EQ(list[7], "");
}

}  // namespace
}  // namespace tw
