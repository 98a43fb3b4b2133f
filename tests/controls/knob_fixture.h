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
  TForm Form{nullptr};
  TImage* MainImage = nullptr;
  TImage* DisabledImage = nullptr;
  TImage* DotImage = nullptr;
  TImage* Shimmers[4] = {};
  TRubberKnob* Knob = nullptr;

  void SetUp() override {
    Form.SetBounds(0, 0, 300, 300);
    Form.SetColor(kFormColour);
    MainImage = SolidImage(&Form, 56, 56, kKnobColour, 0, true);
    DisabledImage = SolidImage(&Form, 56, 56, kDisabledColour, 0, true);
    DotImage = testing::DotImage(&Form, 6, kDotColour);
    for (int k = 0; k < 4; ++k) Shimmers[k] = SolidImage(&Form, 36, 36, kShimmerColour + k, 16, true);
    Knob = new TRubberKnob(&Form);
    Knob->SetParent(&Form);
    Knob->SetBounds(50, 60, 104, 104);
  }

  // The settings every knob of the editor has.
  void UseEditorSettings() {
    Knob->SetMainImage(MainImage);
    Knob->SetDisabledImage(DisabledImage);
    Knob->SetDotImage(DotImage);
    for (int k = 0; k < 4; ++k) Knob->SetShimmer(k + 1, Shimmers[k]);
    Knob->SetDiameter(52);
    Knob->SetTextRadius(40);
    Knob->SetTickRadius(30);
    Knob->SetDotRadius(12);
  }

  void Paint() { Form.UpdateInvalid(); }
  TColor At(int32_t x, int32_t y) { return Form.Picture().Pixel(x, y); }
  // Form coordinates of a point given relative to the knob's centre.
  int32_t X(int32_t dx) const { return Knob->Left() + Knob->CentreX() + dx; }
  int32_t Y(int32_t dy) const { return Knob->Top() + Knob->CentreY() + dy; }
  void Click(int32_t dx, int32_t dy) {
    Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, X(dx), Y(dy));
    Form.HandleMouseUp(TMouseButton::mbLeft, 0, X(dx), Y(dy));
  }
};

}  // namespace tw::testing
