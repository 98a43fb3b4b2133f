#pragma once

#include <cstdint>
#include <memory>

#include "platform/gui/controls.h"

namespace tw {

// Relative frequencies of the Light, MedLight, MedDark and Dark streaks.
inline constexpr int32_t StreakWeights[4] = {9, 43, 43, 5};

// A streaky brushed-metal texture in four shades of grey, darkened in steps
// along the diagonal towards the bottom-right corner. Generated once into a
// cache from the process-wide random sequence, again after a property change.
class TBrushedMetal : public TGraphicControl {
 public:
  explicit TBrushedMetal(TComponent* owner);
  ~TBrushedMetal() override;

  TColor Light() const noexcept { return light_; }
  void SetLight(TColor c) { light_ = c; Changed(); }
  TColor MedLight() const noexcept { return medLight_; }
  void SetMedLight(TColor c) { medLight_ = c; Changed(); }
  TColor MedDark() const noexcept { return medDark_; }
  void SetMedDark(TColor c) { medDark_ = c; Changed(); }
  TColor Dark() const noexcept { return dark_; }
  void SetDark(TColor c) { dark_ = c; Changed(); }
  // Darkening per shading step, in channel units.
  int32_t Shading() const noexcept { return shading_; }
  void SetShading(int32_t v) { shading_ = v; Changed(); }
  // Shading steps across half the diagonal.
  int32_t Quantise() const noexcept { return quantise_; }
  void SetQuantise(int32_t v) { quantise_ = v; Changed(); }

  // Raised after every paint, with no sender.
  TNotifyEvent OnPaint;

  const TBitmap& Cache() const noexcept { return *cache_; }
  bool Dirty() const noexcept { return dirty_; }

 protected:
  void Paint() override;

 private:
  void Changed();
  void Generate();

  TColor light_ = 0xF7F1F7;
  TColor medLight_ = 0xEFEFEF;
  TColor medDark_ = 0xE7E7E7;
  TColor dark_ = 0xDFDFDF;
  int32_t shading_ = 4;
  int32_t quantise_ = 10;
  std::unique_ptr<TBitmap> cache_;
  bool dirty_ = true;
};

// A rounded panel with a diagonal gradient from Fill1 (top-left) to Fill2
// (bottom-right), a grain of random noise and a two-tone border (Border1 on
// the top and left sides, Border2 on the bottom and right) that makes it look
// sunken. Outside the rounded shape, and wherever a pixel comes out pure
// white, the parent shows through.
class TPaintedPanel : public TGraphicControl {
 public:
  explicit TPaintedPanel(TComponent* owner);
  ~TPaintedPanel() override;

  TColor Fill1() const noexcept { return fill1_; }
  void SetFill1(TColor c) { fill1_ = c; Changed(); }
  TColor Fill2() const noexcept { return fill2_; }
  void SetFill2(TColor c) { fill2_ = c; Changed(); }
  TColor Border1() const noexcept { return border1_; }
  void SetBorder1(TColor c) { border1_ = c; Changed(); }
  TColor Border2() const noexcept { return border2_; }
  void SetBorder2(TColor c) { border2_ = c; Changed(); }
  // Width and height of the corner ellipse.
  int32_t Rounding() const noexcept { return rounding_; }
  void SetRounding(int32_t v) { rounding_ = v; Changed(); }
  // Noise: each channel moves by -Texture div 2 .. Texture - 1 - Texture div 2.
  int32_t Texture() const noexcept { return texture_; }
  void SetTexture(int32_t v) { texture_ = v; Changed(); }
  // Spread the gradient over the parent's area instead of the panel's.
  bool ShadeInParent() const noexcept { return shadeInParent_; }
  void SetShadeInParent(bool v) { shadeInParent_ = v; Changed(); }

  const TBitmap& Cache() const noexcept { return *cache_; }
  bool Dirty() const noexcept { return dirty_; }

 protected:
  void Paint() override;

 private:
  void Changed();
  void Generate();

  TColor fill1_ = 0x00FF00;
  TColor fill2_ = 0x008000;
  TColor border1_ = 0x808080;
  TColor border2_ = 0xE0E0E0;
  int32_t rounding_ = 10;
  int32_t texture_ = 4;
  bool shadeInParent_ = false;
  std::unique_ptr<TBitmap> cache_;
  bool dirty_ = true;
};

}  // namespace tw
