#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/types.h"

namespace tw {

class TCanvas;

// How a transparent bitmap picks its transparent colour: the bottom-left
// pixel (automatic) or a colour set explicitly.
enum class TTransparentMode : uint8_t { tmAuto, tmFixed };

// An off-screen 24-bit picture. Pixels are stored as TColor values (top byte
// always 0). A transparent bitmap leaves the destination unchanged wherever a
// pixel equals its transparent colour when it is drawn onto a canvas.
class TBitmap : public TObject {
 public:
  TBitmap();
  TBitmap(int32_t width, int32_t height, TColor fill = clWhite);
  ~TBitmap() override;

  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  bool Empty() const noexcept { return width_ <= 0 || height_ <= 0; }
  // The largest picture, in pixels.
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

  // Resizes; the overlapping part keeps its pixels, new area is white.
  // Negative sizes count as 0; a size beyond kMaxPixels gives an empty
  // bitmap.
  void SetSize(int32_t width, int32_t height);
  void SetWidth(int32_t w) { SetSize(w, height_); }
  void SetHeight(int32_t h) { SetSize(width_, h); }

  // Pixel access; reads outside give clNone, writes outside are ignored.
  TColor Pixel(int32_t x, int32_t y) const noexcept;
  void SetPixel(int32_t x, int32_t y, TColor c) noexcept;
  void Fill(TColor c) noexcept;
  const std::vector<TColor>& Pixels() const noexcept { return pixels_; }

  bool Transparent() const noexcept { return transparent_; }
  void SetTransparent(bool t) noexcept { transparent_ = t; }
  TTransparentMode TransparentMode() const noexcept { return transparentMode_; }
  void SetTransparentMode(TTransparentMode m) noexcept { transparentMode_ = m; }
  // With tmAuto the bottom-left pixel (white for an empty bitmap).
  TColor TransparentColor() const noexcept;
  // Sets the colour and switches to tmFixed.
  void SetTransparentColor(TColor c) noexcept;

  // Pixels per logical pixel: a canvas on this bitmap takes coordinates in
  // logical pixels and draws each at this scale (text and shapes drawn at
  // the finer grid, pictures of a coarser scale enlarged). 1 unless set;
  // Width and Height stay the bitmap's own pixels.
  int32_t Scale() const noexcept { return scale_; }
  void SetScale(int32_t scale) noexcept { scale_ = scale < 1 ? 1 : scale; }
  // Copies size, pixels, scale and transparency settings.
  void Assign(const TBitmap& source);

  // A canvas that draws on this bitmap (created on first use).
  TCanvas& Canvas();

  // Files and memory images. PNG is written as 8-bit RGB; BMP as 24-bit
  // bottom-up. LoadBMP reads uncompressed 24- and 32-bit BMP files and
  // returns false (leaving the bitmap unchanged) for anything else.
  bool SaveToPNG(const std::string& path) const;
  bool SaveToBMP(const std::string& path) const;
  std::vector<uint8_t> EncodeBMP() const;
  bool LoadBMP(const uint8_t* data, size_t size);
  bool LoadFromBMPFile(const std::string& path);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<TColor> pixels_;
  int32_t scale_ = 1;
  bool transparent_ = false;
  TTransparentMode transparentMode_ = TTransparentMode::tmAuto;
  TColor transparentColor_ = clWhite;
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace tw
