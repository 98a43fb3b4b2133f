// The knob's face: labels round the dial, the knob bitmap, the tick marks and
// the glint frames, drawn into the cached face bitmap whenever it is out of
// date. Everything not drawn here keeps the transparent colour, so the form
// shows through.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/colours.h"
#include "controls/coordinates.h"
#include "controls/rubber_knob.h"
#include "platform/numeric.h"
#include "platform/random.h"

namespace tw {

// Works out where label i goes without drawing it. An index out of range, an empty text or an
// unusable dial point returns before Valid is set, and the caller skips the label. Widths are
// measured with the font the canvas holds at that moment, so the font must be set first.
TLabelPlacement PlaceKnobLabel(const TCanvas& c, const std::vector<std::string>& labels, int32_t i,
                               const TLabelGeometry& g) {
  TLabelPlacement out;
  const auto n = static_cast<int32_t>(labels.size());
  if (i < 0 || i >= n) return out;
  const std::string& s = labels[static_cast<size_t>(i)];
  out.Bold = s == "Off";
  const TDialPoint d = DialPoint(g.CentreX, g.CentreY, static_cast<float>(i), n, g.AngleOffset, g.Wedge,
                                 g.TextRadius, true);
  // The direction from the centre as a share of the radius; dy is positive above the centre
  // although screen y grows downward.
  const double dx = static_cast<double>(d.P.X - g.CentreX) / static_cast<double>(g.TextRadius);
  const double dy = static_cast<double>(g.CentreY - d.P.Y) / static_cast<double>(g.TextRadius);
  if (s.empty() || !d.Valid || !std::isfinite(dx) || !std::isfinite(dy)) return out;

  // The two end texts move inward by a share of the wider one, unless they
  // are numbers: the first to the right, the last to the left.
  int32_t nudge = 0;
  // End labels 20 and 40 pixels wide with a nudge of 0.25 both move by 10, taken from the wider
  // one. A single label counts as the first and moves right.
  if ((i == 0 || i == n - 1) && !IsNumberText(s)) {
    const int32_t wide = std::max(c.TextWidth(labels.back()), c.TextWidth(labels.front()));
    nudge = RoundToInt(wide * static_cast<double>(g.BotLabNudge));
    if (i != 0) nudge = -nudge;
  }

  const int32_t w = c.TextWidth(s);
  const int32_t h = c.TextHeight(s);
  const auto len = static_cast<int32_t>(DecodeText(s).size());
  const int32_t cw = len == 1 ? RoundToInt(0.9 * w / len) : RoundToInt(static_cast<double>(w) / len);
  // Texts of one or two characters on a dial with an even number of labels are centred on their
  // point; the others are aligned by an edge.
  const bool anchored = len > 2 || (n % 2) != 0;
  const TPoint p = d.P;
  int64_t x;
  // For an anchored text 30 wide with 3 characters, cw is 10; at dx = -0.8 it starts at p.X - 30 +
  // 8, and at dx = 0.8 at p.X - 8.
  if (dx < -0.01) {
    // Left side: the text ends at the point, then moves right, toward the knob.
    x = anchored ? int64_t{p.X} - w + RoundToInt(std::fabs(dx) * cw) : int64_t{p.X} - w / 2;
  } else if (dx > 0.01) {
    // Right side: the text starts at the point, then moves left.
    x = anchored ? int64_t{p.X} - RoundToInt(std::fabs(dx) * cw) : int64_t{p.X} - w / 2;
  } else {
    x = int64_t{p.X} - w / 2;
  }
  int64_t y = int64_t{p.Y} - h / 2;
  // Labels below the centre are raised, most near the horizontal and not at all at the bottom: dy
  // = -0.5 with height 20 gives 2 pixels.
  if (dy < 0) y -= RoundToInt((1.0 - std::fabs(dy)) * 0.2 * h);
  out.At = {ClampCoordinate(x + nudge), ClampCoordinate(y)};
  out.Valid = true;
  return out;
}

// The centre is set first because labels, knob picture, ticks and shimmer are all placed from it.
// Later layers cover earlier ones.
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

  const TLabelGeometry geometry{centreX_, centreY_, angleOffset_, wedge_, textRadius_, botLabNudge_};
  static const std::vector<std::string> kNoLabels;
  const std::vector<std::string>& texts = labels_ ? labels_->Items() : kNoLabels;
  for (int32_t i = 0; i < static_cast<int32_t>(texts.size()); ++i) {
    const TLabelPlacement at = PlaceKnobLabel(c, texts, i, geometry);
    if (!at.Valid) continue;
    const std::string& s = texts[static_cast<size_t>(i)];
    if (at.Bold) c.Font.SetStyle(fsBold);
    // Highlight and shadow go down before the text itself, which must stay on top of both.
    if (doHilight_) {
      c.Font.SetColor(hilight_);
      c.TextOut(at.At.X - 1, at.At.Y - 1, s);
    }
    if (doShadow_) {
      c.Font.SetColor(shadow_);
      c.TextOut(at.At.X + 1, at.At.Y + 1, s);
    }
    c.Font.SetColor(colour_);
    c.TextOut(at.At.X, at.At.Y, s);
    if (at.Bold) c.Font.SetStyle(0);
  }

  // DrawKnobImage uses one of the two images without a null test, so both are required here.
  if (diameter_ > 0 && mainImage_ && disabledImage_) DrawKnobImage(c);
  DrawTicks(c);
  SetUpShimmer();
  SetValue(value_);
}

void TRubberKnob::DrawKnobImage(TCanvas&) {
  const TBitmap& source = Enabled() ? mainImage_->Picture() : disabledImage_->Picture();
  const int32_t r = diameter_ / 2;
  for (int32_t j = 0; j < source.Height(); ++j)
    for (int32_t i = 0; i < source.Width(); ++i) {
      const TColor p = source.Pixel(i, j);
      // White pixels are skipped and leave what is already on the face.
      if (p != 0xFFFFFF) faceBitmap_->SetPixel(centreX_ - r + i, centreY_ - r + j, p);
    }
}

void TRubberKnob::DrawTicks(TCanvas& c) {
  // Shadow 0 and colour 255 give 76 in a channel.
  const TColor dim = BlendColour(shadow_, colour_, 0, 1, 0.3);
  for (int32_t i = 0; i < ticks_; ++i) {
    const TDialPoint d = DialPoint(centreX_, centreY_, static_cast<float>(i), ticks_, angleOffset_, wedge_,
                                   tickRadius_, false);
    if (!d.Valid) continue;
    int32_t deg = d.Degrees;
    // An angle of -20 becomes 340 and so reaches the first dimmed case.
    if (deg < 0) deg += 360;
    if (static_cast<int64_t>(showTicks_.size()) >= int64_t{i} + 1 && showTicks_[static_cast<size_t>(i)] == ' ') {
      c.SetPixel(d.P.X, d.P.Y, colour_);
    } else if (deg > 330) {
      // Above 330 degrees the left column is dimmed, from 301 to 330 all but the bottom right
      // pixel, and from 296 to 300 the top row.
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
  // With a shadow alone, the tick moves up and left by one, so that tick and shadow together fill
  // a 3 x 3 block centred on the point.
  const int32_t d = doShadow_ && !doHilight_ ? -1 : 0;
  const int32_t x = p.X + d, y = p.Y + d;
  auto square = [&c](int32_t x0, int32_t y0, TColor colour) {
    c.SetPixel(x0, y0, colour);
    c.SetPixel(x0 + 1, y0, colour);
    c.SetPixel(x0, y0 + 1, colour);
    c.SetPixel(x0 + 1, y0 + 1, colour);
  };
  // These squares each overlap the tick by one pixel, so they are drawn before it.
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
  // Leaving here keeps the random draw from an empty range and the first entry from being read
  // when there is none.
  if (shimmerCount_ == 0) return;
  shimmerIndex_ = RandomInt(shimmerCount_);
  // The position comes from the first image and serves whichever frame is shown.
  shimmerX_ = centreX_ - shimmers_[0]->Picture().Width() / 2;
  shimmerY_ = centreY_ - shimmers_[0]->Picture().Height() / 2;
  if (diameter_ % 2 != 0) {
    ++shimmerX_;
    ++shimmerY_;
  }
}

}  // namespace tw
