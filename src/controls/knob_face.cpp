// The knob's face: labels round the dial, the knob bitmap, the tick marks and
// the glint frames, drawn into the cached face bitmap whenever it is out of
// date. Everything not drawn here keeps the transparent colour, so the form
// shows through.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/colours.h"
#include "controls/rubber_knob.h"
#include "platform/numeric.h"
#include "platform/random.h"

namespace tw {
namespace {

int32_t Clamp30(int64_t v) noexcept {
  constexpr int64_t kLimit = int64_t{1} << 30;
  return static_cast<int32_t>(v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v));
}

}  // namespace

void TRubberKnob::BuildFace() {
  TCanvas& c = faceBitmap_->Canvas();
  c.Pen.Color = colour_;
  c.Font.SetColor(colour_);
  centreX_ = Width() / 2;
  centreY_ = Height() / 2;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = transColour_;
  c.FillRect({0, 0, faceBitmap_->Width(), faceBitmap_->Height()});
  c.Brush.Style = TBrushStyle::bsClear;
  c.Font.Assign(Font());

  const int32_t n = labels_ ? labels_->Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    const TDialPoint d = DialPoint(centreX_, centreY_, static_cast<float>(i), n, angleOffset_, wedge_,
                                   textRadius_, true);
    const std::string& text = (*labels_)[i];
    int32_t nudge = 0;
    if ((i == 0 || i == n - 1) && !IsNumberText(text)) {
      const int32_t wide = std::max(c.TextWidth((*labels_)[n - 1]), c.TextWidth((*labels_)[0]));
      nudge = RoundToInt(wide * static_cast<double>(botLabNudge_));
      if (i != 0) nudge = -nudge;
    }
    const double dx = static_cast<double>(d.P.x - centreX_) / static_cast<double>(textRadius_);
    const double dy = static_cast<double>(centreY_ - d.P.y) / static_cast<double>(textRadius_);
    if (!d.Valid || !std::isfinite(dx) || !std::isfinite(dy)) {
      // No usable position (one label, zero radius): nothing to draw, but an
      // "Off" still leaves the style plain behind it.
      if (text == "Off") c.Font.SetStyle(0);
      continue;
    }
    DrawLabel(c, d.P, text, nudge, dx, dy);
  }

  if (diameter_ > 0 && mainImage_ && disabledImage_) DrawKnobImage(c);
  DrawTicks(c);
  SetUpShimmer();
  SetValue(value_);
}

void TRubberKnob::DrawLabel(TCanvas& c, TPoint p, const std::string& s, int32_t nudge, double dx,
                            double dy) {
  if (s.empty()) return;
  const int32_t w = c.TextWidth(s);
  const int32_t h = c.TextHeight(s);
  const auto len = static_cast<int32_t>(DecodeText(s).size());
  const int32_t cw = len == 1 ? RoundToInt(0.9 * w / len) : RoundToInt(static_cast<double>(w) / len);
  const bool anchored = len > 2 || (labels_->Count() % 2) != 0;

  int64_t x;
  if (dx < -0.01) {
    // Left side: the text ends at the point, then moves right, toward the knob.
    x = anchored ? int64_t{p.x} - w + RoundToInt(std::fabs(dx) * cw) : int64_t{p.x} - w / 2;
  } else if (dx > 0.01) {
    // Right side: the text starts at the point, then moves left.
    x = anchored ? int64_t{p.x} - RoundToInt(std::fabs(dx) * cw) : int64_t{p.x} - w / 2;
  } else {
    x = int64_t{p.x} - w / 2;
  }
  int64_t y = int64_t{p.y} - h / 2;
  if (dy < 0) y -= RoundToInt((1.0 - std::fabs(dy)) * 0.2 * h);

  const bool off = s == "Off";
  if (off) c.Font.SetStyle(fsBold);
  const int32_t tx = Clamp30(x + nudge);
  const int32_t ty = Clamp30(y);
  if (doHilight_) {
    c.Font.SetColor(hilight_);
    c.TextOut(tx - 1, ty - 1, s);
  }
  if (doShadow_) {
    c.Font.SetColor(shadow_);
    c.TextOut(tx + 1, ty + 1, s);
  }
  c.Font.SetColor(colour_);
  c.TextOut(tx, ty, s);
  if (off) c.Font.SetStyle(0);
}

void TRubberKnob::DrawKnobImage(TCanvas&) {
  const TBitmap& source = Enabled() ? mainImage_->Picture() : disabledImage_->Picture();
  const int32_t r = diameter_ / 2;
  for (int32_t j = 0; j < source.Height(); ++j)
    for (int32_t i = 0; i < source.Width(); ++i) {
      const TColor p = source.Pixel(i, j);
      if (p != 0xFFFFFF) faceBitmap_->SetPixel(centreX_ - r + i, centreY_ - r + j, p);
    }
}

void TRubberKnob::DrawTicks(TCanvas& c) {
  const TColor dim = BlendColour(shadow_, colour_, 0, 1, 0.3);
  for (int32_t i = 0; i < ticks_; ++i) {
    const TDialPoint d = DialPoint(centreX_, centreY_, static_cast<float>(i), ticks_, angleOffset_, wedge_,
                                   tickRadius_, false);
    if (!d.Valid) continue;
    int32_t deg = d.Degrees;
    if (deg < 0) deg += 360;
    if (static_cast<int64_t>(showTicks_.size()) >= int64_t{i} + 1 && showTicks_[static_cast<size_t>(i)] == ' ') {
      c.SetPixel(d.P.x, d.P.y, colour_);
    } else if (deg > 330) {
      DrawTick(c, d.P, dim, colour_, dim, colour_);
    } else if (deg > 300) {
      DrawTick(c, d.P, dim, dim, dim, colour_);
    } else if (deg > 295) {
      DrawTick(c, d.P, dim, dim, colour_, colour_);
    } else {
      DrawTick(c, d.P, colour_, colour_, colour_, colour_);
    }
  }
}

void TRubberKnob::DrawTick(TCanvas& c, TPoint p, TColor tl, TColor tr, TColor bl, TColor br) {
  const int32_t d = doShadow_ && !doHilight_ ? -1 : 0;
  const int32_t x = p.x + d, y = p.y + d;
  auto square = [&c](int32_t x0, int32_t y0, TColor colour) {
    c.SetPixel(x0, y0, colour);
    c.SetPixel(x0 + 1, y0, colour);
    c.SetPixel(x0, y0 + 1, colour);
    c.SetPixel(x0 + 1, y0 + 1, colour);
  };
  if (doHilight_) square(x - 1, y - 1, hilight_);
  if (doShadow_) square(x + 1, y + 1, shadow_);
  c.SetPixel(x, y, tl);
  c.SetPixel(x + 1, y, tr);
  c.SetPixel(x, y + 1, bl);
  c.SetPixel(x + 1, y + 1, br);
}

void TRubberKnob::SetUpShimmer() {
  shimmerCount_ = 0;
  for (TImage* image : shimmerImages_)
    if (image) shimmers_[shimmerCount_++] = image;
  if (shimmerCount_ == 0) return;
  shimmerIndex_ = RandomInt(shimmerCount_);
  shimmerX_ = centreX_ - shimmers_[0]->Picture().Width() / 2;
  shimmerY_ = centreY_ - shimmers_[0]->Picture().Height() / 2;
  if (diameter_ % 2 != 0) {
    ++shimmerX_;
    ++shimmerY_;
  }
}

}  // namespace tw
