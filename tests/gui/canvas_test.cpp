#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"

namespace tw {
namespace {

constexpr TColor kInk = 0x123456;
constexpr TColor kFill = 0x0000FF;

// The pixels of a bitmap that hold a colour, as "x,y" pairs.
std::vector<TPoint> PixelsOf(const TBitmap& b, TColor c) {
  std::vector<TPoint> out;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (b.Pixel(x, y) == c) out.push_back({x, y});
  return out;
}

TEST(Canvas, LinesLeaveOutTheirEndPoint) {
  struct Case {
    TPoint From, To;
    std::vector<TPoint> Expected;
  };
  const Case cases[] = {
      {{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {{2, 4}, {2, 1}, {{2, 2}, {2, 3}, {2, 4}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      {{3, 3}, {3, 3}, {}},
  };
  for (const Case& c : cases) {
    TBitmap b(8, 8);
    TCanvas& cv = b.Canvas();
    cv.Pen.Color = kInk;
    cv.MoveTo(c.From.X, c.From.Y);
    cv.LineTo(c.To.X, c.To.Y);
    std::vector<TPoint> got = PixelsOf(b, kInk);
    std::sort(got.begin(), got.end(), [](TPoint p, TPoint q) { return p.Y != q.Y ? p.Y < q.Y : p.X < q.X; });
    std::vector<TPoint> want = c.Expected;
    std::sort(want.begin(), want.end(), [](TPoint p, TPoint q) { return p.Y != q.Y ? p.Y < q.Y : p.X < q.X; });
    EXPECT_EQ(got, want) << "line " << c.From.X << "," << c.From.Y << " to " << c.To.X << "," << c.To.Y;
    EXPECT_EQ(cv.PenPos(), c.To);
  }
}

TEST(Canvas, RectangleOutlinesWithPenAndFillsWithBrushInsideItsBox) {
  TBitmap b(8, 8);
  TCanvas& cv = b.Canvas();
  cv.Pen.Color = kInk;
  cv.Brush.Color = kFill;
  cv.Rectangle(1, 1, 5, 4);  // columns 1..4, rows 1..3
  EXPECT_EQ(b.Pixel(1, 1), kInk);
  EXPECT_EQ(b.Pixel(4, 3), kInk);
  EXPECT_EQ(b.Pixel(2, 2), kFill);
  EXPECT_EQ(b.Pixel(3, 2), kFill);
  EXPECT_EQ(b.Pixel(5, 2), clWhite);
  EXPECT_EQ(b.Pixel(2, 4), clWhite);

  cv.Brush.Style = TBrushStyle::bsClear;
  cv.Pen.Color = 0x00AA00;
  cv.Rectangle(1, 1, 5, 4);
  EXPECT_EQ(b.Pixel(2, 2), kFill) << "a clear brush leaves the inside alone";
  EXPECT_EQ(b.Pixel(1, 1), 0x00AA00u);
}

TEST(Canvas, RoundRectCutsItsCornersWithTheCornerEllipse) {
  TBitmap b(30, 20);
  TCanvas& cv = b.Canvas();
  cv.Pen.Color = kInk;
  cv.Brush.Color = kFill;
  cv.RoundRect(0, 0, 30, 20, 10, 10);
  EXPECT_EQ(b.Pixel(0, 0), clWhite);
  EXPECT_EQ(b.Pixel(29, 19), clWhite);
  EXPECT_EQ(b.Pixel(1, 1), clWhite);
  EXPECT_EQ(b.Pixel(15, 0), kInk);
  EXPECT_EQ(b.Pixel(0, 10), kInk);
  EXPECT_EQ(b.Pixel(29, 10), kInk);
  EXPECT_EQ(b.Pixel(15, 19), kInk);
  EXPECT_EQ(b.Pixel(15, 10), kFill);
  EXPECT_EQ(b.Pixel(3, 3), kFill);
  // The outline is closed: every filled pixel's four neighbours are filled
  // or outline, never the white outside.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x)
      if (b.Pixel(x, y) == kFill) {
        EXPECT_NE(b.Pixel(x - 1, y), clWhite);
        EXPECT_NE(b.Pixel(x + 1, y), clWhite);
        EXPECT_NE(b.Pixel(x, y - 1), clWhite);
        EXPECT_NE(b.Pixel(x, y + 1), clWhite);
      }
}

TEST(Canvas, ArcRunsCounterclockwiseFromStartToEnd) {
  // From the right end to the left end counterclockwise is the upper half;
  // the other way round the lower half.
  for (bool upper : {true, false}) {
    TBitmap b(21, 21);
    TCanvas& cv = b.Canvas();
    cv.Pen.Color = kInk;
    if (upper) cv.Arc(0, 0, 21, 21, 20, 10, 0, 10);
    else cv.Arc(0, 0, 21, 21, 0, 10, 20, 10);
    EXPECT_EQ(b.Pixel(10, 0) == kInk, upper);
    EXPECT_EQ(b.Pixel(10, 20) == kInk, !upper);
    EXPECT_EQ(b.Pixel(3, 3) == kInk, upper);     // upper-left part of the circle
    EXPECT_EQ(b.Pixel(17, 17) == kInk, !upper);  // lower-right part
    EXPECT_EQ(b.Pixel(20, 10), kInk);
    EXPECT_EQ(b.Pixel(0, 10), kInk);
    EXPECT_EQ(b.Pixel(10, 10), clWhite);
  }
}

TEST(Canvas, CopiesHonourTheSourceTransparency) {
  TBitmap src(3, 1);
  src.SetPixel(0, 0, kInk);
  src.SetPixel(1, 0, clWhite);
  src.SetPixel(2, 0, 0x00FF00);

  TBitmap plain(3, 1, kFill);
  plain.Canvas().Draw(0, 0, src);
  EXPECT_EQ(plain.Pixel(1, 0), clWhite);

  src.SetTransparent(true);  // automatic: the bottom-left pixel's colour
  EXPECT_EQ(src.TransparentColor(), kInk);
  src.SetTransparentColor(clWhite);
  TBitmap keyed(3, 1, kFill);
  keyed.Canvas().Draw(0, 0, src);
  EXPECT_EQ(keyed.Pixel(0, 0), kInk);
  EXPECT_EQ(keyed.Pixel(1, 0), kFill);
  EXPECT_EQ(keyed.Pixel(2, 0), 0x00FF00u);
}

TEST(Canvas, StretchDrawPicksTheNearestSourcePixel) {
  TBitmap src(2, 2);
  src.SetPixel(0, 0, 1);
  src.SetPixel(1, 0, 2);
  src.SetPixel(0, 1, 3);
  src.SetPixel(1, 1, 4);
  TBitmap dst(6, 4, kFill);
  dst.Canvas().StretchDraw({1, 0, 5, 4}, src);
  const TColor expected[4][6] = {{kFill, 1, 1, 2, 2, kFill},
                                 {kFill, 1, 1, 2, 2, kFill},
                                 {kFill, 3, 3, 4, 4, kFill},
                                 {kFill, 3, 3, 4, 4, kFill}};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(dst.Pixel(x, y), expected[y][x]) << x << "," << y;
}

TEST(Canvas, ExtremeCoordinatesAreClippedWithoutHarm) {
  TBitmap b(10, 10);
  TCanvas& cv = b.Canvas();
  cv.Pen.Color = kInk;
  cv.Brush.Color = kFill;
  cv.MoveTo(INT_MIN, 5);
  cv.LineTo(INT_MAX, 5);
  cv.MoveTo(INT_MIN, INT_MIN);
  cv.LineTo(INT_MAX, INT_MAX - 7);
  cv.Rectangle(INT_MIN, INT_MIN, INT_MAX, 2);
  cv.RoundRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
  cv.Arc(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 1, 1);
  cv.SetPixel(INT_MAX, INT_MIN, kInk);
  cv.Draw(INT_MAX, INT_MAX, b);
  cv.TextOut(INT_MAX - 1, INT_MIN, "Wide text");
  cv.TextRect({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0, "clipped");
  cv.StretchDraw({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, b);
  cv.CopyRect({INT_MIN, 0, INT_MAX, 1}, b, {INT_MIN, 0, INT_MAX, 1});
  // The long horizontal line crosses the whole picture at row 5.
  for (int32_t x = 0; x < 10; ++x) EXPECT_NE(b.Pixel(x, 5), clWhite) << x;
  EXPECT_EQ(b.Pixel(-1, 5), clNone);
}

TEST(Canvas, ClipRectangleLimitsDrawingOnASubSurface) {
  TBitmap b(10, 10);
  TCanvas cv;
  cv.Bind(&b, {4, 4}, {4, 4, 7, 7});  // a 3 x 3 surface at (4, 4)
  cv.Brush.Color = kFill;
  cv.FillRect({-10, -10, 100, 100});
  EXPECT_EQ(PixelsOf(b, kFill).size(), 9u);
  EXPECT_EQ(b.Pixel(4, 4), kFill);
  EXPECT_EQ(b.Pixel(7, 7), clWhite);
  EXPECT_EQ(cv.Pixel(0, 0), kFill);
  EXPECT_EQ(cv.Pixel(3, 3), clNone);
}

// ---- drawing at a scale ---------------------------------------------------------

// A bitmap of `scale` fine pixels per logical pixel, white.
struct TScaled : TBitmap {
  TScaled(int32_t logicalW, int32_t logicalH, int32_t scale) : TBitmap(logicalW * scale, logicalH * scale) {
    SetScale(scale);
  }
};

// Every fine pixel of `fine` equals the coarse pixel it lies in.
bool IsBlockEnlargement(const TBitmap& fine, const TBitmap& coarse, int32_t scale) {
  for (int32_t y = 0; y < fine.Height(); ++y)
    for (int32_t x = 0; x < fine.Width(); ++x)
      if (fine.Pixel(x, y) != coarse.Pixel(x / scale, y / scale)) return false;
  return true;
}

// Pixels, straight lines, filled boxes and pictures of the coarse grid are
// whole blocks of the fine one, and the clip is in logical pixels.
TEST(ScaledCanvas, PixelsLinesAndCoarsePicturesAreWholeBlocks) {
  TBitmap coarse(20, 12);
  TScaled fine(20, 12, 2);
  TBitmap picture(3, 2, kFill);
  picture.SetPixel(1, 1, kInk);
  for (TBitmap* b : {static_cast<TBitmap*>(&coarse), static_cast<TBitmap*>(&fine)}) {
    TCanvas& c = b->Canvas();
    EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 20, 12}));
    c.SetPixel(1, 1, kInk);
    c.Pen.Color = kInk;
    c.MoveTo(3, 2);
    c.LineTo(12, 2);
    c.MoveTo(4, 3);
    c.LineTo(4, 9);
    c.Brush.Color = kFill;
    c.FillRect({6, 5, 9, 8});
    c.Draw(14, 6, picture);
    EXPECT_EQ(c.Pixel(1, 1), kInk);
  }
  EXPECT_TRUE(IsBlockEnlargement(fine, coarse, 2));
}

// Text is rasterised at the scale: the same glyphs as the font at twice
// its height, at twice the position, not the small glyphs enlarged; its
// measurements stay those of the logical font.
TEST(ScaledCanvas, TextIsDrawnAtTheScaleAndMeasuredLogically) {
  TScaled fine(80, 20, 2);
  TBitmap big(160, 40);
  TBitmap coarse(80, 20);
  TCanvas& f = fine.Canvas();
  TCanvas& b = big.Canvas();
  TCanvas& c = coarse.Canvas();
  for (TCanvas* cv : {&f, &b, &c}) {
    cv->Brush.Style = TBrushStyle::bsClear;
    cv->Font.SetName("Arial");
    cv->Font.SetColor(kInk);
  }
  f.Font.SetHeight(-11);
  c.Font.SetHeight(-11);
  b.Font.SetHeight(-22);
  f.TextOut(3, 4, "Gain  +3.0 dB");
  c.TextOut(3, 4, "Gain  +3.0 dB");
  b.TextOut(6, 8, "Gain  +3.0 dB");
  EXPECT_EQ(fine.Pixels(), big.Pixels());
  EXPECT_FALSE(IsBlockEnlargement(fine, coarse, 2));
  EXPECT_EQ(f.TextWidth("Gain  +3.0 dB"), c.TextWidth("Gain  +3.0 dB"));
  EXPECT_EQ(f.TextHeight("Gain"), c.TextHeight("Gain"));
}

// Outlines are one logical pixel wide on the fine grid: a rectangle is the
// coarse one enlarged, a rounded one is rounded at the fine grid, and an
// arc is a band two fine pixels wide that follows the fine ellipse.
TEST(ScaledCanvas, OutlinesAreOneLogicalPixelWideOnTheFineGrid) {
  TBitmap coarse(20, 20);
  TScaled fine(20, 20, 2);
  for (TBitmap* b : {static_cast<TBitmap*>(&coarse), static_cast<TBitmap*>(&fine)}) {
    TCanvas& c = b->Canvas();
    c.Pen.Color = kInk;
    c.Brush.Color = kFill;
    c.Rectangle(2, 2, 9, 7);
  }
  EXPECT_TRUE(IsBlockEnlargement(fine, coarse, 2));

  TScaled round(20, 20, 2);
  round.Canvas().Pen.Color = kInk;
  round.Canvas().Brush.Color = kFill;
  round.Canvas().RoundRect(2, 2, 14, 10, 8, 8);
  EXPECT_EQ(round.Pixel(4, 4), clWhite) << "the corner is cut";
  EXPECT_EQ(round.Pixel(14, 4), kInk) << "the top edge, two fine pixels deep";
  EXPECT_EQ(round.Pixel(14, 5), kInk);
  EXPECT_EQ(round.Pixel(14, 6), kFill);

  TScaled arc(21, 21, 2);
  TCanvas& a = arc.Canvas();
  a.Pen.Color = kInk;
  a.Arc(0, 0, 21, 21, 21, 10, 0, 10);  // the upper half of a circle
  // The top of the band: fine rows 0 and 1 at the middle column, row 2 clear.
  EXPECT_EQ(arc.Pixel(21, 0), kInk);
  EXPECT_EQ(arc.Pixel(21, 1), kInk);
  EXPECT_EQ(arc.Pixel(21, 2), clWhite);
  EXPECT_EQ(arc.Pixel(21, 41), clWhite) << "the lower half is not drawn";
  EXPECT_EQ(arc.Pixel(0, 19), kInk);
  EXPECT_EQ(arc.Pixel(1, 19), kInk);
}

// A picture of the target's own scale is copied pixel for pixel.
TEST(ScaledCanvas, APictureOfTheSameScaleIsCopiedPixelForPixel) {
  TScaled source(3, 2, 2);
  for (int32_t y = 0; y < source.Height(); ++y)
    for (int32_t x = 0; x < source.Width(); ++x) source.SetPixel(x, y, RGBColour(uint8_t(x * 40), uint8_t(y * 60), 7));
  TScaled target(10, 10, 2);
  target.Canvas().Draw(2, 3, source);
  for (int32_t y = 0; y < source.Height(); ++y)
    for (int32_t x = 0; x < source.Width(); ++x) EXPECT_EQ(target.Pixel(4 + x, 6 + y), source.Pixel(x, y));
  EXPECT_EQ(target.Pixel(3, 6), clWhite);
  EXPECT_EQ(target.Pixel(10, 6), clWhite);
}

TEST(Bitmap, BmpRoundTripKeepsEveryPixel) {
  TBitmap b(5, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) b.SetPixel(x, y, RGBColour(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 80), 7));
  const std::vector<uint8_t> data = b.EncodeBMP();
  TBitmap back;
  ASSERT_TRUE(back.LoadBMP(data.data(), data.size()));
  EXPECT_EQ(back.Width(), 5);
  EXPECT_EQ(back.Height(), 3);
  EXPECT_EQ(back.Pixels(), b.Pixels());
  EXPECT_FALSE(back.LoadBMP(data.data(), 20));
}

TEST(Bitmap, ResizingKeepsTheOverlapAndWhitensNewArea) {
  TBitmap b(2, 2, kInk);
  b.SetSize(3, 1);
  EXPECT_EQ(b.Pixel(0, 0), kInk);
  EXPECT_EQ(b.Pixel(1, 0), kInk);
  EXPECT_EQ(b.Pixel(2, 0), clWhite);
  EXPECT_EQ(b.Pixel(0, 1), clNone);
  b.SetSize(1 << 20, 1 << 20);  // far too large: refused, not allocated
  EXPECT_TRUE(b.Empty());
  b.Canvas().FillRect({0, 0, 10, 10});
}

}  // namespace
}  // namespace tw
