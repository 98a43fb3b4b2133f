#pragma once

#include <cstdint>
#include <functional>

namespace tw {

// A colour: red in the low byte, green in the second, blue in the third, the
// top byte 0. These are always plain RGB values; the "system" colours below
// are fixed RGB values too, never indices.
using TColor = uint32_t;

constexpr TColor RGBColour(uint8_t r, uint8_t g, uint8_t b) noexcept {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr uint8_t RedOf(TColor c) noexcept { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(TColor c) noexcept { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(TColor c) noexcept { return static_cast<uint8_t>((c >> 16) & 0xFF); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clBtnFace = 0xC8D0D4;       // the classic dialog grey
constexpr TColor clBtnShadow = 0x808080;
constexpr TColor clBtnHighlight = 0xFFFFFF;
constexpr TColor clWindowText = 0x000000;
// What a pixel read outside a picture or its clip returns.
constexpr TColor clNone = 0xFFFFFFFF;

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A rectangle of pixels Left..Right-1 by Top..Bottom-1.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  int32_t Width() const noexcept { return Right - Left; }
  int32_t Height() const noexcept { return Bottom - Top; }
  bool Empty() const noexcept { return Right <= Left || Bottom <= Top; }
  bool Contains(int32_t x, int32_t y) const noexcept {
    return x >= Left && x < Right && y >= Top && y < Bottom;
  }
  TRect Offset(int32_t dx, int32_t dy) const noexcept {
    return {Left + dx, Top + dy, Right + dx, Bottom + dy};
  }
  TRect Intersect(const TRect& o) const noexcept;
  TRect Union(const TRect& o) const noexcept;  // an empty side is ignored
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect TRect::Intersect(const TRect& o) const noexcept {
  TRect r{Left > o.Left ? Left : o.Left, Top > o.Top ? Top : o.Top,
          Right < o.Right ? Right : o.Right, Bottom < o.Bottom ? Bottom : o.Bottom};
  if (r.Empty()) return {};
  return r;
}

inline TRect TRect::Union(const TRect& o) const noexcept {
  if (Empty()) return o;
  if (o.Empty()) return *this;
  return {Left < o.Left ? Left : o.Left, Top < o.Top ? Top : o.Top,
          Right > o.Right ? Right : o.Right, Bottom > o.Bottom ? Bottom : o.Bottom};
}

// The root of everything that can be the sender of an event.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Keys and buttons held during a mouse event, as bit flags.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
// The press is the second of a double click.
constexpr TShiftState ssDouble = 64;

}  // namespace tw
