// The editor's face put together from the built-in pictures as the form
// shows them: the plate, the knobs with their dots and glints, the buttons,
// the display and the read-out. Written as PNG files for people to judge;
// the checks are about what would show a fault on the form (white corners,
// a missing dot).
#include <string>
#include <vector>

#include "art_fixture.h"
#include "controls/led_button.h"
#include "controls/rubber_knob.h"
#include "editor_art.h"
#include "platform/gui/controls.h"
#include "platform/gui/stdctrls.h"
#include "platform/random.h"
#include "pictures.h"
#include "plate.h"

namespace tw {
namespace {

using art::EditorButtons;
using art::EditorKnobs;
using testing::Asset;

// A hidden picture source, as the form resource has them: an image control
// (not on the form) of the resource's size holding the picture.
TImage* Source(TForm& form, const std::string& name, bool transparent) {
  auto* image = new TImage(&form);
  image->SetName(name);
  image->SetPicture(*Asset(name));
  const int32_t w = image->Picture().Width(), h = image->Picture().Height();
  if (w == 56) image->SetBounds(0, 0, 53, 53);
  else if (w == 36) image->SetBounds(0, 0, 37, 37);
  else if (w == 38) image->SetBounds(0, 0, 38, 46);
  else image->SetBounds(0, 0, w, h);
  image->SetTransparent(transparent);
  if (transparent) image->Picture().SetTransparentColor(clWhite);
  return image;
}

struct Editor {
  TForm Form{nullptr};
  std::vector<TRubberKnob*> Knobs;
  std::vector<TRubberLEDButton*> Buttons;
  TImage* Display = nullptr;

  Editor() {
    Form.SetBounds(0, 0, 828, 423);
    auto* plate = new TImage(&Form);
    plate->SetParent(&Form);
    plate->SetBounds(0, 0, 828, 423);
    plate->SetPicture(*Asset("IFacePlate"));

    auto img = [this](const char* name, bool t) { return Source(Form, name, t); };
    TImage* dot = img("InnerDot", true);
    TImage* shimmer[4] = {img("IShimmer1", true), img("IShimmer2", true), img("IShimmer3", true),
                          img("IShimmer4", true)};
    TImage* tones[3][2] = {{img("iKnobLight", true), img("iKnobLightDisabled", true)},
                           {img("iKnob", true), img("iKnobDisabled", true)},
                           {img("iKnobDark", true), img("iKnobDarkDisabled", true)}};
    for (const art::TKnobLayout& k : EditorKnobs()) {
      auto* knob = new TRubberKnob(&Form);
      knob->SetParent(&Form);
      knob->SetBounds(k.Left, k.Top, k.Width, k.Height);
      TImage* const* tone = tones[static_cast<int>(k.Tone)];
      knob->SetMainImage(tone[0]);
      knob->SetDisabledImage(tone[1]);
      knob->SetDotImage(dot);
      for (int s = 0; s < 4; ++s) knob->SetShimmer(s + 1, shimmer[s]);
      knob->SetDiameter(art::kKnobDiameter);
      knob->SetTicks(k.Ticks);
      knob->SetAngleOffset(k.AngleOffset);
      knob->SetWedge(art::kWedge);
      knob->SetTextRadius(art::kTextRadius);
      knob->SetTickRadius(art::kTickRadius);
      knob->SetDotRadius(art::kDotRadius);
      knob->SetColour(art::kTickColour);
      knob->SetShadow(art::kTickShadow);
      knob->SetHilight(0xF8F0F8);
      knob->SetDoHilight(false);
      knob->SetDoShadow(true);
      knob->Labels().Clear();  // the plate prints the scales
      // The clone counts' ticks are full, the others single pixels; the
      // unison formants knob has full ticks at its even positions.
      std::string mask;
      if (k.Ticks == 32) for (int t = 0; t < 16; ++t) mask += " .";
      if (k.Ticks == 21) mask = std::string(39, ' ');
      for (size_t t = 0; k.Ticks == 21 && t < mask.size(); t += 2) mask[t] = '.';
      knob->SetShowTicks(mask);
      Knobs.push_back(knob);
    }
    TImage* up = img("iUpOn", false);
    TImage* downOff = img("iDownOff", false);
    TImage* downOn = img("iDownOn", false);
    TImage* disOff = img("iUpOffDis", false);
    TImage* disOn = img("IUpOnDis", false);
    for (const art::TButtonLayout& s : EditorButtons()) {
      auto* b = new TRubberLEDButton(&Form);
      b->SetParent(&Form);
      b->SetBounds(s.Left, s.Top, 40, 48);
      b->SetUpOff(img(s.UpOff, false));
      b->SetDownOff(downOff);
      b->SetUpOn(up);
      b->SetDownOn(downOn);
      b->SetDisabledOff(disOff);
      b->SetDisabledOn(disOn);
      Buttons.push_back(b);
    }

    // The display: its background is the part of the border picture under
    // it, with the three arcs and a few clone markers for the look.
    Display = new TImage(&Form);
    Display->SetParent(&Form);
    Display->SetBounds(art::kDisplayRect.Left, art::kDisplayRect.Top, 190, 81);
    TBitmap screen(190, 81);
    TCanvas& c = screen.Canvas();
    c.StretchDraw({-6, -4, 196, 84}, *Asset("iDisplayBorder"));
    c.Pen.Color = RGBColour(0, 128, 0);
    c.MoveTo(95, 0);
    c.LineTo(95, 81);
    c.MoveTo(0, 80);
    c.LineTo(190, 80);
    for (int k : {19, 57, 95}) {
      const int h = k == 19 ? 16 : (k == 57 ? 49 : 81);
      c.Brush.Style = TBrushStyle::bsClear;
      c.Arc(95 - k, 81 - h, 95 + k, 81 + h, 95 + k, 81, 95 - k, 81);
    }
    const struct { int X, Y; TColor Outline, Fill; } markers[] = {
        {103, 64, RGBColour(0, 224, 0), RGBColour(0, 160, 0)}, {80, 50, RGBColour(0, 0, 255), RGBColour(0, 0, 192)},
        {130, 40, RGBColour(255, 0, 255), RGBColour(192, 0, 192)}, {60, 30, RGBColour(0, 224, 0), RGBColour(0, 160, 0)},
        {95, 20, RGBColour(255, 255, 255), RGBColour(192, 192, 192)}};
    for (const auto& m : markers) {
      c.Brush.Style = TBrushStyle::bsSolid;
      c.Brush.Color = clBlack;
      c.Pen.Color = m.Outline;
      c.RoundRect(m.X - 3, m.Y - 2, m.X + 3, m.Y + 2, 3, 3);
      c.Brush.Color = m.Fill;
      c.Pen.Color = m.Fill;
      c.Rectangle(m.X - 2, m.Y - 1, m.X + 2, m.Y + 1);
    }
    Display->SetPicture(screen);

    auto* lcd = new TImage(&Form);
    lcd->SetParent(&Form);
    lcd->SetBounds(art::kLCDHoleRect.Left, art::kLCDHoleRect.Top, 202, 18);
    lcd->SetStretch(true);
    lcd->SetPicture(*Asset("iLCDHole"));
    int32_t x = art::kLCDHoleRect.Left + 4;
    for (const auto& [text, colour] : std::vector<std::pair<std::string, TColor>>{
             {"3-way: ", RGBColour(0, 206, 0)}, {"Bass", RGBColour(94, 94, 255)}, {":", RGBColour(0, 191, 0)},
             {"Unison", RGBColour(0, 206, 0)}, {":", RGBColour(0, 191, 0)}, {"Alto", RGBColour(255, 64, 255)}})
      x += Label(text, x, 147, colour, true) + 2;
    Label("V4.2", 221, 28, 0x505050, false);
    Label("V4.2", 220, 27, clWhite, false);
    Label("Unshifted", 452, 179, 0x505050, true);
    Label("Unshifted", 451, 178, clWhite, true);
  }

  // A transparent label sized to its text, as the form's labels are.
  int32_t Label(const std::string& text, int32_t x, int32_t y, TColor colour, bool bold) {
    auto* l = new TLabel(&Form);
    l->SetParent(&Form);
    l->SetTransparent(true);
    TFont f;
    f.SetColor(colour);
    f.SetStyle(bold ? fsBold : 0);
    l->SetParentFont(false);
    l->SetFont(f);
    l->SetBounds(x, y, 10, 10);
    l->SetCaption(text);
    return l->Width();
  }

  TBitmap& Picture() {
    Form.PaintRect(Form.ClientRect());
    return Form.Picture();
  }
};

TEST(EditorPreview, TheFaceWithKnobsButtonsAndDisplayIsWrittenAndShowsNoWhiteCorners) {
  SetRandomState(1);
  Editor e;
  const float values[] = {0.3f, 0.6f, 0.0f, 0.5f, 0.4839f, 0.5f, 0.0f, 0.5f, 0.5f,
                          0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0.5f, 1.0f, 0.2f, 0.75f};
  for (size_t i = 0; i < e.Knobs.size(); ++i) e.Knobs[i]->SetValue(values[i]);
  e.Knobs[3]->SetEnabled(false);   // dynamics rate, with the dynamics off
  e.Knobs[7]->SetEnabled(false);   // bass and alto knobs in "All Unison"
  e.Knobs[8]->SetEnabled(false);
  e.Knobs[11]->SetEnabled(false);
  e.Knobs[12]->SetEnabled(false);
  e.Knobs[16]->SetEnabled(false);  // dry delay at full mix
  e.Buttons[0]->SetButtonState(rlbUpOn);
  e.Buttons[1]->SetEnabled(false);
  e.Buttons[2]->SetButtonState(rlbUpOn);
  e.Buttons[4]->SetButtonState(rlbDownOff);
  const TBitmap& face = e.Picture();
  testing::WriteArtefact(face, "editor_preview");

  // No white shows round a button or in a knob's square.
  for (const art::TButtonLayout& s : EditorButtons())
    for (int32_t y = s.Top; y < s.Top + 48; ++y)
      for (int32_t x = s.Left; x < s.Left + 40; ++x) ASSERT_NE(face.Pixel(x, y), clWhite) << s.Name << " " << x << "," << y;
  for (const art::TKnobLayout& k : EditorKnobs())
    for (int32_t y = k.CentreY() - 28; y < k.CentreY() + 30; ++y)
      for (int32_t x = k.CentreX() - 28; x < k.CentreX() + 30; ++x) ASSERT_NE(face.Pixel(x, y), clWhite) << k.Name;
  // Every enabled knob's dot: its bright middle lies on the dial point.
  for (TRubberKnob* knob : e.Knobs) {
    const TImage* dot = knob->DotControl();
    const TColor middle = face.Pixel(dot->Left() + 2, dot->Top() + 2);
    EXPECT_GT(testing::Luma(middle), 220) << knob->Left() << "," << knob->Top();
  }
}

TEST(EditorPreview, ASheetOfTheSmallPicturesOnThePanelsColourIsWritten) {
  // Knobs keyed over their seat colour with the dot and, on the enabled
  // ones, each glint frame in turn; the buttons in every state; enlarged
  // 3x for looking at the details.
  TBitmap sheet(6 * 64 + 8, 64 + 56 + 8, 0x305A32);
  TCanvas& c = sheet.Canvas();
  const char* knobs[] = {"iKnobLight", "iKnobLightDisabled", "iKnob", "iKnobDisabled", "iKnobDark", "iKnobDarkDisabled"};
  const art::TKnobTone tones[] = {art::TKnobTone::Light, art::TKnobTone::Normal, art::TKnobTone::Dark};
  const auto dot = Asset("InnerDot");
  dot->SetTransparent(true);
  dot->SetTransparentColor(clWhite);
  for (int k = 0; k < 6; ++k) {
    const int32_t x = 8 + 64 * k, y = 8;
    const TColor seat = art::ToColour(art::SeatColour(tones[k / 2]));
    c.Brush.Color = seat;
    c.FillRect({x - 4, y - 4, x + 60, y + 60});
    auto knob = Asset(knobs[k]);
    knob->SetTransparent(true);
    knob->SetTransparentColor(clWhite);
    c.Draw(x, y, *knob);
    if (k % 2 == 0) {
      auto glint = Asset("IShimmer" + std::to_string(k / 2 + 1));
      glint->SetTransparent(true);
      glint->SetTransparentColor(clWhite);
      c.Draw(x + 26 - 18, y + 26 - 18, *glint);
    }
    c.Draw(x + 26 - 3 + 8, y + 26 - 3 - 9, *dot);
  }
  const char* buttons[] = {"iUpOff", "IUpOff2", "IUpOff3", "IUpOff4", "iUpOn", "iDownOff", "iDownOn", "iUpOffDis", "IUpOnDis"};
  c.Brush.Color = art::kWellFloor;
  c.FillRect({4, 76, 4 + 9 * 42 + 2, 76 + 49});
  for (int k = 0; k < 9; ++k) c.Draw(6 + 42 * k, 78, *Asset(buttons[k]));
  testing::WriteArtefact(sheet, "editor_pictures_sheet");
  // The dot drawn over each knob keeps its bright middle.
  for (int k = 0; k < 6; ++k) EXPECT_GT(testing::Luma(sheet.Pixel(8 + 64 * k + 26 + 8 - 1, 8 + 26 - 9 - 1)), 220) << k;
}

}  // namespace
}  // namespace tw
