#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/types.h"

namespace tw {

// Font style flags.
using TFontStyles = uint32_t;
constexpr TFontStyles fsBold = 1;

// How glyph edges are drawn: non-antialiased text sets whole pixels only (the
// classic look, and what keeps a transparent colour exact); antialiased text
// blends the edges into what lies below.
enum class TFontQuality : uint8_t { fqNonAntialiased, fqAntialiased };

// A font description: face name, height and style. Height follows the
// platform's sign convention: negative is the character (em) height in pixels,
// so -11 draws 11-pixel characters; positive is the cell height (ascent plus
// descent); 0 means the default -11. Size is in points at the screen's pixels
// per inch when the font was made.
//
// Faces come from font files built into the library: "Arial" is drawn with
// Liberation Sans (metric-compatible), "MS Sans Serif" and every unknown name
// with DejaVu Sans. Bold uses each family's bold face.
class TFont : public TObject {
 public:
  TFont();

  const std::string& Name() const noexcept { return name_; }
  void SetName(const std::string& name);
  int32_t Height() const noexcept { return height_; }
  void SetHeight(int32_t height);
  int32_t Size() const noexcept;
  void SetSize(int32_t points);
  TFontStyles Style() const noexcept { return style_; }
  void SetStyle(TFontStyles style);
  bool Bold() const noexcept { return (style_ & fsBold) != 0; }
  void SetBold(bool bold) { SetStyle(bold ? (style_ | fsBold) : (style_ & ~fsBold)); }
  TColor Color() const noexcept { return color_; }
  void SetColor(TColor c);
  TFontQuality Quality() const noexcept { return quality_; }
  void SetQuality(TFontQuality q);
  int32_t PixelsPerInch() const noexcept { return pixelsPerInch_; }

  // Copies name, height, style, colour and quality; one change notification.
  void Assign(const TFont& source);
  bool SameAs(const TFont& other) const noexcept;

  // Raised after every change of any attribute.
  TNotifyEvent OnChange;

 private:
  void Changed();

  std::string name_ = "MS Sans Serif";
  int32_t height_ = -11;
  TFontStyles style_ = 0;
  TColor color_ = clWindowText;
  TFontQuality quality_ = TFontQuality::fqNonAntialiased;
  int32_t pixelsPerInch_ = 96;
};

// The face file that a font name maps to, for reports and tests:
// "Liberation Sans" or "DejaVu Sans".
std::string FontFamilyFor(const std::string& name);

// Text metrics and glyph masks of a font at its pixel size. Used by the canvas.
struct TTextMetrics {
  int32_t Ascent = 0;   // pixels above the baseline
  int32_t Descent = 0;  // pixels below it
  int32_t Height() const noexcept { return Ascent + Descent; }
};

struct TGlyph {
  int32_t Advance = 0;  // whole pixels to the next glyph
  int32_t X0 = 0;       // mask offset from the pen position
  int32_t Y0 = 0;       // mask offset from the baseline (negative is above)
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Coverage;  // Width * Height, 0..255
};

TTextMetrics FontMetrics(const TFont& font);
const TGlyph& FontGlyph(const TFont& font, uint32_t codepoint);

// Decodes UTF-8 text into code points; a byte that is not part of a valid
// sequence stands for itself (Latin-1), so any byte string can be drawn.
std::vector<uint32_t> DecodeText(const std::string& text);

}  // namespace tw
