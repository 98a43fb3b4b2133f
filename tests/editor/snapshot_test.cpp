// Whole-editor pictures of a real effect as a host sees it once connected:
// at the defaults and at the "Full choir" preset, kept as PNGs at 1:1 and
// 3x for people to look at, with a few pixels checked that do not depend on
// the artwork.
#include "editor/editor_snapshot.h"
#include "editor_fixture.h"
#include "parameters.h"

namespace tw::edtest {
namespace {

constexpr TRect kDisplay{41, 60, 41 + 190, 60 + 81};
constexpr TRect kLCDStrip{35, 145, 237, 163};

std::unique_ptr<TBitmap> Render(const float stored[21]) {
  auto picture = std::make_unique<TBitmap>();
  EXPECT_TRUE(RenderEditorPicture(stored, *picture));
  return picture;
}

int32_t MarkersOf(const TBitmap& editor, const TMarkerKind& kind) {
  TBitmap display(190, 81, clBlack);
  for (int32_t y = 0; y < 81; ++y)
    for (int32_t x = 0; x < 190; ++x) display.SetPixel(x, y, editor.Pixel(kDisplay.Left + x, kDisplay.Top + y));
  int32_t n = 0;
  for (const TMarker& m : FindMarkers(display)) n += m.Kind == &kind ? 1 : 0;
  return n;
}

TEST(EditorSnapshot, Defaults) {
  const auto values = throngwell::host::DefaultValues();
  const std::unique_ptr<TBitmap> picture = Render(values.data());
  const TBitmap& p = *picture;
  ASSERT_EQ(p.Width(), 828);
  ASSERT_EQ(p.Height(), 423);
  SaveArtefact(p, "editor_defaults.png");
  SaveArtefact(p, "editor_defaults_3x.png", 3);
  // The clone map of 16 unison clones: clone 0 at (103, 64) of the display.
  EXPECT_TRUE(MarkerAt(p, kDisplay.Left + 103, kDisplay.Top + 64, kUnison));
  EXPECT_GE(MarkersOf(p, kUnison), 10);
  EXPECT_EQ(MarkersOf(p, kBass) + MarkersOf(p, kAlto) + MarkersOf(p, kDry), 0);
  // "All Unison" in green; no bass or alto name.
  EXPECT_GT(CountColour(p, RGBColour(0, 206, 0), kLCDStrip), 0);
  EXPECT_EQ(CountColour(p, RGBColour(94, 94, 255), kLCDStrip), 0);
  EXPECT_EQ(CountColour(p, RGBColour(255, 64, 255), kLCDStrip), 0);
}

TEST(EditorSnapshot, FullChoir) {
  const throngwell::host::Preset* preset = throngwell::host::FindPreset("Full choir");
  ASSERT_NE(preset, nullptr);
  const auto values = throngwell::host::PresetValues(*preset);
  ASSERT_EQ(values[kSplit], 1.0f) << "the preset is expected to sing in all three sections";
  const std::unique_ptr<TBitmap> picture = Render(values.data());
  const TBitmap& p = *picture;
  SaveArtefact(p, "editor_full_choir.png");
  SaveArtefact(p, "editor_full_choir_3x.png", 3);
  // All three sections in the map and in the read-out ("3-way: Bass:Unison:Alto").
  EXPECT_GT(MarkersOf(p, kBass), 0);
  EXPECT_GT(MarkersOf(p, kUnison), 0);
  EXPECT_GT(MarkersOf(p, kAlto), 0);
  EXPECT_GT(CountColour(p, RGBColour(94, 94, 255), kLCDStrip), 0);
  EXPECT_GT(CountColour(p, RGBColour(255, 64, 255), kLCDStrip), 0);
  // Differs from the defaults, and only where the controls are.
  const std::unique_ptr<TBitmap> defaults = Render(throngwell::host::DefaultValues().data());
  const TBitmap& d = *defaults;
  EXPECT_NE(p.Pixels(), d.Pixels());
  EXPECT_EQ(p.Pixel(2, 2), d.Pixel(2, 2));
}

}  // namespace
}  // namespace tw::edtest

namespace tw::edtest {
namespace {

// The Full choir editor at twice the scale with the pointer on the gain
// knob after a few wheel notches: the read-out in the LCD row. Kept at 1:1
// and 2x for people to look at.
TEST(EditorSnapshot, ReadOutAtScaleOneAndTwo) {
  const throngwell::host::Preset* preset = throngwell::host::FindPreset("Full choir");
  ASSERT_NE(preset, nullptr);
  const auto values = throngwell::host::PresetValues(*preset);
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE(scale);
    tThrongwell effect;
    for (int32_t i = 0; i < kThrongwellParamCount; ++i) effect.SetParameter(i, values[static_cast<size_t>(i)]);
    tThrongwellEditorLink editor(96);
    effect.ConnectEditor(&editor);
    tThrongwellEditForm& form = editor.Form();
    form.SetScale(scale);
    const TRubberKnob* gain = form.Knob("rkGain");
    const int32_t x = gain->Left() + gain->Width() / 2, y = gain->Top() + gain->Height() / 2;
    for (int32_t i = 0; i < 3; ++i) form.HandleMouseWheel(0, 1, x, y);
    EXPECT_EQ(form.Label("labLCDSetup")->Caption(), form.ReadoutText(gain));
    EXPECT_EQ(form.Label("labLCDSetup")->Caption().rfind("Gain  ", 0), 0u);
    form.PaintRect(form.ClientRect());
    EXPECT_EQ(form.Picture().Width(), 828 * scale);
    EXPECT_GT(CountColour(form.Picture(), RGBColour(0, 206, 0), {35 * scale, 145 * scale, 237 * scale, 163 * scale}),
              20 * scale * scale);
    SaveArtefact(form.Picture(), "editor_readout_" + std::to_string(scale) + "x.png");
    effect.ConnectEditor(nullptr);
  }
}

}  // namespace
}  // namespace tw::edtest
