/*
 * Keeps font attributes and turns a font and a code point into metrics and glyph bitmaps, using
 * stb_truetype on font data linked into the program. TFont setters report real changes through
 * OnChange, which is how a control learns that it must repaint. FontMetrics and FontGlyph go to
 * one shared FontCache, which picks a face by family and boldness, scales it by the font's height
 * and works under a mutex. DecodeText supplies the code points from a byte string.
 */
#include "platform/gui/font.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/gui/screen.h"
#include "platform/numeric.h"
#include "stb_truetype.h"

extern "C" {
extern const unsigned char tw_font_liberation_sans[];
extern const size_t tw_font_liberation_sans_size;
extern const unsigned char tw_font_liberation_sans_bold[];
extern const size_t tw_font_liberation_sans_bold_size;
extern const unsigned char tw_font_dejavu_sans[];
extern const size_t tw_font_dejavu_sans_size;
extern const unsigned char tw_font_dejavu_sans_bold[];
extern const size_t tw_font_dejavu_sans_bold_size;
}

namespace tw {

TFont::TFont() : pixelsPerInch_(Screen().PixelsPerInch()) {}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetName(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  Changed();
}

void TFont::SetHeight(int32_t height) {
  if (height == height_) return;
  height_ = height;
  Changed();
}

// A negative height is the em size in pixels, and a point is 1/72 inch: -11 at 96 pixels per inch
// is 8.25 points, giving 8. A positive height gives a negative size.
int32_t TFont::Size() const noexcept {
  if (pixelsPerInch_ <= 0) return 0;
  return RoundToInt(-static_cast<double>(height_) * 72.0 / pixelsPerInch_);
}

// The inverse of Size: 8 points at 96 pixels per inch is 10.67 pixels, stored as -11.
void TFont::SetSize(int32_t points) {
  SetHeight(-RoundToInt(static_cast<double>(points) * pixelsPerInch_ / 72.0));
}

void TFont::SetStyle(TFontStyles style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TFont::SetColor(TColor c) {
  c &= 0xFFFFFF;
  if (c == color_) return;
  color_ = c;
  Changed();
}

void TFont::SetQuality(TFontQuality q) {
  if (q == quality_) return;
  quality_ = q;
  Changed();
}

// Copies the fields directly instead of using the setters, so the listener hears of one change,
// not one per attribute. OnChange is not copied: it belongs to the target's own user.
void TFont::Assign(const TFont& source) {
  if (&source == this || SameAs(source)) return;
  name_ = source.name_;
  height_ = source.height_;
  style_ = source.style_;
  color_ = source.color_;
  quality_ = source.quality_;
  pixelsPerInch_ = source.pixelsPerInch_;
  Changed();
}

// The resolution is not compared. Glyphs and metrics depend on the height in pixels, which is.
bool TFont::SameAs(const TFont& o) const noexcept {
  return name_ == o.name_ && height_ == o.height_ && style_ == o.style_ && color_ == o.color_ &&
         quality_ == o.quality_;
}

namespace {

// The values are part of the index into faces_, see FaceIndex, and must match the loading order in
// the FontCache constructor.
enum Family { kDejaVu = 0, kLiberation = 1 };

// Lowers ASCII letters by hand, so the match does not depend on the locale. Names not listed here
// fall back to kDejaVu.
Family FamilyOf(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "arial" || lower == "liberation sans" || lower == "helvetica") return kLiberation;
  return kDejaVu;
}

struct Face {
  stbtt_fontinfo Info{};
  bool Ok = false;
  int Ascent = 0;
  int Descent = 0;
};

class FontCache {
 public:
  static FontCache& Instance() {
    static FontCache cache;
    return cache;
  }

  // stb_truetype gives the descent as a negative number below the baseline, so it is negated: -400
  // units at scale 0.005 become 2 pixels. A face that failed to load yields default metrics.
  TTextMetrics Metrics(const TFont& font) {
    std::lock_guard<std::mutex> lock(mutex_);
    Face& f = FaceFor(font);
    TTextMetrics m;
    if (!f.Ok) return m;
    const float scale = ScaleFor(f, font.Height());
    m.Ascent = RoundToInt(f.Ascent * static_cast<double>(scale));
    m.Descent = RoundToInt(-f.Descent * static_cast<double>(scale));
    return m;
  }

  // The reference stays valid for the life of the cache: entries are never removed, and each glyph
  // has its own allocation that map changes do not move. A glyph is not written after it is
  // stored, so it can be read without the lock. Colour and quality are not in the key, as
  // rendering here does not use them.
  const TGlyph& Glyph(const TFont& font, uint32_t codepoint) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int faceIndex = FaceIndex(font);
    auto key = std::make_tuple(faceIndex, font.Height(), codepoint);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return *it->second;
    auto g = std::make_unique<TGlyph>();
    Face& f = faces_[faceIndex];
    if (f.Ok) {
      const float scale = ScaleFor(f, font.Height());
      // A code point the face lacks gives index 0, the font's replacement glyph.
      int glyph = stbtt_FindGlyphIndex(&f.Info, static_cast<int>(codepoint));
      int advance = 0, bearing = 0;
      stbtt_GetGlyphHMetrics(&f.Info, glyph, &advance, &bearing);
      g->Advance = RoundToInt(advance * static_cast<double>(scale));
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      stbtt_GetGlyphBitmapBox(&f.Info, glyph, scale, scale, &x0, &y0, &x1, &y1);
      // A space has an advance but an empty box, so its Coverage stays empty.
      if (x1 > x0 && y1 > y0) {
        g->X0 = x0;
        g->Y0 = y0;
        g->Width = x1 - x0;
        g->Height = y1 - y0;
        g->Coverage.assign(static_cast<size_t>(g->Width) * g->Height, 0);
        stbtt_MakeGlyphBitmap(&f.Info, g->Coverage.data(), g->Width, g->Height, g->Width, scale,
                              scale, glyph);
      }
    }
    // Taken before the move, which leaves g null; the glyph itself stays where it is.
    const TGlyph& ref = *g;
    glyphs_.emplace(key, std::move(g));
    return ref;
  }

 private:
  FontCache() {
    Load(faces_[0], tw_font_dejavu_sans, tw_font_dejavu_sans_size);
    Load(faces_[1], tw_font_dejavu_sans_bold, tw_font_dejavu_sans_bold_size);
    Load(faces_[2], tw_font_liberation_sans, tw_font_liberation_sans_size);
    Load(faces_[3], tw_font_liberation_sans_bold, tw_font_liberation_sans_bold_size);
  }

  // stb_truetype keeps a pointer to the data instead of copying it, so the arrays must outlive the
  // cache. On failure Ok stays false, and lookups then return empty results.
  static void Load(Face& f, const unsigned char* data, size_t size) {
    if (size == 0) return;
    if (!stbtt_InitFont(&f.Info, data, stbtt_GetFontOffsetForIndex(data, 0))) return;
    int lineGap = 0;
    stbtt_GetFontVMetrics(&f.Info, &f.Ascent, &f.Descent, &lineGap);
    f.Ok = true;
  }

  // Regular and bold alternate within a family, so bold kLiberation is 1 * 2 + 1 = 3.
  static int FaceIndex(const TFont& font) {
    return FamilyOf(font.Name()) * 2 + (font.Bold() ? 1 : 0);
  }
  Face& FaceFor(const TFont& font) { return faces_[FaceIndex(font)]; }

  // Negative heights set the em size, positive ones the distance from ascent to descent, so 12
  // usually gives smaller text than -12. Zero stands for -11.
  static float ScaleFor(const Face& f, int32_t height) {
    if (height == 0) height = -11;
    if (height < 0) return stbtt_ScaleForMappingEmToPixels(&f.Info, static_cast<float>(-height));
    return stbtt_ScaleForPixelHeight(&f.Info, static_cast<float>(height));
  }

  std::mutex mutex_;
  Face faces_[4];
  std::map<std::tuple<int, int32_t, uint32_t>, std::unique_ptr<TGlyph>> glyphs_;
};

}  // namespace

std::string FontFamilyFor(const std::string& name) {
  return FamilyOf(name) == kLiberation ? "Liberation Sans" : "DejaVu Sans";
}

TTextMetrics FontMetrics(const TFont& font) { return FontCache::Instance().Metrics(font); }

const TGlyph& FontGlyph(const TFont& font, uint32_t codepoint) {
  return FontCache::Instance().Glyph(font, codepoint);
}

// Reads UTF-8, but a byte that starts no valid sequence becomes a code point of its own, so
// Latin-1 text also comes through. C3 A9 gives (3 << 6) | 0x29 = 0xE9, and a lone E9 gives 0xE9
// too. Lead bytes start at C2 because C0 and C1 could only encode values below 0x80.
std::vector<uint32_t> DecodeText(const std::string& text) {
  std::vector<uint32_t> out;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto b = static_cast<uint8_t>(text[i]);
    size_t extra = 0;
    uint32_t cp = b;
    if (b >= 0xC2 && b < 0xE0) { extra = 1; cp = b & 0x1Fu; }
    else if (b >= 0xE0 && b < 0xF0) { extra = 2; cp = b & 0x0Fu; }
    else if (b >= 0xF0 && b < 0xF5) { extra = 3; cp = b & 0x07u; }
    // A sequence cut off by the end of the text is not valid; its bytes are then taken one at a
    // time.
    bool valid = extra > 0 && i + extra < n;
    for (size_t k = 1; valid && k <= extra; ++k) {
      const auto c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (c & 0x3Fu);
    }
    if (valid) {
      out.push_back(cp);
      i += extra + 1;
    } else {
      out.push_back(b);
      ++i;
    }
  }
  return out;
}

}  // namespace tw
