/*
 * Keeps the light and the pressed look in step as the mouse goes down and up, and picks the
 * picture to paint from both. The mouse handlers flip ledOn_ through Toggle, then derive the new
 * state from it with SetButtonState, which repaints at once.
 */
#include "controls/led_button.h"

#include <initializer_list>

#include "platform/fpu.h"

namespace tw {

TRubberLEDButton::TRubberLEDButton(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(Left(), Top(), 40, 40);
}

void TRubberLEDButton::SetButtonState(TRubberLEDButtonState state) {
  state_ = state;
  ledOn_ = state == rlbUpOn || state == rlbDownOn;
  Repaint();
}

// A missing disabled picture falls back to the normal up picture; the down states ignore Enabled
// altogether.
TImage* TRubberLEDButton::CurrentPicture() const noexcept {
  const bool enabled = Enabled();
  switch (state_) {
    case rlbUpOff: return enabled || !disabledOff_ ? upOff_ : disabledOff_;
    case rlbDownOff: return downOff_;
    case rlbUpOn: return enabled || !disabledOn_ ? upOn_ : disabledOn_;
    case rlbDownOn: return downOn_;
  }
  return nullptr;
}

void TRubberLEDButton::Paint() {
  if (TImage* image = CurrentPicture()) Canvas().Draw(0, 0, image->Picture());
}

void TRubberLEDButton::EnabledChanged() {
  MaskFloatingPointExceptions();
  Repaint();
}

void TRubberLEDButton::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // No early exit, since one image may fill several slots and each must be cleared.
  for (TImage** ref : {&upOff_, &downOff_, &upOn_, &downOn_, &disabledOff_, &disabledOn_})
    if (*ref == component) *ref = nullptr;
  Invalidate();
}

// OnLEDChange runs before the caller updates state_, so a handler sees the new LEDOn but the old
// ButtonState.
void TRubberLEDButton::Toggle() {
  ledOn_ = !ledOn_;
  if (OnLEDChange) OnLEDChange(this);
}

void TRubberLEDButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  MaskFloatingPointExceptions();
  TGraphicControl::MouseDown(button, shift, x, y);
  if (quickChange_) Toggle();
  SetButtonState(ledOn_ ? rlbDownOn : rlbDownOff);
}

void TRubberLEDButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  MaskFloatingPointExceptions();
  TGraphicControl::MouseUp(button, shift, x, y);
  if (!quickChange_) Toggle();
  SetButtonState(ledOn_ ? rlbUpOn : rlbUpOff);
  if (OnChange) OnChange(this);
}

}  // namespace tw
