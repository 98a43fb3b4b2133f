#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/font.h"
#include "platform/gui/types.h"

namespace tw {

class TBitmap;

enum class TPenStyle : uint8_t { psSolid, psClear };
enum class TBrushStyle : uint8_t { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

// A drawing surface on a bitmap. Coordinates are the surface's own: a
// control's canvas has its origin at the control's top-left corner in the
// form's picture and clips to the control. Every operation clips; nothing
// outside the target or its clip rectangle is touched, whatever the
// coordinates.
//
// Shapes follow the platform's rules: a line from A to B leaves B out; a
// rectangle (l, t, r, b) covers columns l..r-1 and rows t..b-1, its outline
// drawn with the pen and its inside filled with the brush (unless the brush is
// clear); rounded rectangles and ellipses are inscribed in the same pixel box;
// arcs run counterclockwise (as seen on the screen) from the ray through the
// start point to the ray through the end point.
//
// Coordinates are logical pixels. On a bitmap of scale s (TBitmap::Scale)
// each logical pixel is s x s of the bitmap's: single pixels and straight
// lines become s x s blocks, outlines of rectangles, rounded rectangles and
// arcs are drawn on the fine grid s pixels wide, text is rasterised at s
// times its height, and a picture of a coarser scale is enlarged to fit.
// Text is measured in logical pixels at the font's own height, so that a
// layout does not change with the scale.
class TCanvas {
 public:
  TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // Points the canvas at a bitmap: origin of the surface within the bitmap,
  // clip rectangle in the bitmap's logical coordinates. A null bitmap draws
  // nothing.
  void Bind(TBitmap* target, TPoint origin, TRect clip) noexcept;
  TBitmap* Target() const noexcept { return target_; }
  // The clip rectangle in surface coordinates (logical pixels).
  TRect ClipRect() const noexcept;
  // The target's pixels per logical pixel.
  int32_t Scale() const noexcept { return scale_; }

  TPen Pen;
  TBrush Brush;
  TFont Font;

  TColor Pixel(int32_t x, int32_t y) const noexcept;
  void SetPixel(int32_t x, int32_t y, TColor c) noexcept;

  TPoint PenPos() const noexcept { return penPos_; }
  void MoveTo(int32_t x, int32_t y) noexcept { penPos_ = {x, y}; }
  void LineTo(int32_t x, int32_t y) noexcept;

  void FillRect(const TRect& r) noexcept;   // brush only
  void FrameRect(const TRect& r) noexcept;  // one-pixel frame in the brush colour
  void Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) noexcept;
  void RoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t ew, int32_t eh) noexcept;
  void Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) noexcept;
  void Arc(int32_t l, int32_t t, int32_t r, int32_t b, int32_t x3, int32_t y3, int32_t x4,
           int32_t y4) noexcept;

  // Copies a bitmap with its top-left at (x, y); a transparent bitmap leaves
  // the pixels of its transparent colour alone.
  void Draw(int32_t x, int32_t y, const TBitmap& source) noexcept;
  // Scales a bitmap into a rectangle (nearest pixel), with its transparency.
  // Rectangles with coordinates beyond +-2^30 draw nothing (here and in
  // CopyRect).
  void StretchDraw(const TRect& dest, const TBitmap& source) noexcept;
  // Copies part of a bitmap (scaled when the sizes differ), ignoring its
  // transparency.
  void CopyRect(const TRect& dest, const TBitmap& source, const TRect& src) noexcept;

  // Text in Font with its top-left cell corner at (x, y). With a solid brush
  // the text cell is filled with the brush colour first.
  void TextOut(int32_t x, int32_t y, const std::string& text) noexcept;
  // Text clipped to a rectangle.
  void TextRect(const TRect& r, int32_t x, int32_t y, const std::string& text) noexcept;
  int32_t TextWidth(const std::string& text) const;
  int32_t TextHeight(const std::string& text) const;
  TPoint TextExtent(const std::string& text) const;

 private:
  void Plot(int32_t x, int32_t y, TColor c) noexcept;  // surface coordinates, clipped
  // A pixel of the target's own grid, relative to the surface's origin.
  void PlotFine(int64_t x, int64_t y, TColor c) noexcept;
  void BlendFine(int64_t x, int64_t y, TColor c, uint8_t coverage) noexcept;
  // The clip rectangle on the target's own grid, relative to the origin.
  TRect FineClip() const noexcept { return clip_.Offset(-origin_.X, -origin_.Y); }
  TRect Fine(const TRect& r) const noexcept;
  void RoundShape(int32_t l, int32_t t, int32_t r, int32_t b, int32_t ew, int32_t eh) noexcept;
  void DrawText(const TRect& clip, int32_t x, int32_t y, const std::string& text) noexcept;

  TBitmap* target_ = nullptr;
  int32_t scale_ = 1;
  TPoint origin_;  // on the target's own grid
  TRect clip_;
  TPoint penPos_;
};

}  // namespace tw
