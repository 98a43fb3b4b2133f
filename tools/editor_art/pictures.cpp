#include "pictures.h"

#include <cmath>

namespace tw::art {
namespace {

constexpr TRGB kWhiteish{250, 250, 246};

// ----------------------------------------------------------------- knobs

struct TToneColours {
  TRGB Face;      // the flat top
  TRGB Chamfer;   // the bevelled edge round it
  TRGB Lip;       // the outermost ring
  double Sheen;   // strength of the spun-metal streaks
};

TToneColours ToneColours(TKnobTone tone) {
  switch (tone) {
    case TKnobTone::Light: return {{192, 196, 198}, {204, 208, 210}, {96, 100, 102}, 46};
    case TKnobTone::Normal: return {{132, 136, 139}, {146, 150, 153}, {58, 61, 63}, 44};
    case TKnobTone::Dark: return {{64, 67, 70}, {82, 85, 88}, {26, 27, 29}, 40};
  }
  return {};
}

constexpr double kCentre = 26.0;  // the dial's centre in the picture
constexpr double kRadius = 26.0;
constexpr double kFaceRadius = 17.5;
constexpr double kGrooveRadius = 18.6;
constexpr double kLipRadius = 24.6;
// Towards the light, up and to the left: in the picture plane and in 3-D.
constexpr double kLx = -0.6, kLy = -0.8;
constexpr double kL3x = -0.45, kL3y = -0.6, kL3z = 0.66;

// The colour of the knob's surface at (dx, dy) from the centre.
TRGB KnobSurface(const TToneColours& t, double dx, double dy, int32_t ringSalt) {
  const double r = std::sqrt(dx * dx + dy * dy);
  const double ux = r > 1e-6 ? dx / r : 0, uy = r > 1e-6 ? dy / r : 0;
  // Spun metal reflects the light as a streak through the centre, along
  // the light's direction.
  const double along = ux * kLx + uy * kLy;
  double streak = along * along;
  streak = streak * streak * streak;
  if (r < kFaceRadius) {
    const double tilt = -(dx * kLx + dy * kLy) / kFaceRadius;  // brighter up-left
    TRGB c = t.Face * (1.0 + 0.07 * tilt);
    c = c + Rgb(1, 1, 1) * (t.Sheen * streak * SmoothStep(0.0, 5.0, r));
    // Fine turning rings.
    const double ring = Hash01(static_cast<int32_t>(r * 2.5), 0, static_cast<uint32_t>(ringSalt)) - 0.5;
    return c + Rgb(1, 1, 1) * (ring * 7.0);
  }
  if (r < kGrooveRadius) {
    // A turned groove: dark, catching a little light on its lower right.
    const double lit = Clamp01(-(ux * kLx + uy * kLy));
    return Mix(t.Lip, t.Face, 0.25 + 0.35 * lit);
  }
  // Bevels: the chamfer slopes outward at about 35 degrees, the lip steeper.
  const bool lip = r >= kLipRadius;
  const double s = lip ? 0.9 : 0.55, z = lip ? 0.44 : 0.835;
  const double diffuse = std::fmax(0.0, ux * s * kL3x + uy * s * kL3y + z * kL3z);
  if (lip) return t.Lip * (0.55 + 0.75 * diffuse);
  TRGB c = t.Chamfer * (0.42 + 0.78 * diffuse);
  double hot = diffuse * diffuse;
  hot = hot * hot * hot * hot;
  return c + Rgb(1, 1, 1) * (0.6 * t.Sheen * streak + 70.0 * hot);
}

// The glint: the light's own reflection on the bevel, near white on every
// tone (the frames make it sparkle); and its frames' brightest colour.
constexpr TRGB kGlintBase{244, 246, 246};
constexpr TRGB kGlintPeak{253, 253, 250};

// Glint frame k at distance d (and offsets gx, gy) from the glint's centre.
TRGB GlintColour(int32_t frame, double gx, double gy) {
  static constexpr double kPeak[4] = {1.0, 0.6, 0.3, 0.8};
  static constexpr double kCore[4] = {2.2, 1.7, 1.2, 2.0};
  static constexpr double kArms[4] = {0.9, 0.0, 0.0, 0.5};
  const double d = std::sqrt(gx * gx + gy * gy);
  double w = kPeak[frame] * (1.0 - SmoothStep(0.0, kCore[frame], d));
  // A small four-pointed sparkle on the brighter frames.
  const double ax = std::fabs(gx), ay = std::fabs(gy);
  const double arm = std::fmax(Clamp01(1.0 - ay / 0.8) * Clamp01(1.0 - ax / kGlintRadius),
                               Clamp01(1.0 - ax / 0.8) * Clamp01(1.0 - ay / kGlintRadius));
  w = std::fmax(w, kArms[frame] * arm);
  return Mix(kGlintBase, kGlintPeak, Clamp01(w));
}

bool InGlint(double gx, double gy) { return gx * gx + gy * gy <= kGlintRadius * kGlintRadius; }

// A disabled knob: the same knob with its light and shade flattened, half
// sunk into the panel's colour.
TRGB Dimmed(TRGB c, TRGB panel, double mean) {
  const double grey = 0.3 * c.R + 0.59 * c.G + 0.11 * c.B;
  const double flat = mean + (grey - mean) * 0.55;
  return Mix(Rgb(flat, flat, flat), panel, 0.45);
}

}  // namespace

TPicture KnobPicture(TKnobTone tone, TRGB panel, bool disabled) {
  const TToneColours t = ToneColours(tone);
  TPicture p = NewPicture(kKnobPictureSize, kKnobPictureSize, clWhite);
  TBitmap& b = *p;
  const int32_t salt = static_cast<int32_t>(tone) + 11;
  const double gcx = kCentre + kGlintX, gcy = kCentre + kGlintY;
  for (int32_t y = 0; y < kKnobPictureSize; ++y)
    for (int32_t x = 0; x < kKnobPictureSize; ++x) {
      // 4 x 4 samples give the edges and the rings their smoothness.
      TRGB sum;
      int32_t inside = 0;
      for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i) {
          const double sx = x + (i + 0.5) / 4 - kCentre, sy = y + (j + 0.5) / 4 - kCentre;
          if (sx * sx + sy * sy >= kRadius * kRadius) continue;
          // The brightest metal is as bright as the glint, so that the
          // glint melts into the bevel's highlight on the light knob.
          const TRGB c = KnobSurface(t, sx, sy, salt);
          sum = sum + Rgb(std::fmin(c.R, kGlintBase.R), std::fmin(c.G, kGlintBase.G), std::fmin(c.B, kGlintBase.B));
          ++inside;
        }
      const double px = x + 0.5, py = y + 0.5;
      // Soft shadow, down and to the right, into the margin.
      const double sd = CircleDistance(px, py, kCentre + 1.6, kCentre + 2.0, kRadius);
      const double away = 1.6 * (px - kCentre) + 2.0 * (py - kCentre);  // > 0 on the shadow's side
      const double shadow = 0.55 * (1.0 - SmoothStep(-2.5, 2.5, sd)) * SmoothStep(-4.0, 8.0, away);
      if (inside == 0 && shadow < 0.03) continue;  // stays white: transparent
      const TRGB ground = Mix(panel, panel * 0.2, shadow);
      if (inside == 0) {
        b.SetPixel(x, y, ToOpaqueColour(ground));
        continue;
      }
      TRGB knob = sum * (1.0 / inside);
      // The glint: frame 0 inside its patch, fading into the chamfer round it.
      const double gx = px - gcx, gy = py - gcy;
      if (InGlint(gx, gy)) {
        knob = GlintColour(0, gx, gy);
      } else {
        const double d = std::sqrt(gx * gx + gy * gy);
        knob = Mix(knob, kGlintBase, 1.0 - SmoothStep(kGlintRadius - 0.5, kGlintRadius + 3.0, d));
      }
      if (disabled) knob = Dimmed(knob, panel, 0.3 * t.Face.R + 0.59 * t.Face.G + 0.11 * t.Face.B);
      b.SetPixel(x, y, ToOpaqueColour(Mix(ground, knob, inside / 16.0)));
    }
  return p;
}

TPicture ShimmerPicture(int32_t frame) {
  TPicture p = NewPicture(kShimmerSize, kShimmerSize, clWhite);
  TBitmap& b = *p;
  // The frame's top-left corner lies 18 pixels left of and above the centre.
  const double gcx = kShimmerSize / 2 + kGlintX, gcy = kShimmerSize / 2 + kGlintY;
  for (int32_t y = 0; y < kShimmerSize; ++y)
    for (int32_t x = 0; x < kShimmerSize; ++x) {
      const double gx = x + 0.5 - gcx, gy = y + 0.5 - gcy;
      if (InGlint(gx, gy)) b.SetPixel(x, y, ToOpaqueColour(GlintColour(frame & 3, gx, gy)));
    }
  return p;
}

TPicture DotPicture() {
  // A bright pointer with a dark rim, readable on the light and the dark knob.
  TPicture p = NewPicture(6, 6, clWhite);
  TBitmap& b = *p;
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      if ((x == 0 || x == 5) && (y == 0 || y == 5)) continue;  // round corners
      const double d = std::sqrt((x + 0.5 - 3) * (x + 0.5 - 3) + (y + 0.5 - 3) * (y + 0.5 - 3));
      const TRGB rim{34, 36, 36};
      TRGB c = Mix(kWhiteish, rim, SmoothStep(0.9, 2.5, d));
      // A touch of light on the upper left of the rim.
      if (x + y <= 3 && d > 1.6) c = Mix(c, Rgb(120, 122, 122), 0.5);
      b.SetPixel(x, y, ToOpaqueColour(c));
    }
  return p;
}

// ---------------------------------------------------------------- buttons

TPicture ButtonPicture(TButtonLook look, int32_t variant) {
  const bool down = look == TButtonLook::DownOff || look == TButtonLook::DownOn;
  const bool on = look == TButtonLook::UpOn || look == TButtonLook::DownOn || look == TButtonLook::UpOnDisabled;
  const bool disabled = look == TButtonLook::UpOffDisabled || look == TButtonLook::UpOnDisabled;
  const TRGB floor = FromColour(kWellFloor);
  const double l = 2.5, r = 35.5, t = down ? 2.5 : 1.5, bot = down ? 43.0 : 42.0, radius = 4.5;
  const double shx = down ? 0.4 : 1.0, shy = down ? 0.6 : 1.8, blur = down ? 1.2 : 2.2;
  const double ledX = 19.0, ledY = t + 11.0;
  static constexpr double kGlintAt[4] = {11.0, 16.0, 21.0, 26.0};
  const double streakX = kGlintAt[variant & 3];

  TPicture p = NewPicture(kButtonPictureWidth, kButtonPictureHeight, kWellFloor);
  TBitmap& b = *p;
  for (int32_t y = 0; y < kButtonPictureHeight; ++y)
    for (int32_t x = 0; x < kButtonPictureWidth; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // The cap's shadow on the recess floor.
      const double sd = RoundRectDistance(px, py, l + shx, t + shy, r + shx, bot + shy, radius);
      TRGB c = Mix(floor, floor * 0.35, 0.85 * (1.0 - SmoothStep(-blur, blur, sd)));
      // The outermost pixels stay the recess floor, so the picture meets the plate.
      if (x == 0 || y == 0 || x == kButtonPictureWidth - 1 || y == kButtonPictureHeight - 1) c = floor;
      const double d = RoundRectDistance(px, py, l, t, r, bot, radius);
      const double cover = Coverage(d);
      if (cover > 0) {
        // The cap: a key with sloped sides round a flat top. The sides take
        // the light by the way they face (top and left light, bottom and
        // right shaded), the top a soft gradient; pressed caps sit lower,
        // darker and flatter.
        const double v = (py - t) / (bot - t);
        TRGB top = Mix(Rgb(218, 222, 216), Rgb(170, 175, 169), v);
        if (down) top = Mix(Rgb(182, 186, 180), Rgb(160, 164, 158), v);
        const double gx = RoundRectDistance(px + 0.5, py, l, t, r, bot, radius) -
                          RoundRectDistance(px - 0.5, py, l, t, r, bot, radius);
        const double gy = RoundRectDistance(px, py + 0.5, l, t, r, bot, radius) -
                          RoundRectDistance(px, py - 0.5, l, t, r, bot, radius);
        const double facing = -(gx * kLx + gy * kLy);  // +1 towards the light
        const double side = 1.0 - SmoothStep(2.0, 3.2, -d);  // 0 on the flat top
        const TRGB sideColour = Mix(Rgb(120, 124, 119), Rgb(236, 239, 234), Clamp01(0.5 + 0.6 * facing));
        TRGB cap = Mix(top, down ? Mix(sideColour, top, 0.4) : sideColour, side);
        // A soft glint where the top meets the upper side.
        if (!down) {
          const double g = (1.0 - SmoothStep(0.0, 7.0, std::fabs(px - streakX))) *
                           (1.0 - SmoothStep(0.0, 1.2, std::fabs(-d - 3.0))) * (py < t + 6 ? 1.0 : 0.0);
          cap = Mix(cap, kWhiteish, 0.6 * g);
        }
        // A dark line where the cap meets the recess.
        cap = Mix(cap, floor, 0.55 * (1.0 - SmoothStep(0.0, 1.0, -d)));
        // Disabled caps are greyed; their lamp keeps its own (dim) colour.
        if (disabled) {
          const double grey = 0.3 * cap.R + 0.59 * cap.G + 0.11 * cap.B;
          cap = Mix(Mix(cap, Rgb(grey, grey, grey), 0.5), floor, 0.42);
        }
        // The lamp: a round window near the top.
        const double ld = std::sqrt((px - ledX) * (px - ledX) + (py - ledY) * (py - ledY));
        if (on) {
          // Its light spills onto the cap.
          const double glow = (disabled ? 0.15 : 0.38) * (1.0 - SmoothStep(4.0, 11.0, ld));
          cap = Mix(cap, Rgb(255, 120, 70), glow);
        }
        const double bezel = Coverage(ld - 5.6);
        const double below = Clamp01((py - ledY) / 5.6);
        cap = Mix(cap, Mix(Rgb(62, 64, 62), Rgb(120, 124, 120), below * 0.5), bezel);
        const double lens = Coverage(ld - 4.3);
        if (lens > 0) {
          TRGB lamp;
          if (on && !disabled) {
            const double k = Clamp01(1.0 - ld / 4.3);
            lamp = Mix(Rgb(232, 44, 24), Rgb(255, 214, 170), k * k);
          } else if (on) {
            lamp = Mix(Rgb(132, 48, 34), Rgb(186, 110, 88), Clamp01(1.0 - ld / 4.3));
          } else {
            lamp = Mix(Rgb(96, 26, 20), Rgb(52, 14, 12), Clamp01(ld / 4.3));
            if (disabled) lamp = lamp * 0.7;
            // A glassy speck up and to the left.
            const double hd = std::sqrt((px - ledX + 1.5) * (px - ledX + 1.5) + (py - ledY + 1.6) * (py - ledY + 1.6));
            lamp = Mix(lamp, Rgb(176, 130, 122), 0.7 * (1.0 - SmoothStep(0.3, 1.5, hd)));
          }
          cap = Mix(cap, lamp, lens);
        }
        c = Mix(c, cap, cover);
      }
      b.SetPixel(x, y, ToOpaqueColour(c));
    }
  return p;
}

// ---------------------------------------------------------- display parts

namespace {

// The screen's glass at row y of the display border picture (88 rows): dark
// green-black, lighter towards the top, with faint scan lines.
TRGB ScreenColour(double y, double height) {
  const double v = y / height;
  TRGB c = Mix(Rgb(22, 38, 27), Rgb(8, 17, 11), v);
  c = c + Rgb(6, 9, 7) * (1.0 - SmoothStep(0.0, 0.35, v));  // glare along the top
  return c;
}

// Column sx of a picture that the form stretches from 182 to 202 pixels shows
// at columns from sx * 202 / 182 on: the first of them.
int32_t StretchedColumn(int32_t sx) { return (sx * 202 + 181) / 182; }

}  // namespace

TPicture DisplayBorderPicture() {
  // Drawn in the stretched frame (202 x 88), one column for each picture
  // column. The display shows stretched columns 6..195 and rows 4..84.
  TPicture p = NewPicture(182, 88, clBlack);
  TBitmap& b = *p;
  const TRGB bezel{30, 34, 31};
  for (int32_t y = 0; y < 88; ++y)
    for (int32_t sx = 0; sx < 182; ++sx) {
      const double px = StretchedColumn(sx) + 0.5, py = y + 0.5;
      const double outer = RoundRectDistance(px, py, 0, 0, 202, 88, 4.0);
      const double glass = RoundRectDistance(px, py, 5, 3, 197, 85, 3.0);
      TRGB c = bezel;
      // The bezel's outer edge: shade along the top and left, light along
      // the bottom and right (the outward direction tells which edge).
      const double rim = 1.0 - SmoothStep(0.0, 1.5, -outer);
      const double nx = RoundRectDistance(px + 0.5, py, 0, 0, 202, 88, 4.0) - RoundRectDistance(px - 0.5, py, 0, 0, 202, 88, 4.0);
      const double ny = RoundRectDistance(px, py + 0.5, 0, 0, 202, 88, 4.0) - RoundRectDistance(px, py - 0.5, 0, 0, 202, 88, 4.0);
      const double lower = Clamp01(0.5 + 0.5 * (nx * 0.6 + ny * 0.8) / std::fmax(1e-6, std::sqrt(nx * nx + ny * ny)));
      c = Mix(c, Mix(Rgb(14, 16, 14), Rgb(84, 92, 86), lower), rim);
      if (glass < 0.5) {
        TRGB s = ScreenColour(py, 88);
        // The glass lies a little deeper: a shadow along its top and left.
        const double deep = 1.0 - SmoothStep(0.0, 3.0, std::fmin(py - 3.0, (px - 5.0) * 1.5));
        s = Mix(s, s * 0.45, 0.6 * deep);
        c = Mix(c, s, Coverage(glass));
      }
      b.SetPixel(sx, y, ToColour(c));
    }
  return p;
}

TPicture LCDHolePicture() {
  TPicture p = NewPicture(182, 18, clBlack);
  TBitmap& b = *p;
  for (int32_t y = 0; y < 18; ++y)
    for (int32_t sx = 0; sx < 182; ++sx) {
      TRGB c = Mix(Rgb(16, 30, 20), Rgb(9, 19, 12), y / 17.0);
      if (y == 1) c = c * 0.6;  // shade under the top edge
      if (y == 0 || sx == 0) c = Rgb(10, 12, 10);
      if (y == 17 || sx == 181) c = Rgb(70, 78, 72);
      b.SetPixel(sx, y, ToColour(c));
    }
  return p;
}

}  // namespace tw::art
