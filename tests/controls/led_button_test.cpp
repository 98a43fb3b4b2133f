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
  TForm form{nullptr};
  TRubberLEDButton* button = nullptr;
  std::vector<std::string> log;

  void SetUp() override {
    form.SetBounds(0, 0, 200, 100);
    button = new TRubberLEDButton(&form);
    button->SetParent(&form);
    button->SetBounds(20, 10, 40, 48);
    button->SetUpOff(SolidImage(&form, 38, 45, kUpOff));
    button->SetDownOff(SolidImage(&form, 38, 45, kDownOff));
    button->SetUpOn(SolidImage(&form, 38, 45, kUpOn));
    button->SetDownOn(SolidImage(&form, 38, 45, kDownOn));
    button->SetDisabledOff(SolidImage(&form, 38, 45, kDisabledOff));
    button->SetDisabledOn(SolidImage(&form, 38, 45, kDisabledOn));
    button->OnLEDChange = [this](TObject* s) { Note(s, "led"); };
    button->OnChange = [this](TObject* s) { Note(s, "change"); };
    form.PaintRect(form.ClientRect());
  }
  // What the form shows at the button, as a picture name.
  std::string Shown() {
    switch (form.Picture().Pixel(30, 20)) {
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
    log.push_back(what + (sender == button ? "" : "(wrong sender)") + " while " + Shown() + (button->LEDOn() ? " lit" : ""));
  }
  void Press() {
    form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, 30, 20);
    log.push_back("pressed: " + Shown());
  }
  void Release(int32_t x = 30) {
    form.HandleMouseUp(TMouseButton::mbLeft, 0, x, 20);
    log.push_back("released: " + Shown());
  }
};

TEST_F(LEDButtonTest, QuickChangeTogglesOnPress) {
  EXPECT_EQ(Shown(), "UpOff");
  Press();
  Release();
  Press();
  Release();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "led while UpOff lit", "pressed: DownOn", "change while UpOn lit", "released: UpOn",
                     "led while UpOn", "pressed: DownOff", "change while UpOff", "released: UpOff"}));
}

TEST_F(LEDButtonTest, SlowChangeTogglesOnReleaseEvenOutsideTheButton) {
  button->SetQuickChange(false);
  Press();
  Release(150);  // the pointer has left the button; the primary button's release still arrives
  EXPECT_EQ(log, (std::vector<std::string>{"pressed: DownOff", "led while DownOff lit", "change while UpOn lit",
                                           "released: UpOn"}));
  EXPECT_TRUE(button->LEDOn());
}

TEST_F(LEDButtonTest, StateSetByCodeShowsAtOnceAndRaisesNothing) {
  button->SetButtonState(rlbDownOn);
  EXPECT_TRUE(button->LEDOn());
  EXPECT_EQ(Shown(), "DownOn");
  button->SetButtonState(rlbUpOff);
  EXPECT_FALSE(button->LEDOn());
  EXPECT_EQ(Shown(), "UpOff");
  EXPECT_TRUE(log.empty());
}

TEST_F(LEDButtonTest, DisabledButtonShowsItsDisabledPicturesAndGetsNoClicks) {
  struct Case {
    TRubberLEDButtonState state;
    bool withDisabledPictures;
    const char* shown;
  };
  const Case cases[] = {
      {rlbUpOff, true, "DisabledOff"}, {rlbUpOn, true, "DisabledOn"},  {rlbDownOff, true, "DownOff"},
      {rlbDownOn, true, "DownOn"},     {rlbUpOff, false, "UpOff"},     {rlbUpOn, false, "UpOn"},
  };
  TImage* disabledOff = button->DisabledOff();
  TImage* disabledOn = button->DisabledOn();
  for (const Case& c : cases) {
    button->SetEnabled(true);
    button->SetDisabledOff(c.withDisabledPictures ? disabledOff : nullptr);
    button->SetDisabledOn(c.withDisabledPictures ? disabledOn : nullptr);
    button->SetButtonState(c.state);
    button->SetEnabled(false);  // paints at once
    EXPECT_EQ(Shown(), c.shown);
  }
  log.clear();
  form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, 30, 20);
  form.HandleMouseUp(TMouseButton::mbLeft, 0, 30, 20);
  EXPECT_TRUE(log.empty());
  button->SetEnabled(true);
  EXPECT_EQ(Shown(), "UpOn");
}

TEST_F(LEDButtonTest, AMissingPictureDrawsNothing) {
  delete button->DownOn();  // a picture that goes away is forgotten
  EXPECT_EQ(button->DownOn(), nullptr);
  form.SetColor(0x0A0B0C);
  button->SetButtonState(rlbDownOn);
  EXPECT_EQ(form.Picture().Pixel(30, 20), 0x0A0B0Cu);
}

}  // namespace
}  // namespace tw
