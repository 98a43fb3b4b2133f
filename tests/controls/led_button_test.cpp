/*
 * Drives an LED button through its form and judges it by one pixel of the form's picture, whose
 * colour names the state picture on show. The event handlers and the press and release helpers
 * append to one shared log, together with the picture visible at that moment. Comparing the whole
 * log therefore checks the order of LED change, repaint and event as well as the final state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/led_button.h"
#include "test_pictures.h"

namespace tw {
namespace {

using testing::SolidImage;

// Each picture is one colour, so the form's pixel tells which one is shown.
constexpr TColor kUpOff = 0x000010, kDownOff = 0x000020, kUpOn = 0x000030, kDownOn = 0x000040;
constexpr TColor kDisabledOff = 0x000050, kDisabledOn = 0x000060;

struct LEDButtonTest : ::testing::Test {
  TForm Form{nullptr};
  TRubberLEDButton* Button = nullptr;
  std::vector<std::string> Log;

  void SetUp() override {
    Form.SetBounds(0, 0, 200, 100);
    Button = new TRubberLEDButton(&Form);
    Button->SetParent(&Form);
    Button->SetBounds(20, 10, 40, 48);
    Button->SetUpOff(SolidImage(&Form, 38, 45, kUpOff));
    Button->SetDownOff(SolidImage(&Form, 38, 45, kDownOff));
    Button->SetUpOn(SolidImage(&Form, 38, 45, kUpOn));
    Button->SetDownOn(SolidImage(&Form, 38, 45, kDownOn));
    Button->SetDisabledOff(SolidImage(&Form, 38, 45, kDisabledOff));
    Button->SetDisabledOn(SolidImage(&Form, 38, 45, kDisabledOn));
    Button->OnLEDChange = [this](TObject* s) { Note(s, "led"); };
    Button->OnChange = [this](TObject* s) { Note(s, "change"); };
    // This first paint fills the form's picture, so a test can read the starting state before any
    // click.
    Form.PaintRect(Form.ClientRect());
  }
  // What the form shows at the button, as a picture name.
  std::string Shown() {
    // The button starts at (20, 10), so this point lies ten pixels inside it both ways, within the
    // 38 x 45 picture.
    switch (Form.Picture().Pixel(30, 20)) {
      case kUpOff: return "UpOff";
      case kDownOff: return "DownOff";
      case kUpOn: return "UpOn";
      case kDownOn: return "DownOn";
      case kDisabledOff: return "DisabledOff";
      case kDisabledOn: return "DisabledOn";
      default: return "?";
    }
  }
  void Note(TObject* sender, const std::string& what) {
    // Reading the state inside the callback matters: "led while UpOff lit" means LEDOn() was
    // already true while the form still showed the old picture.
    Log.push_back(what + (sender == Button ? "" : "(wrong sender)") + " while " + Shown() + (Button->LEDOn() ? " lit" : ""));
  }
  void Press() {
    Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, 30, 20);
    Log.push_back("pressed: " + Shown());
  }
  void Release(int32_t x = 30) {
    Form.HandleMouseUp(TMouseButton::mbLeft, 0, x, 20);
    Log.push_back("released: " + Shown());
  }
};

// The fixture never sets the quick-change mode, so this also pins it as the default.
TEST_F(LEDButtonTest, QuickChangeTogglesOnPress) {
  EXPECT_EQ(Shown(), "UpOff");
  Press();
  Release();
  Press();
  Release();
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "led while UpOff lit", "pressed: DownOn", "change while UpOn lit", "released: UpOn",
                     "led while UpOn", "pressed: DownOff", "change while UpOff", "released: UpOff"}));
}

TEST_F(LEDButtonTest, SlowChangeTogglesOnReleaseEvenOutsideTheButton) {
  Button->SetQuickChange(false);
  Press();
  // The button spans x 20 to 59, so 150 is well past its right edge.
  Release(150);  // the pointer has left the button; the primary button's release still arrives
  EXPECT_EQ(Log, (std::vector<std::string>{"pressed: DownOff", "led while DownOff lit", "change while UpOn lit",
                                           "released: UpOn"}));
  EXPECT_TRUE(Button->LEDOn());
}

TEST_F(LEDButtonTest, StateSetByCodeShowsAtOnceAndRaisesNothing) {
  Button->SetButtonState(rlbDownOn);
  EXPECT_TRUE(Button->LEDOn());
  EXPECT_EQ(Shown(), "DownOn");
  Button->SetButtonState(rlbUpOff);
  EXPECT_FALSE(Button->LEDOn());
  EXPECT_EQ(Shown(), "UpOff");
  EXPECT_TRUE(Log.empty());
}

TEST_F(LEDButtonTest, DisabledButtonShowsItsDisabledPicturesAndGetsNoClicks) {
  struct Case {
    TRubberLEDButtonState State;
    bool WithDisabledPictures;
    const char* Shown;
  };
  // Only the up states switch to a disabled picture, and without one they fall back to the
  // ordinary picture.
  const Case cases[] = {
      {rlbUpOff, true, "DisabledOff"}, {rlbUpOn, true, "DisabledOn"},  {rlbDownOff, true, "DownOff"},
      {rlbDownOn, true, "DownOn"},     {rlbUpOff, false, "UpOff"},     {rlbUpOn, false, "UpOn"},
  };
  TImage* disabledOff = Button->DisabledOff();
  TImage* disabledOn = Button->DisabledOn();
  for (const Case& c : cases) {
    // From the second round on the button is still disabled, so enabling it first makes the later
    // SetEnabled(false) a real change.
    Button->SetEnabled(true);
    Button->SetDisabledOff(c.WithDisabledPictures ? disabledOff : nullptr);
    Button->SetDisabledOn(c.WithDisabledPictures ? disabledOn : nullptr);
    Button->SetButtonState(c.State);
    Button->SetEnabled(false);  // paints at once
    EXPECT_EQ(Shown(), c.Shown);
  }
  Log.clear();
  Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, 30, 20);
  Form.HandleMouseUp(TMouseButton::mbLeft, 0, 30, 20);
  EXPECT_TRUE(Log.empty());
  Button->SetEnabled(true);
  // The last case left rlbUpOn, so this also shows that the click did not toggle the LED.
  EXPECT_EQ(Shown(), "UpOn");
}

TEST_F(LEDButtonTest, AMissingPictureDrawsNothing) {
  delete Button->DownOn();  // a picture that goes away is forgotten
  EXPECT_EQ(Button->DownOn(), nullptr);
  // This colour matches none of the six pictures, so finding it at the button proves that nothing
  // was drawn there.
  Form.SetColor(0x0A0B0C);
  Button->SetButtonState(rlbDownOn);
  EXPECT_EQ(Form.Picture().Pixel(30, 20), 0x0A0B0Cu);
}

}  // namespace
}  // namespace tw
