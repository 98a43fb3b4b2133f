#pragma once

#include <cstdint>

#include "platform/gui/controls.h"
#include "platform/gui/stdctrls.h"

namespace tw {

enum TRubberLEDButtonState : uint8_t { rlbUpOff = 0, rlbDownOff = 1, rlbUpOn = 2, rlbDownOn = 3 };

// A push button with an indicator light, shown as one of four pictures (up
// or down, light off or on) that belong to image controls elsewhere on the
// form. A click toggles the light: on press with QuickChange (so a group of
// buttons can switch the others off at once), on release without it. While
// disabled the up pictures give way to the disabled ones where assigned.
class TRubberLEDButton : public TGraphicControl {
 public:
  explicit TRubberLEDButton(TComponent* owner);

  TImage* UpOff() const noexcept { return upOff_; }
  void SetUpOff(TImage* image) { Refer(image); upOff_ = image; Invalidate(); }
  TImage* DownOff() const noexcept { return downOff_; }
  void SetDownOff(TImage* image) { Refer(image); downOff_ = image; Invalidate(); }
  TImage* UpOn() const noexcept { return upOn_; }
  void SetUpOn(TImage* image) { Refer(image); upOn_ = image; Invalidate(); }
  TImage* DownOn() const noexcept { return downOn_; }
  void SetDownOn(TImage* image) { Refer(image); downOn_ = image; Invalidate(); }
  TImage* DisabledOff() const noexcept { return disabledOff_; }
  void SetDisabledOff(TImage* image) { Refer(image); disabledOff_ = image; }
  TImage* DisabledOn() const noexcept { return disabledOn_; }
  void SetDisabledOn(TImage* image) { Refer(image); disabledOn_ = image; }

  TRubberLEDButtonState ButtonState() const noexcept { return state_; }
  // Shows the state at once and sets the light to match; raises nothing.
  void SetButtonState(TRubberLEDButtonState state);
  bool QuickChange() const noexcept { return quickChange_; }
  void SetQuickChange(bool v) noexcept { quickChange_ = v; }
  bool LEDOn() const noexcept { return ledOn_; }

  // The picture painted for the current state and enabled state (or null).
  TImage* CurrentPicture() const noexcept;

  // Raised after every release.
  TNotifyEvent OnChange;
  // Raised right after each toggle of the light.
  TNotifyEvent OnLEDChange;

  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void Paint() override;
  void EnabledChanged() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Toggle();
  void Refer(TImage* image) {
    if (image) image->FreeNotification(this);
  }

  TImage* upOff_ = nullptr;
  TImage* downOff_ = nullptr;
  TImage* upOn_ = nullptr;
  TImage* downOn_ = nullptr;
  TImage* disabledOff_ = nullptr;
  TImage* disabledOn_ = nullptr;
  TRubberLEDButtonState state_ = rlbUpOff;
  bool quickChange_ = true;
  bool ledOn_ = false;
};

}  // namespace tw
