/*
 * Colour arithmetic, shape distances and text drawing for the generated pictures. Shades are mixed
 * as doubles and rounded to bytes when they become a TColor. The signed distances go through
 * Coverage to become blending weights, which gives shapes their smooth edges. Spaced text is
 * measured and drawn with the same glyph advances, so widths used for placing it match.
 */
#include "paint.h"

#include <cmath>

#include "platform/gui/canvas.h"
#include "platform/numeric.h"

namespace tw::art {

TRGB FromColour(TColor c) noexcept { return {double(RedOf(c)), double(GreenOf(c)), double(BlueOf(c))}; }

TColor ToColour(TRGB c) noexcept {
  auto ch = [](double v) { return static_cast<uint8_t>(RoundClamped(v, 0, 255)); };
  return RGBColour(ch(c.R), ch(c.G), ch(c.B));
}

TColor ToOpaqueColour(TRGB c) noexcept {
  // Compared after rounding, since 254.6 in all three channels also becomes pure white.
  const TColor out = ToColour(c);
  return out == clWhite ? 0xFEFEFE : out;
}

double Clamp01(double x) noexcept { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// e0 and e1 must differ, as their difference is the divisor. Halfway between them t is 0.5 and the
// result 0.5.
double SmoothStep(double e0, double e1, double x) noexcept {
  const double t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

double CircleDistance(double x, double y, double cx, double cy, double radius) noexcept {
  return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - radius;
}

double RoundRectDistance(double x, double y, double l, double t, double r, double b, double radius) noexcept {
  // Distance to the rectangle shrunk by the radius, less the radius.
  const double hx = (r - l) / 2 - radius, hy = (b - t) / 2 - radius;
  // For a 40 x 20 rectangle with radius 5, hx is 15 and hy is 5. The centre gives qx = -15 and qy
  // = -5, so the result is -5 - 5 = -10, the distance to the nearest side.
  const double qx = std::fabs(x - (l + r) / 2) - hx, qy = std::fabs(y - (t + b) / 2) - hy;
  const double ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
  const double inside = qx > qy ? qx : qy;
  return std::sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0) - radius;
}

double Hash01(int32_t x, int32_t y, uint32_t salt) noexcept {
  // Unsigned arithmetic wraps, so negative coordinates hash repeatably too.
  uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ salt * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  // The upper 24 bits divided by 2^24 stay below 1.
  return static_cast<double>(h >> 8) / 16777216.0;
}

TRGB PixelRGB(const TBitmap& b, int32_t x, int32_t y) noexcept { return FromColour(b.Pixel(x, y)); }

void BlendPixel(TBitmap& b, int32_t x, int32_t y, TRGB c, double alpha) noexcept {
  // Callers may run past the picture's edges; those pixels are skipped.
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height() || alpha <= 0) return;
  b.SetPixel(x, y, ToColour(Mix(PixelRGB(b, x, y), c, Clamp01(alpha))));
}

void SetSmoothFont(TFont& f, const std::string& name, int32_t height, bool bold) {
  f.SetName(name);
  f.SetHeight(height);
  f.SetStyle(bold ? fsBold : 0);
  f.SetQuality(TFontQuality::fqAntialiased);
}

int32_t TextWidth(const std::string& text, const TFont& font, int32_t letterSpacing) {
  int32_t w = 0;
  const auto codes = DecodeText(text);
  for (uint32_t cp : codes) w += FontGlyph(font, cp).Advance + letterSpacing;
  // The last character has no space after it.
  return codes.empty() ? 0 : w - letterSpacing;
}

int32_t TextHeight(const TFont& font) { return FontMetrics(font).Height(); }

void DrawText(TBitmap& b, int32_t x, int32_t y, const std::string& text, const TFont& font, TColor colour,
              int32_t letterSpacing) {
  TCanvas& c = b.Canvas();
  c.Font.Assign(font);
  c.Font.SetColor(colour);
  c.Brush.Style = TBrushStyle::bsClear;
  if (letterSpacing == 0) {
    c.TextOut(x, y, text);
    return;
  }
  // One character at a time, each followed by the extra space.
  int32_t pen = x;
  for (uint32_t cp : DecodeText(text)) {
    std::string one;
    if (cp < 0x80) one = static_cast<char>(cp);
    else return;  // the spaced captions are plain ASCII
    c.TextOut(pen, y, one);
    pen += FontGlyph(font, cp).Advance + letterSpacing;
  }
}

void DrawShadowedText(TBitmap& b, int32_t x, int32_t y, const std::string& text, const TFont& font,
                      TColor colour, TColor shadow, int32_t letterSpacing) {
  // The shadow goes first so that the text covers it where they overlap.
  DrawText(b, x + 1, y + 1, text, font, shadow, letterSpacing);
  DrawText(b, x, y, text, font, colour, letterSpacing);
}

}  // namespace tw::art
