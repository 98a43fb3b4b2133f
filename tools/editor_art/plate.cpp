#include "plate.h"

#include <cmath>

#include "controls/backgrounds.h"
#include "controls/colours.h"
#include "controls/rubber_knob.h"
#include "pictures.h"
#include "platform/gui/controls.h"
#include "platform/random.h"

namespace tw::art {
namespace {

constexpr int32_t kPlateWidth = 828;
constexpr int32_t kPlateHeight = 423;
constexpr double kPanelRadius = 7.0;
constexpr double kLx = -0.6, kLy = -0.8;  // towards the light, up and left

TPicture Metal() {
  SetRandomState(kMetalSeed);
  TForm form(nullptr);
  form.SetBounds(0, 0, kPlateWidth, kPlateHeight);
  auto* metal = new TBrushedMetal(&form);
  metal->SetParent(&form);
  metal->SetBounds(0, 0, kPlateWidth, kPlateHeight);
  metal->SetLight(RGBColour(208, 210, 210));
  metal->SetMedLight(RGBColour(198, 200, 200));
  metal->SetMedDark(RGBColour(190, 192, 192));
  metal->SetDark(RGBColour(176, 178, 178));
  metal->SetShading(2);
  metal->SetQuantise(12);
  form.PaintRect(form.ClientRect());
  TPicture p = NewPicture(kPlateWidth, kPlateHeight, clWhite);
  p->Assign(metal->Cache());
  return p;
}

// What lies round a rounded shape sunk into the surface: the surface's colour
// at (x, y), lit where the shape moved down and right by `step` would cover
// it and the shape itself does not (its lower and right lip).
TRGB LitLip(const TBitmap& b, int32_t x, int32_t y, const TRect& r, double radius, double step, TRGB light,
            double amount) {
  const double px = x + 0.5, py = y + 0.5;
  const double l = r.Left, t = r.Top, rr = r.Right, bb = r.Bottom;
  const double lit = Coverage(RoundRectDistance(px - step, py - step, l, t, rr, bb, radius)) -
                     Coverage(RoundRectDistance(px, py, l, t, rr, bb, radius));
  return Mix(PixelRGB(b, x, y), light, amount * Clamp01(lit));
}

// The panels' paint: a diagonal gradient from the top-left colour to the
// bottom-right one over each panel (the painted panel's recipe).
struct TPanelPaint {
  TColor Fill1, Fill2;
};
TPanelPaint PanelPaint(size_t panel) {
  if (panel == 0) return {RGBColour(62, 112, 64), RGBColour(26, 64, 32)};  // the title strip, darker
  return {RGBColour(78, 134, 76), RGBColour(36, 88, 44)};
}

TRGB GradientAt(size_t panel, double px, double py) {
  const TRect& r = EditorPanels()[panel].Bounds;
  const TPanelPaint paint = PanelPaint(panel);
  const double f = (px - r.Left) / r.Width() + (py - r.Top) / r.Height();
  return FromColour(BlendColour(paint.Fill1, paint.Fill2, 0, 2, f));
}

// Knob seats: round each knob the gradient gives way to one colour per knob
// tone, the colour that tone's pictures blend their edges and shadows into.
constexpr double kSeatInner = 28.0, kSeatOuter = 34.0;

TRGB SeatColourOf(TKnobTone tone) {
  TRGB sum;
  int32_t n = 0;
  const std::vector<TPanelLayout>& panels = EditorPanels();
  for (const TKnobLayout& k : EditorKnobs()) {
    if (k.Tone != tone) continue;
    for (size_t p = 1; p < panels.size(); ++p) {
      if (!panels[p].Bounds.Contains(k.CentreX(), k.CentreY())) continue;
      for (int32_t dy = -30; dy <= 30; dy += 2)
        for (int32_t dx = -30; dx <= 30; dx += 2) {
          const double r = std::sqrt(double(dx * dx + dy * dy));
          if (r < 24 || r > 30) continue;
          sum = sum + GradientAt(p, k.CentreX() + dx + 0.5, k.CentreY() + dy + 0.5);
          ++n;
        }
    }
  }
  return n ? sum * (1.0 / n) : TRGB{64, 120, 64};
}

// A sunken rounded panel painted over the metal, with grain, smooth corners,
// a shadow under the metal's upper and left lips and light on the lower and
// right ones.
void PaintPanel(TBitmap& b, size_t panel, uint32_t seed) {
  SetRandomState(seed);
  const TRect& r = EditorPanels()[panel].Bounds;
  const double l = r.Left, t = r.Top, rr = r.Right, bb = r.Bottom;
  std::vector<const TKnobLayout*> seats;
  for (const TKnobLayout& k : EditorKnobs())
    if (panel > 0 && r.Contains(k.CentreX(), k.CentreY())) seats.push_back(&k);
  for (int32_t x = r.Left - 2; x < r.Right + 3; ++x)
    for (int32_t y = r.Top - 2; y < r.Bottom + 3; ++y) {
      const double px = x + 0.5, py = y + 0.5;
      const double d = RoundRectDistance(px, py, l, t, rr, bb, kPanelRadius);
      const TRGB under = LitLip(b, x, y, r, kPanelRadius, 1.3, Rgb(250, 252, 250), 0.7);
      const double cover = Coverage(d);
      if (cover <= 0) {
        BlendPixel(b, x, y, under, 1.0);
        continue;
      }
      TRGB base = GradientAt(panel, px, py);
      for (const TKnobLayout* k : seats) {
        const double kr = std::sqrt((px - k->CentreX()) * (px - k->CentreX()) + (py - k->CentreY()) * (py - k->CentreY()));
        base = Mix(base, SeatColour(k->Tone), 1.0 - SmoothStep(kSeatInner, kSeatOuter, kr));
      }
      TRGB c = FromColour(AddNoise(ToColour(base), 4));
      // The lip's shadow, deepest right at the upper and left edges.
      const double shade = SmoothStep(-2.5, 1.0, RoundRectDistance(px - 1.6, py - 1.6, l, t, rr, bb, kPanelRadius));
      c = Mix(c, c * 0.3, 0.55 * shade);
      c = Mix(c, Rgb(18, 34, 20), 0.5 * (1.0 - SmoothStep(0.0, 1.0, -d)));
      BlendPixel(b, x, y, Mix(under, c, cover), 1.0);
    }
}

// A domed, slotted screw head in a countersunk hole; slot along (sx, sy).
void PaintScrew(TBitmap& b, double cx, double cy, double sx, double sy) {
  constexpr double kHead = 6.5, kHole = 7.8;
  for (int32_t y = static_cast<int32_t>(cy - kHole - 2); y <= static_cast<int32_t>(cy + kHole + 2); ++y)
    for (int32_t x = static_cast<int32_t>(cx - kHole - 2); x <= static_cast<int32_t>(cx + kHole + 2); ++x) {
      const TRGB under = PixelRGB(b, x, y);
      TRGB sum;
      for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i) {
          const double dx = x + (i + 0.5) / 4 - cx, dy = y + (j + 0.5) / 4 - cy;
          const double r = std::sqrt(dx * dx + dy * dy);
          TRGB c = under;
          if (r < kHole) {
            // The countersink: shaded where it faces away from the light.
            const double facing = r > 1e-6 ? (dx * kLx + dy * kLy) / r : 0;
            c = Mix(under, facing > 0 ? Rgb(92, 94, 94) : Rgb(232, 234, 234), 0.55 * std::fabs(facing) + 0.15);
          }
          if (r < kHead) {
            const double nx = dx / kHead, ny = dy / kHead;
            const double nz = std::sqrt(std::fmax(0.0, 1.0 - nx * nx - ny * ny) * 0.6 + 0.4);
            const double diffuse = std::fmax(0.0, -0.45 * nx - 0.6 * ny + 0.66 * nz);
            double spec = diffuse * diffuse;
            spec = spec * spec * spec * spec;
            c = Rgb(168, 171, 172) * (0.45 + 0.62 * diffuse) + Rgb(1, 1, 1) * (60.0 * spec);
            // The slot, with light on its far wall.
            const double across = -dx * sy + dy * sx;
            if (std::fabs(across) < 0.9 && r < kHead - 0.8) c = across > 0.3 ? Rgb(150, 152, 150) : Rgb(46, 48, 48);
          }
          sum = sum + c;
        }
      BlendPixel(b, x, y, sum * (1.0 / 16), 1.0);
    }
}

// A text's coverage mask: white text on black, for filling with gradients.
TPicture TextMask(const std::string& text, const TFont& font, int32_t spacing, int32_t& width, int32_t& height) {
  width = TextWidth(text, font, spacing) + 2;
  height = TextHeight(font) + 2;
  TPicture m = NewPicture(width, height, clBlack);
  DrawText(*m, 1, 1, text, font, clWhite, spacing);
  return m;
}

// Text filled with a vertical gradient over a soft dark shadow.
void DrawTitleText(TBitmap& b, int32_t x, int32_t baseline, const std::string& text, const TFont& font,
                   int32_t spacing, TRGB top, TRGB bottom, TRGB shadow, double shadowStrength) {
  int32_t w = 0, h = 0;
  const TPicture mask = TextMask(text, font, spacing, w, h);
  const int32_t ascent = FontMetrics(font).Ascent;
  auto cover = [&](int32_t mx, int32_t my) {
    if (mx < 0 || my < 0 || mx >= w || my >= h) return 0.0;
    return GreenOf(mask->Pixel(mx, my)) / 255.0;
  };
  const int32_t ox = x - 1, oy = baseline - ascent - 1;
  // Shadow: the mask spread a little and moved down and right.
  for (int32_t y = -1; y < h + 3; ++y)
    for (int32_t xx = -1; xx < w + 3; ++xx) {
      double a = 0;
      static constexpr int32_t kTaps[][3] = {{1, 1, 4}, {2, 2, 3}, {1, 2, 2}, {2, 1, 2}, {0, 1, 1}, {1, 0, 1}};
      for (const auto& tap : kTaps) a += tap[2] * cover(xx - tap[0], y - tap[1]);
      BlendPixel(b, ox + xx, oy + y, shadow, shadowStrength * Clamp01(a / 8.0));
    }
  const double top0 = baseline - FontMetrics(font).Ascent * 0.75;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t xx = 0; xx < w; ++xx) {
      const double a = cover(xx, y);
      if (a <= 0) continue;
      const double v = Clamp01((oy + y - top0) / (baseline - top0));
      BlendPixel(b, ox + xx, oy + y, Mix(top, bottom, v), a);
    }
}

// Something sunk into a panel (a button recess, the display's bezel): a dark
// line round its edge and light on the panel along its lower and right
// sides; inside(px, py, d) colours it, d the signed distance to its edge.
template <typename Inside>
void PaintSunken(TBitmap& b, const TRect& r, double radius, Inside inside) {
  const double l = r.Left, t = r.Top, rr = r.Right, bb = r.Bottom;
  for (int32_t y = r.Top - 3; y < r.Bottom + 3; ++y)
    for (int32_t x = r.Left - 3; x < r.Right + 3; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double d = RoundRectDistance(px, py, l, t, rr, bb, radius);
      TRGB under = LitLip(b, x, y, r, radius, 1.2, Rgb(200, 230, 196), 0.45);
      under = Mix(under, Rgb(10, 20, 12), 0.6 * Clamp01(Coverage(d - 1.0) - Coverage(d)));
      const double cover = Coverage(d);
      BlendPixel(b, x, y, cover > 0 ? Mix(under, inside(px, py, d), cover) : under, 1.0);
    }
}

// A recess for buttons: a flat floor of the wells' colour, which the button
// pictures' edges have too.
void PaintRecess(TBitmap& b, const TRect& r) {
  const TRGB floor = FromColour(kWellFloor);
  PaintSunken(b, r, 4.0, [&](double, double, double) { return floor; });
}

// The display's surround: a dark bezel, lighter at the top.
void PaintBezel(TBitmap& b, const TRect& r) {
  PaintSunken(b, r, 6.0, [&](double, double py, double d) {
    const TRGB c = Mix(Rgb(44, 50, 46), Rgb(30, 34, 31), (py - r.Top) / r.Height());
    return Mix(c, Rgb(12, 14, 12), 0.7 * (1.0 - SmoothStep(0.0, 1.2, -d)));
  });
}

// Every knob's texts where the knob's own face would print them, smooth.
void PaintScales(TBitmap& b) {
  TBitmap measureTarget(1, 1);
  TCanvas& measure = measureTarget.Canvas();
  measure.Font.SetName(kScaleFontName);
  measure.Font.SetHeight(kScaleFontHeight);
  for (const TKnobLayout& k : EditorKnobs()) {
    const TLabelGeometry g{k.CentreX(), k.CentreY(), k.AngleOffset, kWedge, kTextRadius, k.BotLabNudge};
    for (int32_t i = 0; i < static_cast<int32_t>(k.Labels.size()); ++i) {
      const TLabelPlacement at = PlaceKnobLabel(measure, k.Labels, i, g);
      if (!at.Valid) continue;
      TFont font;
  SetSmoothFont(font, kScaleFontName, kScaleFontHeight, at.Bold);
      DrawShadowedText(b, at.At.X, at.At.Y, k.Labels[static_cast<size_t>(i)], font, kTickColour, kTickShadow);
    }
  }
}

void PaintCaptions(TBitmap& b) {
  TFont font;
  SetSmoothFont(font, "Arial", -12, true);
  for (const TCaption& c : PlateCaptions())
    DrawShadowedText(b, c.CentreX - TextWidth(c.Text, font) / 2, c.Top, c.Text, font, RGBColour(250, 250, 250),
                     kTickShadow);
}

// The mark: three voices as three overlapping rings, in the colours the
// display gives the bass, unison and alto sections.
void PaintMark(TBitmap& b, double cx, double cy) {
  const struct {
    double X, Y;
    TRGB Colour;
  } rings[] = {{-5.5, 3.5, Rgb(132, 140, 255)}, {5.5, 3.5, Rgb(240, 120, 240)}, {0, -5.8, Rgb(110, 226, 110)}};
  constexpr double kRadius = 7.0, kStroke = 1.7;
  for (int32_t y = static_cast<int32_t>(cy) - 16; y <= static_cast<int32_t>(cy) + 16; ++y)
    for (int32_t x = static_cast<int32_t>(cx) - 16; x <= static_cast<int32_t>(cx) + 16; ++x)
      for (const auto& ring : rings) {
        const double d = std::fabs(CircleDistance(x + 0.5, y + 0.5, cx + ring.X, cy + ring.Y, kRadius));
        // A soft dark edge under each ring, then the ring.
        BlendPixel(b, x + 1, y + 1, Rgb(6, 22, 8), 0.45 * Coverage(d - kStroke / 2 - 0.6));
        BlendPixel(b, x, y, ring.Colour, 0.9 * Coverage(d - kStroke / 2));
      }
}

void PaintTitle(TBitmap& b) {
  PaintMark(b, 43.5, 26.5);
  TFont title;
  SetSmoothFont(title, "Arial", -27, true);
  DrawTitleText(b, 62, 37, "Throngwell", title, 0, Rgb(255, 255, 250), Rgb(198, 222, 194), Rgb(6, 22, 8), 0.8);
  TFont sub;
  SetSmoothFont(sub, "Arial", -10, true);
  const std::string tag = "CHOIR & ENSEMBLE";
  const int32_t tagWidth = TextWidth(tag, sub, 3);
  const int32_t tagX = 790 - tagWidth;
  DrawTitleText(b, tagX, 31, tag, sub, 3, Rgb(214, 236, 208), Rgb(178, 208, 172), Rgb(6, 22, 8), 0.6);
  // An engraved rule between the version and the tag line.
  for (int32_t x = 262; x < tagX - 14; ++x) {
    const double fade = SmoothStep(262, 300, x) * (1.0 - SmoothStep(tagX - 54, tagX - 14, x));
    BlendPixel(b, x, 26, Rgb(10, 30, 12), 0.55 * fade);
    BlendPixel(b, x, 27, Rgb(150, 196, 146), 0.45 * fade);
  }
}

}  // namespace

const std::vector<TCaption>& PlateCaptions() {
  static const std::vector<TCaption> captions = {
      {"Vibrato", 343, 148},          {"Random", 479, 148},  {"Varying Dynamics", 616, 148},
      {"Random", 757, 148},           {"Clones", 77, 276},   {"Timing", 77, 398},
      {"Formantor", 200, 272},        {"Bass Formants & Level", 343, 272},
      {"Unison Formants & Level", 523, 272},                 {"Alto Formants & Level", 710, 272},
      {"Section", 249, 382},          {"A", 190, 304},       {"B", 229, 304},
      {"C", 268, 304},                {"D", 307, 304},       {"Focus", 388, 398},
      {"Balance", 478, 398},          {"Mix", 568, 398},     {"Dry Delay", 665, 398},
      {"Gain", 756, 398},
  };
  return captions;
}

TPicture PlateBackground() {
  TPicture b = Metal();
  const std::vector<TPanelLayout>& panels = EditorPanels();
  for (size_t k = 0; k < panels.size(); ++k) PaintPanel(*b, k, kPanelSeed + static_cast<uint32_t>(k));
  return b;
}

TRGB SeatColour(TKnobTone tone) {
  static const TRGB seats[3] = {SeatColourOf(TKnobTone::Light), SeatColourOf(TKnobTone::Normal),
                                SeatColourOf(TKnobTone::Dark)};
  return seats[static_cast<int>(tone)];
}

TPicture FacePlate(const TBitmap& background, const TBitmap& displayBorder, const TBitmap& lcdHole) {
  TPicture p = NewPicture(kPlateWidth, kPlateHeight, clWhite);
  TBitmap& b = *p;
  b.Assign(background);
  b.SetTransparent(false);
  PaintScrew(b, 11.5, 11.5, 0.866, 0.5);
  PaintScrew(b, 816.5, 11.5, 0.259, 0.966);
  PaintScrew(b, 11.5, 411.5, -0.5, 0.866);
  PaintScrew(b, 816.5, 411.5, 0.94, 0.342);
  PaintTitle(b);

  PaintBezel(b, {31, 52, 241, 167});
  TCanvas& c = b.Canvas();
  c.StretchDraw(kDisplayBorderRect, displayBorder);
  c.StretchDraw(kLCDHoleRect, lcdHole);

  // Each recess leaves a margin of floor round its buttons' 40 x 48 controls.
  PaintRecess(b, {456, 74, 504, 130});
  PaintRecess(b, {734, 74, 782, 130});
  PaintRecess(b, {167, 321, 332, 377});

  PaintCaptions(b);
  PaintScales(b);
  return p;
}

}  // namespace tw::art
