/*
 * Keeps an off-screen picture as one row-major array of 24-bit colours, resizes it, writes it as
 * PNG or BMP and reads it back from BMP. SetSize and Assign change the dimensions and the array
 * together, so the index y * width_ + x holds after a bounds check. Writes drop the top byte,
 * which lets colours be compared directly. Drawing goes through a canvas made on demand and bound
 * again at each Canvas call, because binding takes a copy of the scale and clip.
 */
#include "platform/gui/bitmap.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/gui/canvas.h"
#include "stb_image_write.h"

namespace tw {

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int32_t width, int32_t height, TColor fill) {
  SetSize(width, height);
  Fill(fill);
}

// Defined here because destroying canvas_ needs the complete TCanvas, which the header only
// forward-declares.
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int32_t width, int32_t height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  // A picture this large is a mistake (a control sized from garbage); it
  // becomes empty rather than exhausting memory, and drawing on it does
  // nothing.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) width = height = 0;
  if (width == width_ && height == height_) return;
  // The copy below indexes the old array with the old width_, so the members change last. Going
  // from 4x3 to 6x2 keeps rows 0 and 1 in columns 0 to 3 and leaves columns 4 and 5 white.
  std::vector<TColor> next(static_cast<size_t>(width) * static_cast<size_t>(height), clWhite);
  const int32_t cw = width < width_ ? width : width_;
  const int32_t ch = height < height_ ? height : height_;
  for (int32_t y = 0; y < ch; ++y)
    for (int32_t x = 0; x < cw; ++x)
      next[static_cast<size_t>(y) * width + x] = pixels_[static_cast<size_t>(y) * width_ + x];
  pixels_.swap(next);
  width_ = width;
  height_ = height;
}

TColor TBitmap::Pixel(int32_t x, int32_t y) const noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void TBitmap::SetPixel(int32_t x, int32_t y, TColor c) noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = c & 0xFFFFFF;
}

void TBitmap::Fill(TColor c) noexcept {
  for (TColor& p : pixels_) p = c & 0xFFFFFF;
}

TColor TBitmap::TransparentColor() const noexcept {
  if (transparentMode_ == TTransparentMode::tmFixed) return transparentColor_;
  if (Empty()) return clWhite;
  return Pixel(0, height_ - 1);
}

// Drawing skips this colour only if SetTransparent(true) is set as well.
void TBitmap::SetTransparentColor(TColor c) noexcept {
  transparentColor_ = c & 0xFFFFFF;
  transparentMode_ = TTransparentMode::tmFixed;
}

// The canvas is not copied: it stays with its own bitmap, and the next Canvas call binds it to the
// new size and scale.
void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  width_ = source.width_;
  height_ = source.height_;
  pixels_ = source.pixels_;
  scale_ = source.scale_;
  transparent_ = source.transparent_;
  transparentMode_ = source.transparentMode_;
  transparentColor_ = source.transparentColor_;
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>();
  // The logical size is rounded up so that a partial block at the right or bottom can still be
  // drawn: 5 pixels at scale 2 give 3 logical columns, and Bind cuts the resulting 6 back to 5.
  canvas_->Bind(this, {0, 0}, {0, 0, (width_ + scale_ - 1) / scale_, (height_ + scale_ - 1) / scale_});
  return *canvas_;
}

bool TBitmap::SaveToPNG(const std::string& path) const {
  if (Empty()) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(width_) * height_ * 3);
  for (size_t i = 0; i < pixels_.size(); ++i) {
    rgb[i * 3 + 0] = RedOf(pixels_[i]);
    rgb[i * 3 + 1] = GreenOf(pixels_[i]);
    rgb[i * 3 + 2] = BlueOf(pixels_[i]);
  }
  return stbi_write_png(path.c_str(), width_, height_, 3, rgb.data(), width_ * 3) != 0;
}

namespace {
void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetLE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
}  // namespace

std::vector<uint8_t> TBitmap::EncodeBMP() const {
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3 gives
  // 16, so each row ends in one zero byte.
  const uint32_t stride = (static_cast<uint32_t>(width_) * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * static_cast<uint32_t>(height_);
  std::vector<uint8_t> out;
  out.reserve(54 + imageSize);
  out.push_back('B');
  out.push_back('M');
  PutLE(out, 54 + imageSize, 4);
  PutLE(out, 0, 4);
  PutLE(out, 54, 4);
  PutLE(out, 40, 4);
  PutLE(out, static_cast<uint32_t>(width_), 4);
  // A positive height marks the rows as bottom-up, hence the loop from the last row.
  PutLE(out, static_cast<uint32_t>(height_), 4);
  PutLE(out, 1, 2);
  PutLE(out, 24, 2);
  PutLE(out, 0, 4);
  PutLE(out, imageSize, 4);
  PutLE(out, 3780, 4);  // 96 pixels per inch
  PutLE(out, 3780, 4);
  PutLE(out, 0, 4);
  PutLE(out, 0, 4);
  for (int32_t y = height_ - 1; y >= 0; --y) {
    for (int32_t x = 0; x < width_; ++x) {
      TColor c = Pixel(x, y);
      out.push_back(BlueOf(c));
      out.push_back(GreenOf(c));
      out.push_back(RedOf(c));
    }
    for (uint32_t pad = static_cast<uint32_t>(width_) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

bool TBitmap::SaveToBMP(const std::string& path) const {
  std::vector<uint8_t> data = EncodeBMP();
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

bool TBitmap::LoadBMP(const uint8_t* data, size_t size) {
  if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offset = GetLE(data + 10, 4);
  const uint32_t headerSize = GetLE(data + 14, 4);
  if (headerSize < 40) return false;
  const int32_t w = static_cast<int32_t>(GetLE(data + 18, 4));
  const int32_t rawH = static_cast<int32_t>(GetLE(data + 22, 4));
  const uint32_t bpp = GetLE(data + 28, 2);
  const uint32_t compression = GetLE(data + 30, 4);
  // INT32_MIN is refused because negating it below would overflow.
  if (w <= 0 || rawH == 0 || rawH == INT32_MIN || (bpp != 24 && bpp != 32)) return false;
  if (compression != 0 && !(compression == 3 && bpp == 32)) return false;
  const bool topDown = rawH < 0;
  const int32_t h = topDown ? -rawH : rawH;
  const uint64_t stride = (static_cast<uint64_t>(w) * (bpp / 8) + 3) & ~3ull;
  // The offset is tested first so that the subtraction cannot wrap. Together the two tests cover
  // each byte the loop reads, before the bitmap is touched.
  if (offset > size || stride * static_cast<uint64_t>(h) > size - offset) return false;
  // Emptying first keeps SetSize from copying old pixels into the new array.
  SetSize(0, 0);
  SetSize(w, h);
  for (int32_t row = 0; row < h; ++row) {
    const uint8_t* p = data + offset + stride * static_cast<uint64_t>(row);
    const int32_t y = topDown ? row : h - 1 - row;
    for (int32_t x = 0; x < w; ++x, p += bpp / 8) SetPixel(x, y, RGBColour(p[2], p[1], p[0]));
  }
  return true;
}

bool TBitmap::LoadFromBMPFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return LoadBMP(data.data(), data.size());
}

}  // namespace tw
