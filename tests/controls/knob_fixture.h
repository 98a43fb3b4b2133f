#pragma once

#include <gtest/gtest.h>

#include "controls/rubber_knob.h"
#include "platform/gui/controls.h"
#include "test_pictures.h"

namespace tw::testing {

constexpr TColor kFormColour = 0x5A5A5A;
constexpr TColor kKnobColour = 0x406080;
constexpr TColor kDisabledColour = 0x202020;
constexpr TColor kDotColour = 0x00C0FF;
// Shimmer frame k shows a 4 x 4 patch of kShimmerColour + k in its middle.
constexpr TColor kShimmerColour = 0xA00000;

// A form with the picture sources of the editor (synthetic, of the real
// sizes) and one knob at (50, 60).
struct KnobFixture : ::testing::Test {
  TForm form{nullptr};
  TImage* mainImage = nullptr;
  TImage* disabledImage = nullptr;
  TImage* dotImage = nullptr;
  TImage* shimmers[4] = {};
  TRubberKnob* knob = nullptr;

  void SetUp() override {
    form.SetBounds(0, 0, 300, 300);
    form.SetColor(kFormColour);
    mainImage = SolidImage(&form, 56, 56, kKnobColour, 0, true);
    disabledImage = SolidImage(&form, 56, 56, kDisabledColour, 0, true);
    dotImage = DotImage(&form, 6, kDotColour);
    for (int k = 0; k < 4; ++k) shimmers[k] = SolidImage(&form, 36, 36, kShimmerColour + k, 16, true);
    knob = new TRubberKnob(&form);
    knob->SetParent(&form);
    knob->SetBounds(50, 60, 104, 104);
  }

  // The settings every knob of the editor has.
  void UseEditorSettings() {
    knob->SetMainImage(mainImage);
    knob->SetDisabledImage(disabledImage);
    knob->SetDotImage(dotImage);
    for (int k = 0; k < 4; ++k) knob->SetShimmer(k + 1, shimmers[k]);
    knob->SetDiameter(52);
    knob->SetTextRadius(40);
    knob->SetTickRadius(30);
    knob->SetDotRadius(12);
  }

  void Paint() { form.UpdateInvalid(); }
  TColor At(int32_t x, int32_t y) { return form.Picture().Pixel(x, y); }
  // Form coordinates of a point given relative to the knob's centre.
  int32_t X(int32_t dx) const { return knob->Left() + knob->CentreX() + dx; }
  int32_t Y(int32_t dy) const { return knob->Top() + knob->CentreY() + dy; }
  void Click(int32_t dx, int32_t dy) {
    form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, X(dx), Y(dy));
    form.HandleMouseUp(TMouseButton::mbLeft, 0, X(dx), Y(dy));
  }
};

}  // namespace tw::testing
