#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/controls.h"

namespace tw {

// Shows a bitmap: at its top-left corner, centred, or stretched over the
// control. Transparent makes the bitmap draw with its transparent colour (and
// is applied again to every bitmap assigned later). Edit the bitmap through
// Picture() and call PictureChanged(), or assign one with SetPicture.
class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);

  TBitmap& Picture() noexcept { return picture_; }
  const TBitmap& Picture() const noexcept { return picture_; }
  void SetPicture(const TBitmap& bitmap);
  void PictureChanged();

  bool Transparent() const noexcept { return transparent_; }
  void SetTransparent(bool t);
  bool Stretch() const noexcept { return stretch_; }
  void SetStretch(bool s);
  bool Center() const noexcept { return center_; }
  void SetCenter(bool c);
  bool AutoSize() const noexcept { return autoSize_; }
  void SetAutoSize(bool a);

 protected:
  void Paint() override;

 private:
  TBitmap picture_;
  bool transparent_ = false;
  bool stretch_ = false;
  bool center_ = false;
  bool autoSize_ = false;
};

enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// A line of text in the label's font. With AutoSize (the default) the label
// takes the size of its text, keeping its left edge (its right edge when
// right-justified). A transparent label leaves its background alone; a
// disabled one draws its text greyed.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);

  bool AutoSize() const noexcept { return autoSize_; }
  void SetAutoSize(bool a);
  bool Transparent() const noexcept { return transparent_; }
  void SetTransparent(bool t);
  TAlignment Alignment() const noexcept { return alignment_; }
  void SetAlignment(TAlignment a);

 protected:
  void Paint() override;
  void FontChanged() override;
  void TextChanged() override;
  void Loaded() override;

 private:
  void AdjustBounds();

  bool autoSize_ = true;
  bool transparent_ = false;
  TAlignment alignment_ = TAlignment::taLeftJustify;
};

// A plain drawing surface: painting raises OnPaint, whose handler draws on
// Canvas (font and brush colour already set from the control).
class TPaintBox : public TGraphicControl {
 public:
  explicit TPaintBox(TComponent* owner);
  TNotifyEvent OnPaint;

 protected:
  void Paint() override;
};

enum class TBevelShape : uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum class TBevelStyle : uint8_t { bsLowered, bsRaised };

// A sunken or raised frame or line in the shadow and highlight colours.
class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* owner);

  TBevelShape Shape() const noexcept { return shape_; }
  void SetShape(TBevelShape s);
  TBevelStyle Style() const noexcept { return style_; }
  void SetStyle(TBevelStyle s);

 protected:
  void Paint() override;

 private:
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};

}  // namespace tw
