// The editor's display: the clone map (a half-disc seen from the listener,
// one marker per clone by stereo position and timing delay, coloured by
// section, and the dry signal while it is audible) and the split read-out.
// The map repeats the stereo-placement arithmetic of the effect's set-up on
// the form's own control values, with the same clone tables.

#include <cmath>
#include <numbers>

#include "editor/throngwell_edit_form.h"
#include "effect/clone_tables.h"
#include "effect/throngwell.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {
namespace {

struct TMarkerColours {
  TColor Outline;
  TColor Fill;
};

constexpr TMarkerColours kUnison{RGBColour(0, 224, 0), RGBColour(0, 160, 0)};
constexpr TMarkerColours kBass{RGBColour(0, 0, 255), RGBColour(0, 0, 192)};
constexpr TMarkerColours kAlto{RGBColour(255, 0, 255), RGBColour(192, 0, 192)};
constexpr TMarkerColours kDry{RGBColour(255, 255, 255), RGBColour(192, 192, 192)};
constexpr TColor kAxes = RGBColour(0, 128, 0);

// Round to nearest, ties to even, of a finite or non-finite value (non-finite
// values land on the far side of the picture, which then clips them).
int32_t RoundPixel(double v) { return RoundClamped(v, -(1 << 20), 1 << 20); }

void DrawAxes(TCanvas& c, const TRect& r) {
  const int32_t cx = r.Left + (r.Right - r.Left) / 2;
  c.MoveTo(cx, r.Top);
  c.LineTo(cx, r.Bottom);
  c.MoveTo(r.Left, r.Bottom - 1);
  c.LineTo(r.Right, r.Bottom - 1);
}

// The upper half of an ellipse of relative size 0.8 f + 0.2, centred on the
// middle of the bottom edge.
void DrawArc(TCanvas& c, const TRect& r, float f) {
  const float k = 0.8f * f + 0.2f;
  const int32_t cx = r.Left + (r.Right - r.Left) / 2;
  const int32_t a = RoundPixel(static_cast<double>((r.Right - r.Left) / 2) * k);
  const int32_t h = RoundPixel(static_cast<double>(r.Bottom - r.Top) * k);
  c.Arc(cx - a, r.Bottom - h, cx + a, r.Bottom + h, cx + a, r.Bottom, cx - a, r.Bottom);
}

// A marker on the half-ellipse of relative size 0.8 dist + 0.2: pos 0 at its
// left end, 0.5 at the top, 1 at its right end.
void DrawClone(TCanvas& c, const TRect& r, const TMarkerColours& colours, float dist, float pos) {
  const float k = 0.8f * dist + 0.2f;
  const float angle = (pos - 0.5f) * std::numbers::pi_v<float>;
  const int32_t hw = (r.Right - r.Left) / 2;
  const int32_t h = r.Bottom - r.Top;
  const int32_t x = r.Left + hw + RoundPixel(std::sin(static_cast<double>(angle)) * hw * k);
  const int32_t y = r.Bottom - RoundPixel(std::cos(static_cast<double>(angle)) * h * k);
  c.Brush.Color = clBlack;
  c.Pen.Color = colours.Outline;
  c.RoundRect(x - 3, y - 2, x + 3, y + 2, 3, 3);
  c.Brush.Color = colours.Fill;
  c.Pen.Color = colours.Fill;
  c.Rectangle(x - 2, y - 1, x + 2, y + 1);
}

// The section's colours of the ring clone i reads (modes that stored values
// never give show the unison's).
const TMarkerColours& CloneColours(int32_t mode, int32_t i) {
  static const TMarkerColours* const kBySection[3] = {&kUnison, &kBass, &kAlto};
  return *kBySection[CloneSection(mode, i, 0)];
}

}  // namespace

void tThrongwellEditForm::DrawDisplay() {
  if (!displayBitmap_) return;
  MaskFloatingPointExceptions();
  TBitmap& bitmap = *displayBitmap_;
  // At the form's scale, so that the arcs and markers are drawn on the fine
  // grid rather than enlarged.
  bitmap.SetScale(PaintScale());
  bitmap.SetSize(pbDisplay->Width() * PaintScale(), pbDisplay->Height() * PaintScale());
  const TRect r{0, 0, pbDisplay->Width(), pbDisplay->Height()};
  TCanvas& c = bitmap.Canvas();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Pen.Style = TPenStyle::psSolid;

  // The part of the border picture that lies under the display.
  const int32_t bx = iDisplayBorder->Left() - pbDisplay->Left();
  const int32_t by = iDisplayBorder->Top() - pbDisplay->Top();
  c.StretchDraw({bx, by, bx + iDisplayBorder->Width(), by + iDisplayBorder->Height()}, iDisplayBorder->Picture());

  c.Pen.Color = kAxes;
  DrawAxes(c, r);
  DrawArc(c, r, 0.0f);
  DrawArc(c, r, 0.5f);
  DrawArc(c, r, 1.0f);

  const TRect area{4, 7, r.Right - 4, r.Bottom - 5};
  const TControlValues& v = values_;
  const int32_t s = (v.Section < 0 ? -(v.Section % 4) : v.Section % 4);
  // A raw clone value can reach the form before the effect normalises it:
  // the count stays within the 32 clones the tables describe.
  const int32_t n = RoundClamped(31.0 * static_cast<double>(v.Knob[kClones]), 0, kCloneCount - 1) + 1;
  const float focus = v.Knob[kFocus];
  const float balance = v.Knob[kBalance];

  for (int32_t i = 0; i < n; ++i) {
    const int32_t slot = SectionOrder[static_cast<size_t>(s)][static_cast<size_t>(i)];
    const float pos = 1.0f - ClonePosition(i, n, s, focus, balance);
    const float dist = static_cast<float>(TimingTable[static_cast<size_t>(slot)]) * v.Knob[kTiming] / 1000.0f;
    DrawClone(c, area, CloneColours(v.Split, i), dist, pos);
  }
  // The dry signal while it is heard, at the centre of the spread.
  if (v.Knob[kMix] < kDryHeardBelowMix)
    DrawClone(c, area, kDry, v.Knob[kDryDelay], 1.0f - SpreadCentre(focus, balance));
}

void tThrongwellEditForm::pbDisplayPaint() {
  if (displayBitmap_) pbDisplay->Canvas().Draw(0, 0, *displayBitmap_);
}

void tThrongwellEditForm::ShowLCDRow(const std::string& prefix, const std::vector<TLabel*>& labels) {
  // Kept for the end of a value read-out, which lies over the row meanwhile.
  if (&labels != &splitLabels_) {
    splitPrefix_ = prefix;
    splitLabels_ = labels;
  }
  if (readoutKnob_ != nullptr) return;
  for (TLabel* l : {labLCDSetup, labLCDBass, labLCDDiv1, labLCDUnison, labLCDDiv2, labLCDAlto}) l->Hide();
  int32_t x = iLCDHole->Left() + 4;
  labLCDSetup->SetCaption(prefix);
  for (TLabel* l : labels) {
    l->SetLeft(x);
    l->Show();
    x += l->Width() + 2;
  }
}

void tThrongwellEditForm::ShowLCDRowForSplit(int32_t mode) {
  switch (mode) {
    case 0: ShowLCDRow("All ", {labLCDSetup, labLCDUnison}); break;
    case 1: ShowLCDRow("All ", {labLCDSetup, labLCDBass}); break;
    case 2: ShowLCDRow("All ", {labLCDSetup, labLCDAlto}); break;
    case 3: ShowLCDRow("2-way: ", {labLCDSetup, labLCDBass, labLCDDiv1, labLCDUnison}); break;
    case 4: ShowLCDRow("2-way: ", {labLCDSetup, labLCDUnison, labLCDDiv1, labLCDAlto}); break;
    case 5:
      ShowLCDRow("3-way: ", {labLCDSetup, labLCDBass, labLCDDiv1, labLCDUnison, labLCDDiv2, labLCDAlto});
      break;
    default: break;  // any other mode leaves the read-out as it was
  }
}

}  // namespace tw
