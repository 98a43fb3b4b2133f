#pragma once

// Small shading helpers for the generated pictures: colours as doubles,
// coverage of circles and rounded rectangles for smooth edges, a hash for
// repeatable grain, and antialiased text. Only arithmetic and square roots
// are used, which every build computes alike.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/bitmap.h"
#include "platform/gui/font.h"

namespace tw::art {

// Pictures are made on the heap: bitmaps are neither copied nor moved.
using TPicture = std::unique_ptr<TBitmap>;
inline TPicture NewPicture(int32_t w, int32_t h, TColor fill) { return std::make_unique<TBitmap>(w, h, fill); }

struct TRGB {
  double R = 0, G = 0, B = 0;
};

TRGB FromColour(TColor c) noexcept;
// Rounded to the nearest channel value, kept within 0..255.
TColor ToColour(TRGB c) noexcept;
// The same, but never pure white (the transparent colour of keyed pictures).
TColor ToOpaqueColour(TRGB c) noexcept;

inline TRGB Rgb(double r, double g, double b) noexcept { return {r, g, b}; }
inline TRGB operator+(TRGB a, TRGB b) noexcept { return {a.R + b.R, a.G + b.G, a.B + b.B}; }
inline TRGB operator-(TRGB a, TRGB b) noexcept { return {a.R - b.R, a.G - b.G, a.B - b.B}; }
inline TRGB operator*(TRGB a, double k) noexcept { return {a.R * k, a.G * k, a.B * k}; }
// a at t = 0, b at t = 1.
inline TRGB Mix(TRGB a, TRGB b, double t) noexcept { return a + (b - a) * t; }

double Clamp01(double x) noexcept;
// 0 below e0, 1 above e1, a smooth S between.
double SmoothStep(double e0, double e1, double x) noexcept;

// Signed distances (negative inside) from a point to a circle and to a
// rectangle (l, t)..(r, b) with corners of the given radius.
double CircleDistance(double x, double y, double cx, double cy, double radius) noexcept;
double RoundRectDistance(double x, double y, double l, double t, double r, double b, double radius) noexcept;
// Share of a pixel covered by a shape, from the signed distance at its centre.
inline double Coverage(double distance) noexcept { return Clamp01(0.5 - distance); }

// A repeatable value in [0, 1) for integer coordinates and a salt.
double Hash01(int32_t x, int32_t y, uint32_t salt) noexcept;

// Blends c over the pixel by alpha (0..1).
void BlendPixel(TBitmap& b, int32_t x, int32_t y, TRGB c, double alpha) noexcept;
TRGB PixelRGB(const TBitmap& b, int32_t x, int32_t y) noexcept;

// A font of the built-in faces, antialiased.
void SetSmoothFont(TFont& f, const std::string& name, int32_t height, bool bold);
// Antialiased text with its top-left cell corner at (x, y); letterSpacing
// adds pixels between characters.
void DrawText(TBitmap& b, int32_t x, int32_t y, const std::string& text, const TFont& font, TColor colour,
              int32_t letterSpacing = 0);
int32_t TextWidth(const std::string& text, const TFont& font, int32_t letterSpacing = 0);
int32_t TextHeight(const TFont& font);
// Light text over a shadow one pixel down and right, as the editor's captions.
void DrawShadowedText(TBitmap& b, int32_t x, int32_t y, const std::string& text, const TFont& font,
                      TColor colour, TColor shadow, int32_t letterSpacing = 0);

}  // namespace tw::art
