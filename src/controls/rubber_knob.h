#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/strings.h"

namespace tw {

// A point on the dial and its angle. Valid is false when the geometry is
// degenerate (a single position, a zero radius, NaN input): the point is then
// meaningless and nothing may be drawn at it.
struct TDialPoint {
  TPoint P;
  int32_t Degrees = 0;
  bool Valid = false;
};

// Position i of n on a dial around (cx, cy) at radius r. The scale starts at
// the lower left (position 0), runs clockwise over the top and ends at the
// lower right (position n - 1), leaving a gap of `wedge` turns at the bottom;
// angleOffset turns the whole scale counterclockwise, in turns. Angles are
// measured counterclockwise from "right" as seen on the screen. The stretch
// flag widens the circle by 3 % horizontally (used for the labels).
TDialPoint DialPoint(int32_t cx, int32_t cy, float i, int32_t n, float angleOffset, float wedge,
                     int32_t r, bool stretch) noexcept;

// The part of a knob's settings that places its scale texts.
struct TLabelGeometry {
  int32_t CentreX = 0;
  int32_t CentreY = 0;
  float AngleOffset = 0.0f;
  float Wedge = 1.0f / 7.0f;
  int32_t TextRadius = 39;
  float BotLabNudge = 0.0f;
};

// Where a knob prints scale text i of `labels`: the top-left corner of the
// text in the canvas's font (the knob's font, plain), and whether the text is
// drawn bold ("Off" is). Valid is false when the text has no usable position
// (one label, a zero radius) or is empty. The knob's face draws its labels
// here; anything else that prints a knob's scale (a face plate under a knob
// without labels) calls this so that the texts land where the knob's own
// would.
struct TLabelPlacement {
  TPoint At;
  bool Bold = false;
  bool Valid = false;
};
TLabelPlacement PlaceKnobLabel(const TCanvas& measure, const std::vector<std::string>& labels, int32_t i,
                               const TLabelGeometry& geometry);

// The angle offset that turns a scale by half a step of its ticks, so that
// texts at the positions sit between the tick marks (the clone knob's).
inline float HalfTickAngleOffset(float wedge, int32_t ticks) noexcept {
  return (1.0f - wedge) * 0.5f / static_cast<float>(ticks - 1);
}

// Whether a text is a number as the standard text-to-number conversion sees
// it (optional blanks, sign, digits with one decimal point, exponent).
bool IsNumberText(const std::string& s) noexcept;

// The rotary knob of the editor window: a windowless control that draws a
// cached face (labels round the dial, the knob bitmap, tick marks) once and
// afterwards only moves a small dot picture, and an optional glint ("shimmer")
// frame that changes as the dot moves. While a mouse button is held the value
// follows the angle of the pointer round the centre; 0 lies at the lower-left
// end of the scale and 1 at the lower-right end.
//
// The pictures belong to image controls elsewhere on the form (usually
// hidden); the knob only reads their bitmaps. The dot is shown by an image
// control of the knob's own, which lives in the knob's parent just above the
// knob and is disabled so that presses on it reach the knob.
class TRubberKnob : public TGraphicControl {
 public:
  explicit TRubberKnob(TComponent* owner);
  ~TRubberKnob() override;

  TImage* MainImage() const noexcept { return mainImage_; }
  void SetMainImage(TImage* image);
  TImage* DisabledImage() const noexcept { return disabledImage_; }
  void SetDisabledImage(TImage* image);
  TImage* DotImage() const noexcept { return dotImage_; }
  // Also moves the value to 0.
  void SetDotImage(TImage* image);
  TImage* Shimmer(int32_t index) const noexcept;  // 1..4
  void SetShimmer(int32_t index, TImage* image);  // 1..4
  TImage* Shimmer1() const noexcept { return Shimmer(1); }
  TImage* Shimmer2() const noexcept { return Shimmer(2); }
  TImage* Shimmer3() const noexcept { return Shimmer(3); }
  TImage* Shimmer4() const noexcept { return Shimmer(4); }
  void SetShimmer1(TImage* image) { SetShimmer(1, image); }
  void SetShimmer2(TImage* image) { SetShimmer(2, image); }
  void SetShimmer3(TImage* image) { SetShimmer(3, image); }
  void SetShimmer4(TImage* image) { SetShimmer(4, image); }

  // Knob bitmap offset: its top-left corner sits Diameter div 2 left of and
  // above the centre; 0 or less draws no knob bitmap.
  int32_t Diameter() const noexcept { return diameter_; }
  void SetDiameter(int32_t v);
  // Tick positions; also the quantisation steps and the dot's scale.
  int32_t Ticks() const noexcept { return ticks_; }
  void SetTicks(int32_t v);
  // Labels round the dial, the first at the minimum end. Editing the list
  // rebuilds the face.
  TStringList& Labels() noexcept { return *labels_; }
  // Copies the texts of the list (none clears the labels).
  void SetLabels(const TStringList* list);
  // A blank at position i draws tick i as a single pixel.
  const std::string& ShowTicks() const noexcept { return showTicks_; }
  void SetShowTicks(const std::string& v);
  // The gap at the bottom, in turns.
  float Wedge() const noexcept { return wedge_; }
  void SetWedge(float v);
  // Counterclockwise rotation of the scale, in turns.
  float AngleOffset() const noexcept { return angleOffset_; }
  void SetAngleOffset(float v);
  // Snap values set with the mouse to Ticks - 1 steps.
  bool Quantise() const noexcept { return quantise_; }
  void SetQuantise(bool v) { quantise_ = v; }
  // Inward shift of the two end labels (texts that are not numbers), as a
  // fraction of the wider end label's width.
  float BotLabNudge() const noexcept { return botLabNudge_; }
  void SetBotLabNudge(float v) { botLabNudge_ = v; }
  int32_t TextRadius() const noexcept { return textRadius_; }
  void SetTextRadius(int32_t v);
  int32_t TickRadius() const noexcept { return tickRadius_; }
  void SetTickRadius(int32_t v);
  int32_t DotRadius() const noexcept { return dotRadius_; }
  void SetDotRadius(int32_t v);
  // Stored only.
  float Min() const noexcept { return min_; }
  void SetMin(float v) { min_ = v; }
  float Max() const noexcept { return max_; }
  void SetMax(float v) { max_ = v; }

  // The value a double click sets, if any (set by code, not stored).
  bool HasDefaultValue() const noexcept { return hasDefault_; }
  float DefaultValue() const noexcept { return defaultValue_; }
  void SetDefaultValue(float v) noexcept {
    defaultValue_ = v;
    hasDefault_ = true;
  }
  // The value one wheel notch from v: one position of a quantised knob,
  // else a hundredth of the travel (a thousandth with Shift); kept in 0..1.
  float WheelValue(float v, int32_t notches, TShiftState shift) const noexcept;

  // The value, 0 at the minimum end and 1 at the maximum end; not clamped.
  float Value() const noexcept { return value_; }
  // Stores the value and moves the dot; raises no event.
  void SetValue(float v);

  TColor Colour() const noexcept { return colour_; }
  void SetColour(TColor c);
  TColor Hilight() const noexcept { return hilight_; }
  void SetHilight(TColor c);
  TColor Shadow() const noexcept { return shadow_; }
  void SetShadow(TColor c);
  bool DoHilight() const noexcept { return doHilight_; }
  void SetDoHilight(bool v);
  bool DoShadow() const noexcept { return doShadow_; }
  void SetDoShadow(bool v);
  TColor TransColour() const noexcept { return transColour_; }
  void SetTransColour(TColor c);

  // Raised on every mouse release.
  TNotifyEvent OnChange;
  // Raised during a drag whenever the value changed.
  TNotifyEvent OnChanging;

  // The value the pointer at (x, y) (control coordinates) stands for; vp is
  // the current value, kept when the pointer is exactly on the centre.
  float AngleToValue(int32_t x, int32_t y, float vp) const noexcept;

  void SetEnabled(bool enabled) override;
  void SetParent(TWinControl* parent) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  // A wheel notch and a double click are edits like a drag: the value moves
  // (OnChanging if it changed) and the edit ends (OnChange; for the double
  // click at its release).
  bool MouseWheel(TShiftState shift, int32_t notches, int32_t x, int32_t y) override;

  // Internal state, readable for the editor and for tests.
  TImage* DotControl() const noexcept { return dotControl_; }
  const TBitmap& FaceBitmap() const noexcept { return *faceBitmap_; }
  bool FaceValid() const noexcept { return faceValid_; }
  bool Tracking() const noexcept { return tracking_; }
  int32_t CentreX() const noexcept { return centreX_; }
  int32_t CentreY() const noexcept { return centreY_; }
  int32_t ShimmerCount() const noexcept { return shimmerCount_; }
  int32_t ShimmerIndex() const noexcept { return shimmerIndex_; }
  int32_t ShimmerX() const noexcept { return shimmerX_; }
  int32_t ShimmerY() const noexcept { return shimmerY_; }

 protected:
  void Paint() override;
  void EnabledChanged() override;
  void FontChanged() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Rebuild();
  void Refer(TImage* image);
  void LabelsChanged();
  void PlaceDot();
  void BuildFace();
  void DrawKnobImage(TCanvas& c);
  void DrawTicks(TCanvas& c);
  void DrawTick(TCanvas& c, TPoint p, TColor tl, TColor tr, TColor bl, TColor br);
  void SetUpShimmer();

  TImage* mainImage_ = nullptr;
  TImage* disabledImage_ = nullptr;
  TImage* dotImage_ = nullptr;
  TImage* shimmerImages_[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t diameter_ = 39;
  int32_t ticks_ = 11;
  std::unique_ptr<TStringList> labels_;
  std::string showTicks_;
  float wedge_ = 1.0f / 7.0f;
  float angleOffset_ = 0.0f;
  bool quantise_ = false;
  float botLabNudge_ = 0.0f;
  int32_t textRadius_ = 39;
  int32_t tickRadius_ = 30;
  int32_t dotRadius_ = 22;
  float min_ = 0.0f;
  float max_ = 1.0f;
  float value_ = 0.0f;
  float defaultValue_ = 0.0f;
  bool hasDefault_ = false;
  TColor colour_ = 0x303030;
  TColor hilight_ = 0x000000;
  TColor shadow_ = 0xF8F0F8;
  bool doHilight_ = false;
  bool doShadow_ = true;
  TColor transColour_ = 0xFFFFFF;

  std::unique_ptr<TBitmap> faceBitmap_;
  bool faceValid_ = false;
  bool tracking_ = false;
  int32_t centreX_ = 0;
  int32_t centreY_ = 0;
  TImage* dotControl_ = nullptr;
  TImage* shimmers_[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t shimmerCount_ = 0;
  int32_t shimmerIndex_ = 0;
  int32_t shimmerX_ = 0;
  int32_t shimmerY_ = 0;
  int32_t lastDotX_ = 0;
  int32_t lastDotY_ = 0;
  bool created_ = false;
};

}  // namespace tw
