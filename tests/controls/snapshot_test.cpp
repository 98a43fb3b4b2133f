// Renders one of each control into a picture, keeps it as a PNG in the build
// tree for people to look at, and checks a few pixels of the written file.
#include <gtest/gtest.h>

#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"

#include "controls/backgrounds.h"
#include "controls/led_button.h"
#include "controls/rubber_knob.h"
#include "platform/gui/controls.h"
#include "platform/random.h"
#include "test_pictures.h"

#ifndef TW_ARTEFACT_DIR
#define TW_ARTEFACT_DIR "."
#endif

namespace tw {
namespace {

constexpr TColor kKnobBody = 0x505860;
constexpr TColor kKnobRim = 0x30363C;
constexpr TColor kDot = 0xF0F0F0;
constexpr TColor kButtonBody = 0xB0B0B0;
constexpr TColor kLedOff = 0x101050;
constexpr TColor kLedOn = 0x2020FF;

TImage* Picture(TComponent* owner, int32_t w, int32_t h) {
  auto* image = new TImage(owner);
  image->SetBounds(0, 0, w, h);
  image->Picture().SetSize(w, h);
  image->Picture().Fill(clWhite);
  return image;
}

// A round knob: a dark rim around a lighter body, white (transparent) outside.
TImage* KnobPicture(TComponent* owner) {
  TImage* image = Picture(owner, 56, 56);
  TCanvas& c = image->Picture().Canvas();
  c.Pen.Color = kKnobRim;
  c.Brush.Color = kKnobRim;
  c.Ellipse(2, 2, 54, 54);
  c.Brush.Color = kKnobBody;
  c.Pen.Color = kKnobBody;
  c.Ellipse(5, 5, 51, 51);
  image->SetTransparent(true);
  image->Picture().SetTransparentColor(clWhite);
  return image;
}

// A glint: a few light pixels up and left on a transparent frame.
TImage* GlintPicture(TComponent* owner, int32_t shift) {
  TImage* image = Picture(owner, 36, 36);
  TCanvas& c = image->Picture().Canvas();
  c.Pen.Color = 0xC8C8C8;
  c.MoveTo(8 + shift, 14);
  c.LineTo(14 + shift, 8);
  image->SetTransparent(true);
  image->Picture().SetTransparentColor(clWhite);
  return image;
}

// A button picture: grey body with the LED in its upper half.
TImage* ButtonPicture(TComponent* owner, TColor led, bool down) {
  TImage* image = Picture(owner, 38, 45);
  TCanvas& c = image->Picture().Canvas();
  c.Pen.Color = 0x606060;
  c.Brush.Color = down ? 0x989898 : kButtonBody;
  c.RoundRect(1, 1, 37, 44, 8, 8);
  c.Pen.Color = led;
  c.Brush.Color = led;
  c.Ellipse(13, 8, 25, 20);
  return image;
}

TEST(Snapshot, KnobButtonsMetalAndPanelRenderIntoAPng) {
  SetRandomState(2024);
  TForm form(nullptr);
  form.SetBounds(0, 0, 420, 170);
  form.SetColor(clBtnFace);

  auto* metal = new TBrushedMetal(&form);
  metal->SetParent(&form);
  metal->SetBounds(0, 0, 420, 30);

  auto* panel = new TPaintedPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(10, 40, 150, 120);

  auto* knob = new TRubberKnob(&form);
  knob->SetParent(&form);
  knob->SetBounds(170, 45, 104, 104);
  knob->SetMainImage(KnobPicture(&form));
  knob->SetDisabledImage(KnobPicture(&form));
  knob->SetDotImage(testing::DotImage(&form, 6, kDot));
  for (int k = 1; k <= 4; ++k) knob->SetShimmer(k, GlintPicture(&form, k));
  knob->SetDiameter(52);
  knob->SetTextRadius(40);
  knob->SetDotRadius(12);
  knob->SetValue(0.5f);

  TRubberLEDButton* buttons[2];
  for (int k = 0; k < 2; ++k) {
    auto* b = new TRubberLEDButton(&form);
    b->SetParent(&form);
    b->SetBounds(300 + 50 * k, 70, 40, 48);
    b->SetUpOff(ButtonPicture(&form, kLedOff, false));
    b->SetDownOff(ButtonPicture(&form, kLedOff, true));
    b->SetUpOn(ButtonPicture(&form, kLedOn, false));
    b->SetDownOn(ButtonPicture(&form, kLedOn, true));
    buttons[k] = b;
  }
  buttons[1]->SetButtonState(rlbUpOn);
  form.PaintRect(form.ClientRect());

  const std::string path = std::string(TW_ARTEFACT_DIR) + "/controls_snapshot.png";
  ASSERT_TRUE(form.Picture().SaveToPNG(path));
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(w, 420);
  ASSERT_EQ(h, 170);
  auto at = [&](int32_t x, int32_t y) {
    const unsigned char* p = data + (static_cast<size_t>(y) * w + x) * 3;
    return RGBColour(p[0], p[1], p[2]);
  };

  // Knob: body at the centre, the dot twelve pixels above it, rim further out.
  EXPECT_EQ(at(170 + 52, 45 + 52), kKnobBody);
  EXPECT_EQ(at(170 + 52, 45 + 40), kDot);
  EXPECT_EQ(at(170 + 52, 45 + 52 + 25), kKnobRim);
  // Buttons: the unlit one's LED is dark, the lit one's bright; the body grey.
  EXPECT_EQ(at(300 + 19, 70 + 14), kLedOff);
  EXPECT_EQ(at(350 + 19, 70 + 14), kLedOn);
  EXPECT_EQ(at(300 + 19, 70 + 35), kButtonBody);
  // Brushed metal: the top-left pixel is one of the four shades, undarkened.
  const TColor m = at(0, 0);
  EXPECT_TRUE(m == metal->Light() || m == metal->MedLight() || m == metal->MedDark() || m == metal->Dark());
  // Painted panel: grey top border, green inside, the form at the corner.
  EXPECT_EQ(at(10 + 75, 40), 0x808080u);
  const TColor inside = at(10 + 20, 40 + 20);
  EXPECT_GE(GreenOf(inside), 0xE0);
  EXPECT_LE(RedOf(inside), 2);
  EXPECT_EQ(at(10, 40), clBtnFace);
  stbi_image_free(data);
}

}  // namespace
}  // namespace tw
