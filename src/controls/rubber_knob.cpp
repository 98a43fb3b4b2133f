/*
 * Turns pointer angles and wheel notches into a value along a round scale, and shows that value by
 * moving a dot over a cached face. Setters such as SetTicks and SetWedge go through Rebuild, which
 * only marks the face stale; the next Paint builds it and later paints copy it. The mouse handlers
 * pass a new value to SetValue, which places the dot through DialPoint, and raise OnChanging only
 * if the value differs from before. DialPoint and AngleToValue map in opposite directions and must
 * keep the same angle convention.
 */
#include "controls/rubber_knob.h"

#include <cmath>
#include <initializer_list>

#include "controls/coordinates.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

}  // namespace

// Works in turns: with wedge 1/7, no offset and n = 11, position 0 lies at about 0.679 turns (244
// degrees), position 5 at 0.25 (the top) and position 10 at about -0.179 (-64 degrees). With n = 1
// the division by last gives no finite angle, so Valid stays false.
TDialPoint DialPoint(int32_t cx, int32_t cy, float i, int32_t n, float angleOffset, float wedge,
                     int32_t r, bool stretch) noexcept {
  const double last = static_cast<double>(n) - 1.0;
  const auto t = static_cast<float>(wedge / 2.0 - 0.25 + angleOffset +
                                    (1.0 - wedge) * ((last - i) / last));
  TDialPoint d;
  d.Degrees = RoundToInt(360.0 * t);
  // The angle is a 32-bit float, its cosine and sine are taken in double:
  // cosf/sinf round differently and move some positions by a pixel.
  const double a = static_cast<float>(kTwoPi * t);
  const double m = stretch ? static_cast<double>(1.03f) : 1.0;
  const double ox = std::cos(static_cast<double>(a)) * m * r;
  const double oy = std::sin(static_cast<double>(a)) * r;
  d.Valid = std::isfinite(t) && std::isfinite(ox) && std::isfinite(oy);
  if (!d.Valid) return d;
  d.P.X = ClampCoordinate(static_cast<int64_t>(cx) + RoundToInt(ox));
  // Subtracted because screen y grows downwards while the angle runs counterclockwise. The sum is
  // taken in 64 bits so that it cannot overflow before the clamp.
  d.P.Y = ClampCoordinate(static_cast<int64_t>(cy) - RoundToInt(oy));
  return d;
}

// Scans once from left to right and accepts only if the whole text is used up: " -3 " and "5."
// pass, while ".", "1e" and "10 dB" fail.
bool IsNumberText(const std::string& s) noexcept {
  const size_t n = s.size();
  size_t i = 0;
  auto digit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  while (digit(i)) { ++i; digits = true; }
  if (i < n && s[i] == '.') {
    ++i;
    while (digit(i)) { ++i; digits = true; }
  }
  // At least one digit is needed on either side of the point, which rules out a lone sign or
  // point.
  if (!digits) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  while (i < n && s[i] == ' ') ++i;
  return i == n;
}

TRubberKnob::TRubberKnob(TComponent* owner) : TGraphicControl(owner) {
  MaskFloatingPointExceptions();
  faceBitmap_ = std::make_unique<TBitmap>();
  dotControl_ = new TImage(this);  // owned: freed with the knob's components
  dotControl_->SetBounds(0, 0, 0, 0);
  dotControl_->Hide();
  dotControl_->SetEnabled(false);
  SetBounds(Left(), Top(), 100, 100);
  labels_ = std::make_unique<TStringList>(
      std::initializer_list<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
  labels_->OnChange = [this](TObject*) { LabelsChanged(); };
  // Set last, so that LabelsChanged ignores list events until the knob is fully built.
  created_ = true;
}

TRubberKnob::~TRubberKnob() {
  MarkDestroying();
  created_ = false;
  // Detached before the list is freed, so that no change event can reach a knob that is being torn
  // down.
  labels_->OnChange = nullptr;
  labels_.reset();
  dotControl_ = nullptr;  // freed as an owned component
  faceBitmap_.reset();
}

// Several changes in a row cost a single build at the next Paint. Nothing is marked during
// loading, but faceValid_ starts out false, so the first Paint builds the face anyway.
void TRubberKnob::Rebuild() {
  if (Loading() || Destroying()) return;
  faceValid_ = false;
  Invalidate();
}

void TRubberKnob::LabelsChanged() {
  if (created_) Rebuild();
}

void TRubberKnob::Refer(TImage* image) {
  if (image) image->FreeNotification(this);
}

void TRubberKnob::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation != TOperation::opRemove || Destroying()) return;
  bool changed = false;
  auto forget = [&](TImage*& ref) {
    if (ref == component) {
      ref = nullptr;
      changed = true;
    }
  };
  forget(mainImage_);
  forget(disabledImage_);
  forget(dotImage_);
  // One image can serve several roles, so every reference is tested.
  for (TImage*& image : shimmerImages_) forget(image);
  if (!changed) return;
  if (!dotImage_) dotControl_->Hide();
  // shimmers_ may still point to the image that is going away; a count of zero keeps Paint and
  // PlaceDot from using those entries.
  shimmerCount_ = 0;
  Rebuild();
}

void TRubberKnob::SetMainImage(TImage* image) {
  Refer(image);
  mainImage_ = image;
  Rebuild();
}

void TRubberKnob::SetDisabledImage(TImage* image) {
  Refer(image);
  disabledImage_ = image;
  // An enabled knob needs no rebuild here, because disabling it later drops the cached face.
  if (!Enabled()) Rebuild();
}

void TRubberKnob::SetDotImage(TImage* image) {
  Refer(image);
  dotImage_ = image;
  if (image) {
    // The size must be set before SetValue below, as PlaceDot centres the dot by the control's
    // width.
    dotControl_->SetBounds(dotControl_->Left(), dotControl_->Top(), image->Width(), image->Height());
    dotControl_->SetPicture(image->Picture());
    dotControl_->Show();
  } else {
    dotControl_->Hide();
  }
  dotControl_->SetTransparent(true);
  SetValue(0.0f);
}

TImage* TRubberKnob::Shimmer(int32_t index) const noexcept {
  if (index < 1 || index > 4) return nullptr;
  return shimmerImages_[index - 1];
}

void TRubberKnob::SetShimmer(int32_t index, TImage* image) {
  if (index < 1 || index > 4) return;
  Refer(image);
  shimmerImages_[index - 1] = image;
  shimmerCount_ = 0;
  Rebuild();
}

void TRubberKnob::SetDiameter(int32_t v) { diameter_ = v; Rebuild(); }
void TRubberKnob::SetTicks(int32_t v) { ticks_ = v; Rebuild(); }
void TRubberKnob::SetShowTicks(const std::string& v) { showTicks_ = v; Rebuild(); }
void TRubberKnob::SetWedge(float v) { wedge_ = v; Rebuild(); }
void TRubberKnob::SetAngleOffset(float v) { angleOffset_ = v; Rebuild(); }
void TRubberKnob::SetTextRadius(int32_t v) { textRadius_ = v; Rebuild(); }
void TRubberKnob::SetTickRadius(int32_t v) { tickRadius_ = v; Rebuild(); }
void TRubberKnob::SetDotRadius(int32_t v) { dotRadius_ = v; Rebuild(); }
void TRubberKnob::SetColour(TColor c) { colour_ = c; Rebuild(); }
void TRubberKnob::SetHilight(TColor c) { hilight_ = c; Rebuild(); }
void TRubberKnob::SetShadow(TColor c) { shadow_ = c; Rebuild(); }
void TRubberKnob::SetDoHilight(bool v) { doHilight_ = v; Rebuild(); }
void TRubberKnob::SetDoShadow(bool v) { doShadow_ = v; Rebuild(); }
void TRubberKnob::SetTransColour(TColor c) { transColour_ = c; Rebuild(); }

void TRubberKnob::SetLabels(const TStringList* list) {
  if (!labels_) {
    labels_ = std::make_unique<TStringList>();
  }
  labels_->OnChange = [this](TObject*) { LabelsChanged(); };
  if (list) labels_->Assign(*list);
  else labels_->Clear();
  Rebuild();
}

void TRubberKnob::SetValue(float v) {
  value_ = v;
  if (dotImage_) PlaceDot();
}

void TRubberKnob::PlaceDot() {
  // Maps 0..1 onto the tick positions without rounding: value 0.5 with 11 ticks gives position 5,
  // the top of the dial. A dot radius of 22 round a centre of (50, 50) then puts the dot at (50,
  // 28).
  const auto i = static_cast<float>(static_cast<double>(value_) * (static_cast<double>(ticks_) - 1.0));
  const TDialPoint d = DialPoint(centreX_, centreY_, i, ticks_, angleOffset_, wedge_, dotRadius_, false);
  if (!d.Valid) {
    // Degenerate geometry (Ticks 1, NaN value): there is nowhere to put it.
    dotControl_->Hide();
    return;
  }
  if (Enabled() && shimmerCount_ > 0 && d.P.X != lastDotX_ && d.P.Y != lastDotY_) {
    shimmerIndex_ = (shimmerIndex_ + 1) % shimmerCount_;
    Canvas().Draw(shimmerX_, shimmerY_, shimmers_[shimmerIndex_]->Picture());
    lastDotX_ = d.P.X;
    lastDotY_ = d.P.Y;
  }
  const int32_t hw = dotControl_->Width() / 2;
  // The dot is a sibling in the knob's parent, so the knob's own position is added to the point on
  // the dial.
  dotControl_->SetBounds(ClampCoordinate(static_cast<int64_t>(Left()) + d.P.X - hw),
                         ClampCoordinate(static_cast<int64_t>(Top()) + d.P.Y - hw),
                         dotControl_->Width(), dotControl_->Height());
  dotControl_->Show();
}

// Reverses DialPoint: finds the pointer's angle in turns, clamps it to the ends of the scale and
// interpolates. With wedge 1/7 and no offset, a pointer straight above the centre gives 0.25 turns
// and the value 0.5; one straight below gives 0.75, which clamps to the minimum end and the value
// 0.
float TRubberKnob::AngleToValue(int32_t x, int32_t y, float vp) const noexcept {
  if (x == centreX_ && y == centreY_) return vp;
  const double dx = static_cast<double>(x) - centreX_;
  const double dy = static_cast<double>(y) - centreY_;
  double h;
  if (dx == 0) h = dy < 0 ? 0.25 : 0.75;
  else if (dy == 0) h = dx > 0 ? 0.0 : 0.5;
  else if (dx > 0) h = std::atan(-dy / dx) / kTwoPi;
  else h = std::atan(-dy / dx) / kTwoPi + 0.5;
  h -= angleOffset_;
  const double low = wedge_ / 2.0 - 0.25;   // the maximum end
  const double high = 0.75 - wedge_ / 2.0;  // the minimum end
  if (h < low) h = low;
  else if (h > high) h = high;
  auto v = static_cast<float>((h - high) / (low - high));
  if (quantise_ && ticks_ > 0) {
    const double steps = static_cast<double>(ticks_) - 1.0;
    // With 11 ticks, 0.47 becomes 4.7 steps, rounds to 5 and returns 0.5.
    v = static_cast<float>(RoundToInt(steps * v) / steps);
  }
  return v;
}

void TRubberKnob::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  MaskFloatingPointExceptions();
  TGraphicControl::MouseDown(button, shift, x, y);
  if (!Enabled()) return;
  if ((shift & ssDouble) != 0 && button == TMouseButton::mbLeft && hasDefault_) {
    // The second press of a double click resets instead of pointing; the
    // release ends the edit as usual.
    tracking_ = false;
    const float vp = value_;
    SetValue(defaultValue_);
    if (value_ != vp && OnChanging) OnChanging(this);
    return;
  }
  tracking_ = true;
  // Pointing starts with the press itself, so a click without any movement already sets the value.
  MouseMove(shift, x, y);
}

// Rounds v to its grid before adding the notches. With 11 quantised ticks, 0.47 plus one notch
// goes from step 5 to step 6, giving 0.6; unquantised, 0.123 goes to 0.13, or to 0.124 with Shift.
// One tick would mean zero steps to divide by, so it takes the unquantised path.
float TRubberKnob::WheelValue(float v, int32_t notches, TShiftState shift) const noexcept {
  double next;
  if (quantise_ && ticks_ > 1) {
    const double steps = static_cast<double>(ticks_) - 1.0;
    const double position = static_cast<double>(RoundClamped(steps * static_cast<double>(v), -(1 << 20), 1 << 20));
    next = (position + notches) / steps;
  } else {
    const double step = (shift & ssShift) != 0 ? 0.001 : 0.01;
    // On the grid of the step, so that repeated notches land on round values.
    next = (RoundClamped(static_cast<double>(v) / step, -(1 << 24), 1 << 24) + notches) * step;
  }
  if (!(next >= 0.0)) next = 0.0;  // NaN too
  if (next > 1.0) next = 1.0;
  return static_cast<float>(next);
}

bool TRubberKnob::MouseWheel(TShiftState shift, int32_t notches, int32_t x, int32_t y) {
  MaskFloatingPointExceptions();
  TGraphicControl::MouseWheel(shift, notches, x, y);
  // The wheel is ignored during a drag, which would otherwise compete for the value, yet an
  // enabled knob still returns true.
  if (!Enabled() || tracking_ || notches == 0) return Enabled();
  const float vp = value_;
  SetValue(WheelValue(vp, notches, shift));
  // At an end of the scale the clamp leaves the value as it was, and neither event is raised.
  if (value_ == vp) return true;
  if (OnChanging) OnChanging(this);
  if (OnChange) OnChange(this);
  return true;
}

void TRubberKnob::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  MaskFloatingPointExceptions();
  TGraphicControl::MouseMove(shift, x, y);
  if (!tracking_) return;
  const float vp = value_;
  SetValue(AngleToValue(x, y, vp));
  if (value_ != vp && OnChanging) OnChanging(this);
}

void TRubberKnob::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  MaskFloatingPointExceptions();
  TGraphicControl::MouseUp(button, shift, x, y);
  tracking_ = false;
  if (OnChange) OnChange(this);
}

void TRubberKnob::SetEnabled(bool enabled) {
  // Dropped before the base call, so that any painting it causes already builds the face for the
  // new state.
  if (enabled != Enabled()) faceValid_ = false;
  TGraphicControl::SetEnabled(enabled);
}

void TRubberKnob::EnabledChanged() {
  MaskFloatingPointExceptions();
  TGraphicControl::EnabledChanged();
  faceValid_ = false;
  Repaint();
  dotControl_->Invalidate();
}

void TRubberKnob::FontChanged() {
  faceValid_ = false;
  TGraphicControl::FontChanged();
}

void TRubberKnob::SetParent(TWinControl* parent) {
  TGraphicControl::SetParent(parent);
  // The dot must follow to the same parent, because PlaceDot positions it in the parent's
  // coordinates.
  if (dotControl_) dotControl_->SetParent(parent);
}

void TRubberKnob::Paint() {
  MaskFloatingPointExceptions();
  if (!faceValid_) {
    faceBitmap_->SetSize(Width(), Height());
    faceBitmap_->SetTransparent(true);
    faceBitmap_->SetTransparentColor(transColour_);
    BuildFace();
    faceValid_ = true;
  }
  TCanvas& c = Canvas();
  c.Draw(0, 0, *faceBitmap_);
  // The glint is not part of the cached face, so it is drawn over it on each paint while enabled.
  if (Enabled() && shimmerCount_ > 0) c.Draw(shimmerX_, shimmerY_, shimmers_[shimmerIndex_]->Picture());
}

}  // namespace tw
