/*
 * Implements four windowless controls that share one pattern: a setter returns early when the
 * value is unchanged, otherwise stores it and invalidates, directly or through a helper that also
 * refits the bounds. Drawing happens later, when Paint reads the stored state and draws in the
 * control's own coordinates. The image and the label can resize themselves to their content, so
 * their changes pass through PictureChanged and AdjustBounds. Each Paint sets the pen, brush or
 * font it relies on.
 */
#include "platform/gui/stdctrls.h"

namespace tw {

// -------------------------------------------------------------------- TImage

TImage::TImage(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 105, 105); }

void TImage::SetPicture(const TBitmap& bitmap) {
  picture_.Assign(bitmap);
  PictureChanged();
}

// Has to run after any edit made through Picture(), as nothing else notices one. The control's own
// transparency setting overrides the one the bitmap came with. An empty picture leaves the size
// alone, so an auto-sized control does not collapse to nothing.
void TImage::PictureChanged() {
  picture_.SetTransparent(transparent_);
  if (autoSize_ && !picture_.Empty()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  Invalidate();
}

void TImage::SetTransparent(bool t) {
  if (t == transparent_) return;
  transparent_ = t;
  PictureChanged();
}

void TImage::SetStretch(bool s) {
  if (s == stretch_) return;
  stretch_ = s;
  Invalidate();
}

void TImage::SetCenter(bool c) {
  if (c == center_) return;
  center_ = c;
  Invalidate();
}

void TImage::SetAutoSize(bool a) {
  if (a == autoSize_) return;
  autoSize_ = a;
  PictureChanged();
}

void TImage::Paint() {
  if (picture_.Empty()) return;
  TCanvas& c = Canvas();
  // Stretching takes precedence over centring when both are set.
  if (stretch_) {
    c.StretchDraw(ClientRect(), picture_);
  } else if (center_) {
    // A 40-pixel-wide picture in a 105-pixel control starts at x = 32. A picture larger than the
    // control gets a negative offset, so its middle is what shows.
    c.Draw((Width() - picture_.Width()) / 2, (Height() - picture_.Height()) / 2, picture_);
  } else {
    c.Draw(0, 0, picture_);
  }
}

// -------------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 17); }

void TLabel::SetAutoSize(bool a) {
  if (a == autoSize_) return;
  autoSize_ = a;
  AdjustBounds();
}

void TLabel::SetTransparent(bool t) {
  if (t == transparent_) return;
  transparent_ = t;
  Invalidate();
}

void TLabel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TLabel::FontChanged() {
  AdjustBounds();
  Invalidate();
}

void TLabel::TextChanged() {
  AdjustBounds();
  Invalidate();
}

// Makes up for the adjustments that AdjustBounds skipped while the label was loading.
void TLabel::Loaded() { AdjustBounds(); }

void TLabel::AdjustBounds() {
  if (!autoSize_ || Loading()) return;
  // A separate canvas does the measuring, so this works outside Paint and leaves the control's own
  // canvas state alone.
  TCanvas measure;
  measure.Font.Assign(Font());
  const int32_t w = measure.TextWidth(Caption());
  const int32_t h = measure.TextHeight(Caption());
  int32_t left = Left();
  // Keeps the right edge fixed: with left 10, width 65 and a new text width of 40, left becomes 35
  // and the edge stays at 75.
  if (alignment_ == TAlignment::taRightJustify) left += Width() - w;
  SetBounds(left, Top(), w, h);
}

void TLabel::Paint() {
  TCanvas& c = Canvas();
  if (!transparent_) {
    c.Brush.Style = TBrushStyle::bsSolid;
    c.Brush.Color = Color();
    c.FillRect(ClientRect());
  }
  // Set on both paths, so the text is drawn with the same brush whether or not the background was
  // filled.
  c.Brush.Style = TBrushStyle::bsClear;
  c.Font.Assign(Font());
  const int32_t w = c.TextWidth(Caption());
  int32_t x = 0;
  if (alignment_ == TAlignment::taCenter) x = (Width() - w) / 2;
  else if (alignment_ == TAlignment::taRightJustify) x = Width() - w;
  // Greyed text is two copies: a highlight one shifted by a pixel right and down, then the shadow
  // one over it. The order matters, as the later copy must win where they overlap.
  if (!Enabled()) {
    c.Font.SetColor(clBtnHighlight);
    c.TextRect(ClientRect(), x + 1, 1, Caption());
    c.Font.SetColor(clBtnShadow);
  }
  c.TextRect(ClientRect(), x, 0, Caption());
}

// ----------------------------------------------------------------- TPaintBox

TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 105, 105); }

// Font and brush are set again before every OnPaint, so what a handler changed last time does not
// carry over. The background is not filled here; that is left to the handler.
void TPaintBox::Paint() {
  TCanvas& c = Canvas();
  c.Font.Assign(Font());
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = Color();
  if (OnPaint) OnPaint(this);
}

// -------------------------------------------------------------------- TBevel

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape s) {
  if (s == shape_) return;
  shape_ = s;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle s) {
  if (s == style_) return;
  style_ = s;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas& c = Canvas();
  const TColor first = style_ == TBevelStyle::bsLowered ? clBtnShadow : clBtnHighlight;
  const TColor second = style_ == TBevelStyle::bsLowered ? clBtnHighlight : clBtnShadow;
  const int32_t w = Width(), h = Height();
  auto line = [&c](TColor colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    c.Pen.Color = colour;
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
  };
  // Top-left edges in the first colour, bottom-right ones in the second.
  auto box = [&](int32_t l, int32_t t, int32_t r, int32_t b, TColor tl, TColor br) {
    line(tl, l, b - 1, l, t);
    line(tl, l, t, r, t);
    line(br, r - 1, t + 1, r - 1, b);
    line(br, l, b - 1, r - 1, b - 1);
  };
  switch (shape_) {
    case TBevelShape::bsBox: box(0, 0, w, h, first, second); break;
    case TBevelShape::bsFrame:
      // Two one-colour boxes, offset by a pixel, form an etched frame. At 50 by 50 the first spans
      // 0 to 48 and the second 1 to 49, drawn over the first where they cross.
      box(0, 0, w - 1, h - 1, first, first);
      box(1, 1, w, h, second, second);
      break;
    case TBevelShape::bsTopLine: line(first, 0, 0, w, 0); line(second, 0, 1, w, 1); break;
    case TBevelShape::bsBottomLine: line(first, 0, h - 2, w, h - 2); line(second, 0, h - 1, w, h - 1); break;
    case TBevelShape::bsLeftLine: line(first, 0, 0, 0, h); line(second, 1, 0, 1, h); break;
    case TBevelShape::bsRightLine: line(first, w - 2, 0, w - 2, h); line(second, w - 1, 0, w - 1, h); break;
    case TBevelShape::bsSpacer: break;
  }
}

}  // namespace tw
