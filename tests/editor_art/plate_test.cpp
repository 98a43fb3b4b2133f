// The face plate against what the form puts over it: every scale text where
// the knob's own face would print it and clear of the knob's ticks, knob
// pictures whose edges and shadows melt into the panel under them, button
// recesses that meet the button pictures, and the display's frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "art_fixture.h"
#include "controls/rubber_knob.h"
#include "editor_art.h"
#include "pictures.h"
#include "plate.h"
#include "platform/gui/canvas.h"
#include "platform/gui/controls.h"

namespace tw {
namespace {

using art::EditorKnobs;
using testing::Asset;
using testing::Distance;
using testing::Luma;

const char* KnobPictureName(art::TKnobTone tone) {
  switch (tone) {
    case art::TKnobTone::Light: return "iKnobLight";
    case art::TKnobTone::Normal: return "iKnob";
    case art::TKnobTone::Dark: return "iKnobDark";
  }
  return "";
}

// The face a knob with these settings and labels draws for itself.
std::unique_ptr<TBitmap> OwnFace(const art::TKnobLayout& k) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 828, 423);
  auto* knob = new TRubberKnob(&form);
  knob->SetParent(&form);
  knob->SetBounds(k.Left, k.Top, k.Width, k.Height);
  knob->SetTicks(0);  // texts only
  knob->SetAngleOffset(k.AngleOffset);
  knob->SetWedge(art::kWedge);
  knob->SetTextRadius(art::kTextRadius);
  knob->SetBotLabNudge(k.BotLabNudge);
  knob->SetColour(art::kTickColour);
  knob->SetShadow(art::kTickShadow);
  knob->SetDoShadow(false);
  TFont font;
  font.SetName(art::kScaleFontName);
  font.SetHeight(art::kScaleFontHeight);
  knob->SetParentFont(false);
  knob->SetFont(font);
  knob->Labels().Assign(k.Labels);
  form.PaintRect(form.ClientRect());
  auto face = std::make_unique<TBitmap>();
  face->Assign(knob->FaceBitmap());
  return face;
}

// Share of the text pixels of a knob's own face under which the plate shows
// light text, with the plate moved by (ox, oy).
double ScaleMatch(const TBitmap& plate, const art::TKnobLayout& k, const TBitmap& face, int32_t ox, int32_t oy) {
  int32_t text = 0, lit = 0;
  for (int32_t y = 0; y < face.Height(); ++y)
    for (int32_t x = 0; x < face.Width(); ++x) {
      if (face.Pixel(x, y) != art::kTickColour) continue;
      ++text;
      if (Luma(plate.Pixel(k.Left + x + ox, k.Top + y + oy)) > 165) ++lit;
    }
  return text ? static_cast<double>(lit) / text : 0.0;
}

TEST(FacePlate, EveryScaleTextLiesWhereTheKnobsOwnFacePrintsIt) {
  const auto plate = Asset("IFacePlate");
  for (const art::TKnobLayout& k : EditorKnobs()) {
    SCOPED_TRACE(k.Name);
    const auto face = OwnFace(k);
    EXPECT_GT(ScaleMatch(*plate, k, *face, 0, 0), 0.97);
    // One pixel off in any direction shows: the texts are placed, not smeared.
    for (TPoint off : {TPoint{1, 0}, TPoint{-1, 0}, TPoint{0, 1}, TPoint{0, -1}})
      EXPECT_LT(ScaleMatch(*plate, k, *face, off.X, off.Y), 0.85) << off.X << "," << off.Y;
  }
}

TEST(FacePlate, TheMiddleTextOfAnOddScaleIsCentredAboveItsDial) {
  // Found from the plate's pixels alone: the light text nearest the top of
  // the dial (radius 40) is centred on the dial's centre line.
  const auto plate = Asset("IFacePlate");
  const auto background = art::PlateBackground();
  int32_t checked = 0;
  for (const art::TKnobLayout& k : EditorKnobs()) {
    if (k.Labels.size() % 2 == 0) continue;
    SCOPED_TRACE(k.Name);
    const TDialPoint top = DialPoint(k.CentreX(), k.CentreY(), static_cast<float>(k.Labels.size() / 2),
                                     static_cast<int32_t>(k.Labels.size()), k.AngleOffset, art::kWedge, art::kTextRadius,
                                     true);
    ASSERT_EQ(top.P.X, k.CentreX());
    int32_t left = 1 << 20, right = -1, upper = 1 << 20, lower = -1;
    for (int32_t y = top.P.Y - 10; y <= top.P.Y + 10; ++y)
      for (int32_t x = top.P.X - 40; x <= top.P.X + 40; ++x)
        if (Luma(plate->Pixel(x, y)) > Luma(background->Pixel(x, y)) + 80) {
          left = std::min(left, x);
          right = std::max(right, x);
          upper = std::min(upper, y);
          lower = std::max(lower, y);
        }
    ASSERT_GE(right, left);
    EXPECT_LE(std::abs((left + right) - 2 * top.P.X), 3) << left << ".." << right;
    EXPECT_LE(upper, top.P.Y);
    EXPECT_GE(lower, top.P.Y);
    ++checked;
  }
  EXPECT_EQ(checked, 8);  // Timing, Bass/Unison/Alto levels, Bass and Alto formants, Balance, Gain
}

TEST(FacePlate, TheKnobsTickMarksFallOnClearPanel) {
  // Each tick covers 3 x 3 pixels round its dial point (tick and shadow).
  const auto background = art::PlateBackground();
  const auto plate = Asset("IFacePlate");
  for (const art::TKnobLayout& k : EditorKnobs()) {
    for (int32_t i = 0; i < k.Ticks; ++i) {
      const TDialPoint d = DialPoint(k.CentreX(), k.CentreY(), static_cast<float>(i), k.Ticks, k.AngleOffset,
                                     art::kWedge, art::kTickRadius, false);
      ASSERT_TRUE(d.Valid);
      for (int32_t y = d.P.Y - 1; y <= d.P.Y + 1; ++y)
        for (int32_t x = d.P.X - 1; x <= d.P.X + 1; ++x)
          EXPECT_EQ(plate->Pixel(x, y), background->Pixel(x, y)) << k.Name << " tick " << i;
    }
  }
}

TEST(FacePlate, KnobEdgesAndShadowsBlendIntoThePanelUnderEachKnob) {
  const auto plate = Asset("IFacePlate");
  for (const art::TKnobLayout& k : EditorKnobs()) {
    SCOPED_TRACE(k.Name);
    const auto knob = Asset(KnobPictureName(k.Tone));
    const auto disabled = Asset(std::string(KnobPictureName(k.Tone)) + "Disabled");
    // The face copies the picture's top-left to 26 pixels up and left of
    // the centre.
    const int32_t ox = k.CentreX() - 26, oy = k.CentreY() - 26;
    int32_t edges = 0, shadows = 0;
    for (const TBitmap* b : {knob.get(), disabled.get()})
      for (int32_t y = 0; y < 56; ++y)
        for (int32_t x = 0; x < 56; ++x) {
          const TColor p = b->Pixel(x, y);
          if (p == clWhite) continue;
          const TColor under = plate->Pixel(ox + x, oy + y);
          const double dx = x + 0.5 - 26, dy = y + 0.5 - 26, r = std::sqrt(dx * dx + dy * dy);
          const double towardsShadow = 1.6 * dx + 2.0 * dy;
          if (r > 25.9 && r < 26.9 && towardsShadow < 0) {
            // Half-covered edge pixels: a mix of knob and panel, never of
            // knob and white.
            ++edges;
            EXPECT_LT(3 * Distance(p, under), Distance(p, clWhite)) << x << "," << y;
          } else if (r >= 27.0) {
            // The shadow darkens the panel that is really there.
            ++shadows;
            EXPECT_LE(Luma(p), Luma(under) + 6) << x << "," << y;
            EXPECT_LT(Distance(p, under), 150) << x << "," << y;
          }
        }
    EXPECT_GT(edges, 40);
    EXPECT_GT(shadows, 40);
  }
}

TEST(FacePlate, ButtonsSitInRecessesThatMeetTheirPictures) {
  const auto plate = Asset("IFacePlate");
  for (const art::TButtonLayout& s : art::EditorButtons()) {
    SCOPED_TRACE(s.Name);
    // The button control is 40 x 48 and shows its 38 x 45 picture at its
    // top-left; what it leaves uncovered, and the ring round the picture,
    // must be the recess floor the pictures' edges have.
    for (int32_t y = s.Top - 1; y <= s.Top + 47; ++y)
      for (int32_t x = s.Left - 1; x <= s.Left + 39; ++x) {
        const bool underPicture = x >= s.Left && x < s.Left + 38 && y >= s.Top && y < s.Top + 45;
        if (!underPicture) {
          EXPECT_EQ(plate->Pixel(x, y), art::kWellFloor) << x << "," << y;
        }
      }
  }
}

TEST(FacePlate, ThePanelsAreGreenAndCarryTheirCaptions) {
  const auto plate = Asset("IFacePlate");
  const auto background = art::PlateBackground();
  for (const art::TPanelLayout& p : art::EditorPanels()) {
    const TColor c = background->Pixel(p.Bounds.Left + 12, p.Bounds.Top + 12);
    EXPECT_GT(GreenOf(c), RedOf(c) + 25) << p.Name;
    EXPECT_GT(GreenOf(c), BlueOf(c) + 25) << p.Name;
    // Grey metal shows between the panels.
    const TColor m = background->Pixel(p.Bounds.Left - 2, p.Bounds.Top + 30);
    EXPECT_LE(std::abs(RedOf(m) - GreenOf(m)) + std::abs(GreenOf(m) - BlueOf(m)), 8) << p.Name;
    EXPECT_GT(Luma(m), 120) << p.Name;
  }
  TFont font;
  art::SetSmoothFont(font, "Arial", -12, true);
  for (const art::TCaption& c : art::PlateCaptions()) {
    const int32_t w = art::TextWidth(c.Text, font), h = art::TextHeight(font);
    int32_t light = 0;
    for (int32_t y = c.Top; y < c.Top + h; ++y)
      for (int32_t x = c.CentreX - w / 2; x < c.CentreX - w / 2 + w; ++x)
        if (Luma(plate->Pixel(x, y)) > 200) ++light;
    EXPECT_GT(light, 2 * w / 3) << c.Text;  // at least a stroke's worth per column
  }
}

TEST(FacePlate, TheDisplayFrameContinuesTheScreenTheFormDrawsOverIt) {
  // The plate shows both pictures in their frames as the form stretches
  // them, so the display's edge and the read-out meet the plate exactly.
  const auto plate = Asset("IFacePlate");
  TBitmap border(202, 88), hole(202, 18);
  border.Canvas().StretchDraw({0, 0, 202, 88}, *Asset("iDisplayBorder"));
  hole.Canvas().StretchDraw({0, 0, 202, 18}, *Asset("iLCDHole"));
  for (int32_t y = 0; y < 88; ++y)
    for (int32_t x = 0; x < 202; ++x)
      ASSERT_EQ(plate->Pixel(art::kDisplayBorderRect.Left + x, art::kDisplayBorderRect.Top + y), border.Pixel(x, y))
          << x << "," << y;
  for (int32_t y = 0; y < 18; ++y)
    for (int32_t x = 0; x < 202; ++x)
      ASSERT_EQ(plate->Pixel(art::kLCDHoleRect.Left + x, art::kLCDHoleRect.Top + y), hole.Pixel(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace tw
