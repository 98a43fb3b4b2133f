/*
 * Two backdrop controls that compute their picture pixel by pixel into a cached bitmap and paint
 * by copying it. A property change only marks the cache stale and asks for a repaint; the next
 * Paint rebuilds it through Generate and clears the mark, so several changes before one paint cost
 * a single rebuild. Both draw from the process-wide random sequence, so each rebuild gives a
 * different grain and moves that sequence on for its other users.
 */
#include "controls/backgrounds.h"

#include "controls/colours.h"
#include "platform/fpu.h"
#include "platform/numeric.h"
#include "platform/random.h"

namespace tw {

// ------------------------------------------------------------- TBrushedMetal

TBrushedMetal::TBrushedMetal(TComponent* owner)
    : TGraphicControl(owner), cache_(std::make_unique<TBitmap>()) {
  SetBounds(Left(), Top(), 200, 100);
}

TBrushedMetal::~TBrushedMetal() = default;

void TBrushedMetal::Changed() {
  dirty_ = true;
  Invalidate();
}

void TBrushedMetal::Generate() {
  // Cumulative thresholds of the streak weights over a draw of 1..101.
  const int32_t t0 = 1;
  // Weights 9, 43, 43, 5 give thresholds 1, 10, 53, 96 and a total of 101: draws 2..10 pick light,
  // 11..53 medLight, 54..96 medDark and 97..101 dark. A draw of 1 matches no branch and keeps the
  // shade in use.
  const int32_t t1 = t0 + StreakWeights[0];
  const int32_t t2 = t1 + StreakWeights[1];
  const int32_t t3 = t2 + StreakWeights[2];
  const int32_t total = t3 + StreakWeights[3];
  const int32_t w = Width(), h = Height();
  cache_->SetSize(w, h);
  TColor current = light_;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Every pixel draws; a new shade starts each row and then with a
      // chance of 1 in 15, which gives horizontal streaks.
      if (RandomInt(15) == 0 || x == 0) {
        const int32_t r = RandomInt(total) + 1;
        if (r > t3) current = dark_;
        else if (r > t2) current = medDark_;
        else if (r > t1) current = medLight_;
        else if (r > t0) current = light_;
      }
      // With the default 10 steps of 4, pixel (100, 50) of a 200 x 100 control gets (0.5 + 0.5) *
      // 10 = 10 steps, so each channel drops by 40. The product is 64-bit, so large settings do
      // not overflow.
      const int64_t s = int64_t{RoundToInt((static_cast<double>(x) / w + static_cast<double>(y) / h) * quantise_)} * shading_;
      TColor out = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int64_t c = (current >> shift) & 0xFF;
        out |= static_cast<TColor>(s < c ? c - s : 0) << shift;
      }
      cache_->SetPixel(x, y, out);
    }
  }
}

void TBrushedMetal::Paint() {
  MaskFloatingPointExceptions();
  if (dirty_) {
    Generate();
    dirty_ = false;
  }
  Canvas().Draw(0, 0, *cache_);
  if (OnPaint) OnPaint(nullptr);
}

// ------------------------------------------------------------- TPaintedPanel

TPaintedPanel::TPaintedPanel(TComponent* owner)
    : TGraphicControl(owner), cache_(std::make_unique<TBitmap>()) {
  SetBounds(Left(), Top(), 200, 100);
}

TPaintedPanel::~TPaintedPanel() = default;

void TPaintedPanel::Changed() {
  dirty_ = true;
  Invalidate();
}

// RoundRect lays down a mask in two marker colours, then each pixel is recoloured by its marker. A
// pixel is read once, before it is replaced, so a fill equal to a marker colour is not recoloured
// again.
void TPaintedPanel::Generate() {
  constexpr TColor kOutline = 0xFF0000;   // pure blue marks the outline
  constexpr TColor kInterior = 0x0000FF;  // pure red marks the inside
  const int32_t w = Width(), h = Height();
  cache_->SetSize(w, h);
  cache_->Fill(clWhite);
  TCanvas& c = cache_->Canvas();
  c.Pen.Color = kOutline;
  c.Pen.Style = TPenStyle::psSolid;
  c.Brush.Color = kInterior;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.RoundRect(0, 0, w, h, rounding_, rounding_);

  int32_t ox = 0, oy = 0, gw = w, gh = h;
  if (shadeInParent_ && Parent()) {
    ox = Left();
    oy = Top();
    gw = Parent()->Width();
    gh = Parent()->Height();
  }
  const int32_t half = rounding_ / 2;
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      const TColor p = cache_->Pixel(x, y);
      if (p == kInterior) {
        // The two shares add up to a value from 0 to just under 2, hence the blend range 0..2.
        const double f = (static_cast<double>(x) + ox) / gw + (static_cast<double>(y) + oy) / gh;
        cache_->SetPixel(x, y, AddNoise(BlendColour(fill1_, fill2_, 0, 2, f), texture_));
      } else if (p == kOutline) {
        // With rounding 10 on a 200 x 100 panel, outline pixels with x below 195 and y below 95
        // take border1_.
        cache_->SetPixel(x, y, x < w - half && y < h - half ? border1_ : border2_);
      }
    }
  cache_->SetTransparent(true);
  cache_->SetTransparentColor(clWhite);
}

void TPaintedPanel::Paint() {
  MaskFloatingPointExceptions();
  if (dirty_) {
    Generate();
    dirty_ = false;
  }
  Canvas().Draw(0, 0, *cache_);
}

}  // namespace tw
