/*
 * Draws lines, shapes, pictures and text onto a bitmap, with callers using logical pixels and the
 * bitmap holding scale_ times as many in each direction. Bind must come first: it sets the target,
 * scale, origin and clip that the other methods share. Each operation cuts its work down to the
 * clip where it can, converts to the fine grid and ends in PlotFine, the one place that writes to
 * the bitmap and the last check against the clip. The canvas does not own the bitmap, and it must
 * be bound again after the bitmap's size or scale changes.
 */
#include "platform/gui/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/gui/bitmap.h"
#include "platform/numeric.h"

namespace tw {
namespace {

// Lines longer than this are clipped arithmetically before they are stepped,
// so absurd coordinates cost nothing.
constexpr int64_t kLongLine = 1 << 16;
// Arcs of ellipses larger than this draw nothing.
constexpr double kLargestArcRadius = 1 << 15;

// Copies between rectangles with a coordinate beyond this draw nothing, so
// that the scaling arithmetic stays within 64 bits.
bool Reasonable(const TRect& r) noexcept {
  constexpr int32_t kLimit = int32_t{1} << 30;
  auto ok = [](int32_t v) { return v >= -kLimit && v <= kLimit; };
  return ok(r.Left) && ok(r.Top) && ok(r.Right) && ok(r.Bottom);
}

// Whether pixel (px, py) lies in the rounded box [l, r) x [t, b) whose corners
// are quarters of an ellipse of ew x eh pixels (inscribed in pixel centres).
struct RoundBox {
  int64_t L, T, R, B;
  // Corner radii measured between pixel centres, then the centre lines of the left, right, top and
  // bottom corners. A box 5 wide with ew = 5 has Rx = 2 and both vertical centre lines at column
  // 2.
  double Rx, Ry;
  double Cxl, Cxr, Cyt, Cyb;

  RoundBox(int64_t l, int64_t t, int64_t r, int64_t b, int64_t ew, int64_t eh)
      : L(l), T(t), R(r), B(b) {
    if (ew > R - L) ew = R - L;
    if (eh > B - T) eh = B - T;
    Rx = ew > 1 ? (ew - 1) / 2.0 : 0.0;
    Ry = eh > 1 ? (eh - 1) / 2.0 : 0.0;
    Cxl = L + Rx;
    Cxr = R - 1 - Rx;
    Cyt = T + Ry;
    Cyb = B - 1 - Ry;
  }

  // Only pixels beyond a centre line in both directions are tested against the ellipse. In a 5x5
  // box with full corners, (1, 1) gives 0.25 + 0.25 and is inside, while (0, 1) gives 1 + 0.25 and
  // is outside. The small tolerance keeps rounding from losing pixels that lie exactly on the
  // curve.
  bool Inside(int64_t px, int64_t py) const noexcept {
    if (px < L || px >= R || py < T || py >= B) return false;
    if (Rx <= 0 || Ry <= 0) return true;
    const double x = static_cast<double>(px), y = static_cast<double>(py);
    double dx = 0, dy = 0;
    if (x < Cxl) dx = x - Cxl;
    else if (x > Cxr) dx = x - Cxr;
    else return true;
    if (y < Cyt) dy = y - Cyt;
    else if (y > Cyb) dy = y - Cyb;
    else return true;
    const double q = (dx / Rx) * (dx / Rx) + (dy / Ry) * (dy / Ry);
    return q <= 1.0 + 1e-9;
  }

  // Within w pixels of the outside: the outline of a pen w pixels wide.
  bool Edge(int64_t px, int64_t py, int64_t w) const noexcept {
    // Looks w pixels away in four directions. For a square-cornered box starting at 0 with w = 2,
    // column 1 reaches -1 and is outline, while column 2 reaches 0 and is interior.
    return !Inside(px - w, py) || !Inside(px + w, py) || !Inside(px, py - w) || !Inside(px, py + w);
  }
};

// Rounds towards minus infinity for positive b, where plain division would round towards zero: -3
// / 2 gives -2.
int64_t FloorDiv(int64_t a, int64_t b) noexcept { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int32_t ClampToInt(int64_t v) noexcept {
  constexpr int64_t kLimit = int64_t{1} << 30;
  return static_cast<int32_t>(v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v));
}

}  // namespace

// The origin and clip arrive in logical pixels and are multiplied in 64 bits. clip_ is stored in
// the bitmap's own coordinates, not relative to the origin, and never reaches past the bitmap.
// Pen, brush, font and pen position survive a new binding.
void TCanvas::Bind(TBitmap* target, TPoint origin, TRect clip) noexcept {
  target_ = target;
  scale_ = target ? target->Scale() : 1;
  const int64_t s = scale_;
  origin_ = {ClampToInt(origin.X * s), ClampToInt(origin.Y * s)};
  const TRect fine{ClampToInt(clip.Left * s), ClampToInt(clip.Top * s), ClampToInt(clip.Right * s),
                   ClampToInt(clip.Bottom * s)};
  clip_ = target ? fine.Intersect({0, 0, target->Width(), target->Height()}) : TRect{};
}

TRect TCanvas::ClipRect() const noexcept {
  if (scale_ == 1) return clip_.Offset(-origin_.X, -origin_.Y);
  const TRect f = FineClip();
  // Must come before the outward rounding, which could give an empty clip some width: 3..3 at
  // scale 2 would become 1..2. A clip of 1..5 rightly becomes 0..3, so partly visible logical
  // pixels are still drawn.
  if (f.Empty()) return {};
  return {static_cast<int32_t>(FloorDiv(f.Left, scale_)), static_cast<int32_t>(FloorDiv(f.Top, scale_)),
          static_cast<int32_t>(FloorDiv(f.Right + scale_ - 1, scale_)),
          static_cast<int32_t>(FloorDiv(f.Bottom + scale_ - 1, scale_))};
}

TRect TCanvas::Fine(const TRect& r) const noexcept {
  const int64_t s = scale_;
  return {ClampToInt(r.Left * s), ClampToInt(r.Top * s), ClampToInt(r.Right * s), ClampToInt(r.Bottom * s)};
}

void TCanvas::PlotFine(int64_t x, int64_t y, TColor c) noexcept {
  if (!target_) return;
  // Added in 64 bits so that a far coordinate cannot wrap round into the clip.
  const int64_t tx = x + origin_.X;
  const int64_t ty = y + origin_.Y;
  if (tx < clip_.Left || tx >= clip_.Right || ty < clip_.Top || ty >= clip_.Bottom) return;
  target_->SetPixel(static_cast<int32_t>(tx), static_cast<int32_t>(ty), c);
}

// Fills one logical pixel: at scale 2, (3, 1) covers fine columns 6 and 7 and rows 2 and 3.
void TCanvas::Plot(int32_t x, int32_t y, TColor c) noexcept {
  const int64_t s = scale_;
  for (int64_t j = 0; j < s; ++j)
    for (int64_t i = 0; i < s; ++i) PlotFine(x * s + i, y * s + j, c);
}

void TCanvas::BlendFine(int64_t x, int64_t y, TColor c, uint8_t coverage) noexcept {
  if (coverage == 0 || !target_) return;
  if (coverage == 255) return PlotFine(x, y, c);
  const int64_t tx = x + origin_.X;
  const int64_t ty = y + origin_.Y;
  if (tx < clip_.Left || tx >= clip_.Right || ty < clip_.Top || ty >= clip_.Bottom) return;
  const TColor under = target_->Pixel(static_cast<int32_t>(tx), static_cast<int32_t>(ty));
  // Weighted mean rounded to nearest: black at coverage 64 over 200 gives (200 * 191 + 127) / 255
  // = 150.
  auto mix = [coverage](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>((a * (255 - coverage) + b * coverage + 127) / 255);
  };
  PlotFine(x, y,
           RGBColour(mix(RedOf(under), RedOf(c)), mix(GreenOf(under), GreenOf(c)), mix(BlueOf(under), BlueOf(c))));
}

TColor TCanvas::Pixel(int32_t x, int32_t y) const noexcept {
  if (!target_) return clNone;
  // Reads the top-left fine pixel of the logical pixel's block.
  const int64_t tx = static_cast<int64_t>(x) * scale_ + origin_.X;
  const int64_t ty = static_cast<int64_t>(y) * scale_ + origin_.Y;
  if (tx < clip_.Left || tx >= clip_.Right || ty < clip_.Top || ty >= clip_.Bottom) return clNone;
  return target_->Pixel(static_cast<int32_t>(tx), static_cast<int32_t>(ty));
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor c) noexcept { Plot(x, y, c); }

void TCanvas::LineTo(int32_t x1, int32_t y1) noexcept {
  const TPoint from = penPos_;
  // The pen moves even when nothing is drawn, so that a chain of lines stays connected.
  penPos_ = {x1, y1};
  if (Pen.Style == TPenStyle::psClear || !target_) return;
  int64_t x0 = from.X, y0 = from.Y;
  int64_t ex = x1, ey = y1;
  const int64_t adx = std::llabs(ex - x0), ady = std::llabs(ey - y0);
  if (adx == 0 && ady == 0) return;
  int64_t steps = adx > ady ? adx : ady;
  int64_t first = 0;
  if (steps > kLongLine) {
    // Only the part that can touch the clip needs stepping: find the step
    // range whose points lie within the clip (with a pixel of margin).
    const TRect c = ClipRect();
    double lo = 0, hi = static_cast<double>(steps);
    // Narrows lo..hi to the steps where p0 + dp * k lies within minV..maxV; called once per axis.
    // For x from -100000 to 100000 and a clip of 0..100, it leaves steps 99998 to 100101 out of
    // 200000. A constant coordinate outside the limits sets hi to -1, which empties the range.
    auto limit = [&](double p0, double dp, double minV, double maxV) {
      if (dp == 0) {
        if (p0 < minV || p0 > maxV) hi = -1;
        return;
      }
      double a = (minV - p0) / dp, b = (maxV - p0) / dp;
      if (a > b) std::swap(a, b);
      if (a > lo) lo = a;
      if (b < hi) hi = b;
    };
    limit(static_cast<double>(x0), static_cast<double>(ex - x0) / steps, c.Left - 2.0, c.Right + 1.0);
    limit(static_cast<double>(y0), static_cast<double>(ey - y0) / steps, c.Top - 2.0, c.Bottom + 1.0);
    if (hi < lo) return;
    first = static_cast<int64_t>(std::floor(lo));
    // One is added because the loop excludes its end; the cap at the old count keeps the end point
    // undrawn.
    steps = static_cast<int64_t>(std::ceil(hi)) + 1 < steps ? static_cast<int64_t>(std::ceil(hi)) + 1 : steps;
  }
  // Bresenham, evaluated per step so that a clipped start needs no walk.
  const int64_t sx = ex > x0 ? 1 : -1, sy = ey > y0 ? 1 : -1;
  const int64_t major = adx > ady ? adx : ady;
  const bool exact = major <= kLongLine;  // small enough for exact integer steps
  auto minorStep = [&](int64_t k, int64_t minor) -> int64_t {
    // Rounds k * minor / major to nearest. From (0, 0) to (5, 2) the rows are 0, 0, 1, 1, 2 for
    // columns 0 to 4. Longer lines use doubles because the product could overflow 64 bits.
    if (exact) return (2 * k * minor + major) / (2 * major);
    return static_cast<int64_t>(std::floor(static_cast<double>(k) * static_cast<double>(minor) / static_cast<double>(major) + 0.5));
  };
  for (int64_t k = first; k < steps; ++k) {
    int64_t px, py;
    if (adx >= ady) {
      px = x0 + sx * k;
      py = y0 + sy * minorStep(k, ady);
    } else {
      py = y0 + sy * k;
      px = x0 + sx * minorStep(k, adx);
    }
    if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) continue;
    Plot(static_cast<int32_t>(px), static_cast<int32_t>(py), Pen.Color);
  }
}

void TCanvas::FillRect(const TRect& r) noexcept {
  if (!target_ || Brush.Style == TBrushStyle::bsClear) return;
  const TRect c = r.Offset(0, 0).Intersect(ClipRect());
  for (int32_t y = c.Top; y < c.Bottom; ++y)
    for (int32_t x = c.Left; x < c.Right; ++x) Plot(x, y, Brush.Color);
}

void TCanvas::FrameRect(const TRect& r) noexcept {
  if (!target_ || r.Empty()) return;
  const TRect c = r.Intersect(ClipRect());
  // Edges are compared with r rather than the clipped c, so a frame cut by the clip gets no false
  // edge there. The brush style is not consulted.
  for (int32_t y = c.Top; y < c.Bottom; ++y)
    for (int32_t x = c.Left; x < c.Right; ++x)
      if (x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1) Plot(x, y, Brush.Color);
}

void TCanvas::RoundShape(int32_t l, int32_t t, int32_t r, int32_t b, int32_t ew, int32_t eh) noexcept {
  if (!target_) return;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  // On the target's own grid, with an outline one logical pixel wide.
  const int64_t s = scale_;
  // The box is built from the unclipped corners, so clipping does not alter the curve.
  const RoundBox box(l * s, t * s, r * s, b * s, (ew < 0 ? 0 : ew) * s, (eh < 0 ? 0 : eh) * s);
  const TRect c = Fine({l, t, r, b}).Intersect(FineClip());
  const bool pen = Pen.Style != TPenStyle::psClear;
  const bool brush = Brush.Style != TBrushStyle::bsClear;
  for (int32_t y = c.Top; y < c.Bottom; ++y)
    for (int32_t x = c.Left; x < c.Right; ++x) {
      if (!box.Inside(x, y)) continue;
      if (box.Edge(x, y, s)) {
        if (pen) PlotFine(x, y, Pen.Color);
        else if (brush) PlotFine(x, y, Brush.Color);
      } else if (brush) {
        PlotFine(x, y, Brush.Color);
      }
    }
}

void TCanvas::Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) noexcept { RoundShape(l, t, r, b, 0, 0); }

void TCanvas::RoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t ew, int32_t eh) noexcept {
  RoundShape(l, t, r, b, ew, eh);
}

void TCanvas::Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) noexcept {
  // Corners as large as the box meet in the middle and form the ellipse.
  RoundShape(l, t, r, b, r > l ? r - l : l - r, b > t ? b - t : t - b);
}

void TCanvas::Arc(int32_t l, int32_t t, int32_t r, int32_t b, int32_t x3, int32_t y3, int32_t x4,
                  int32_t y4) noexcept {
  if (!target_ || Pen.Style == TPenStyle::psClear) return;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  // On the target's own grid: the ellipse inscribed in the pixel centres of
  // the scaled box, and a pen one logical pixel wide that grows inwards.
  const double s = scale_;
  // The half pixel puts the curve on pixel centres: a box of 0..10 at scale 1 has radius and
  // centre 4.5, so it spans columns 0 to 9. An empty box gives a negative radius and is rejected.
  const double rx = (static_cast<double>(r) - l) * s / 2.0 - 0.5;
  const double ry = (static_cast<double>(b) - t) * s / 2.0 - 0.5;
  if (rx < 0 || ry < 0 || rx > kLargestArcRadius || ry > kLargestArcRadius) return;
  const double cx = (static_cast<double>(l) + r) * s / 2.0 - 0.5;
  const double cy = (static_cast<double>(t) + b) * s / 2.0 - 0.5;
  constexpr double kTwoPi = 6.283185307179586;
  // The parametric angle of the ellipse point on the ray through (px, py),
  // counterclockwise as seen on the screen (y grows downwards).
  auto angleOf = [&](double px, double py) {
    // Takes the centre of the logical pixel on the fine grid; at scale 2, column 3 becomes 6.5,
    // between fine columns 6 and 7. Dividing by the radii turns the ray into the ellipse's own
    // angle.
    const double dx = (px + 0.5) * s - 0.5 - cx, dy = cy - ((py + 0.5) * s - 0.5);
    return std::atan2(ry > 0 ? dy / ry : dy, rx > 0 ? dx / rx : dx);
  };
  const double start = angleOf(x3, y3);
  double span = angleOf(x4, y4) - start;
  // Keeps the sweep counterclockwise: from 90 to 0 degrees is 270, and equal angles give the whole
  // ellipse.
  if (span <= 0) span += kTwoPi;
  for (int32_t ring = 0; ring < scale_; ++ring) {
    const double ex = rx - ring, ey = ry - ring;
    if (ex < 0 || ey < 0) break;
    const double radius = ex > ey ? ex : ey;
    // Samples lie less than half a pixel apart along the curve, so it has no gaps; repeated pixels
    // are skipped below.
    const int64_t n = static_cast<int64_t>(std::ceil(span * (radius + 1) * 2)) + 1;
    int32_t lastX = 0, lastY = 0;
    bool any = false;
    for (int64_t k = 0; k <= n; ++k) {
      const double a = start + span * static_cast<double>(k) / static_cast<double>(n);
      const int32_t px = RoundToInt(cx + ex * std::cos(a));
      const int32_t py = RoundToInt(cy - ey * std::sin(a));
      if (any && px == lastX && py == lastY) continue;
      PlotFine(px, py, Pen.Color);
      lastX = px;
      lastY = py;
      any = true;
    }
  }
}

void TCanvas::Draw(int32_t x, int32_t y, const TBitmap& source) noexcept {
  if (!target_ || source.Empty()) return;
  const bool transparent = source.Transparent();
  const TColor key = source.TransparentColor();
  // A source of another scale is resampled onto the target's grid.
  const int64_t s = scale_, ss = source.Scale();
  const int64_t fx = x * s, fy = y * s;
  const TRect c = FineClip();
  // Clipping first bounds the loops, and starting no earlier than fx keeps the source index from
  // going negative.
  const int64_t x0 = std::max<int64_t>(fx, c.Left), x1 = std::min<int64_t>(fx + source.Width() * s / ss, c.Right);
  const int64_t y0 = std::max<int64_t>(fy, c.Top), y1 = std::min<int64_t>(fy + source.Height() * s / ss, c.Bottom);
  for (int64_t py = y0; py < y1; ++py)
    for (int64_t px = x0; px < x1; ++px) {
      // A source of scale 1 on a target of scale 2 has each pixel read for two columns and two
      // rows.
      const TColor p = source.Pixel(static_cast<int32_t>((px - fx) * ss / s), static_cast<int32_t>((py - fy) * ss / s));
      if (transparent && p == key) continue;
      PlotFine(px, py, p);
    }
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& source) noexcept {
  if (!target_ || source.Empty() || dest.Empty() || !Reasonable(dest)) return;
  const bool transparent = source.Transparent();
  const TColor key = source.TransparentColor();
  const TRect fd = Fine(dest);
  const TRect c = fd.Intersect(FineClip());
  const int64_t dw = int64_t{fd.Right} - fd.Left, dh = int64_t{fd.Bottom} - fd.Top;
  for (int32_t py = c.Top; py < c.Bottom; ++py) {
    // Measured from the unclipped rectangle, so clipping does not shift the picture. For 4 source
    // rows over 8 target rows, offset 7 reads row 7 * 4 / 8 = 3.
    const auto sy = static_cast<int32_t>((static_cast<int64_t>(py) - fd.Top) * source.Height() / dh);
    for (int32_t px = c.Left; px < c.Right; ++px) {
      const auto sx = static_cast<int32_t>((static_cast<int64_t>(px) - fd.Left) * source.Width() / dw);
      const TColor p = source.Pixel(sx, sy);
      if (transparent && p == key) continue;
      PlotFine(px, py, p);
    }
  }
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& src) noexcept {
  if (!target_ || source.Empty() || dest.Empty() || src.Empty() || !Reasonable(dest) || !Reasonable(src)) return;
  const TRect fd = Fine(dest);
  const TRect c = fd.Intersect(FineClip());
  const int64_t dw = int64_t{fd.Right} - fd.Left, dh = int64_t{fd.Bottom} - fd.Top;
  const int64_t sw = int64_t{src.Right} - src.Left, sh = int64_t{src.Bottom} - src.Top;
  for (int32_t py = c.Top; py < c.Bottom; ++py) {
    const int64_t sy = src.Top + (static_cast<int64_t>(py) - fd.Top) * sh / dh;
    for (int32_t px = c.Left; px < c.Right; ++px) {
      // src is in the source's own pixels, whatever its scale. With src columns 10..14 over 8
      // target columns, offset 3 reads column 11.
      const int64_t sx = src.Left + (static_cast<int64_t>(px) - fd.Left) * sw / dw;
      // Target pixels that map outside the source are left as they were.
      if (sx < 0 || sy < 0 || sx >= source.Width() || sy >= source.Height()) continue;
      PlotFine(px, py, source.Pixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy)));
    }
  }
}

int32_t TCanvas::TextWidth(const std::string& text) const {
  int64_t w = 0;
  // Uses Font unscaled, so the result is in logical pixels.
  for (uint32_t cp : DecodeText(text)) w += FontGlyph(Font, cp).Advance;
  return static_cast<int32_t>(w);
}

int32_t TCanvas::TextHeight(const std::string&) const { return FontMetrics(Font).Height(); }

TPoint TCanvas::TextExtent(const std::string& text) const { return {TextWidth(text), TextHeight(text)}; }

void TCanvas::DrawText(const TRect& clip, int32_t x, int32_t y, const std::string& text) noexcept {
  if (!target_) return;
  const TRect savedClip = clip_;
  // PlotFine checks clip_, so narrowing it here clips the glyphs and background alike.
  // Intersecting with the old clip_ again is needed because ClipRect rounds outwards.
  clip_ = clip_.Intersect(Fine(clip.Intersect(ClipRect())).Offset(origin_.X, origin_.Y));
  // The glyphs are rasterised at the target's scale, not enlarged.
  TFont fine;
  const TFont* font = &Font;
  if (scale_ > 1) {
    fine.Assign(Font);
    // A height of 0 is taken as -11, since 0 times the scale would stay 0; at scale 2 it becomes
    // -22.
    fine.SetHeight((Font.Height() == 0 ? -11 : Font.Height()) * scale_);
    font = &fine;
  }
  const TTextMetrics m = FontMetrics(*font);
  const std::vector<uint32_t> cps = DecodeText(text);
  const int64_t fx = static_cast<int64_t>(x) * scale_, fy = static_cast<int64_t>(y) * scale_;
  if (Brush.Style != TBrushStyle::bsClear) {
    int64_t w = 0;
    // Summed from the glyphs actually drawn, because advances at the larger size need not equal
    // TextWidth times the scale.
    for (uint32_t cp : cps) w += FontGlyph(*font, cp).Advance;
    const TRect box = TRect{0, 0, ClampToInt(w), m.Height()}.Offset(ClampToInt(fx), ClampToInt(fy));
    const TRect c = box.Intersect(FineClip());
    for (int32_t py = c.Top; py < c.Bottom; ++py)
      for (int32_t px = c.Left; px < c.Right; ++px) PlotFine(px, py, Brush.Color);
  }
  const bool smooth = font->Quality() == TFontQuality::fqAntialiased;
  const TColor colour = font->Color();
  // y is the top of the text cell, while glyph rows are placed relative to the baseline.
  const int64_t baseline = fy + m.Ascent;
  int64_t pen = fx;
  for (uint32_t cp : cps) {
    const TGlyph& g = FontGlyph(*font, cp);
    for (int32_t j = 0; j < g.Height; ++j)
      for (int32_t i = 0; i < g.Width; ++i) {
        const uint8_t cov = g.Coverage[static_cast<size_t>(j) * g.Width + i];
        const int64_t px = pen + g.X0 + i, py = baseline + g.Y0 + j;
        if (smooth) BlendFine(px, py, colour, cov);
        else if (cov >= 128) PlotFine(px, py, colour);
      }
    pen += g.Advance;
  }
  // A return added above this line must restore the clip too, or later drawing stays confined to
  // the text's rectangle.
  clip_ = savedClip;
}

void TCanvas::TextOut(int32_t x, int32_t y, const std::string& text) noexcept {
  DrawText(ClipRect(), x, y, text);
}

void TCanvas::TextRect(const TRect& r, int32_t x, int32_t y, const std::string& text) noexcept {
  DrawText(r, x, y, text);
}

}  // namespace tw
