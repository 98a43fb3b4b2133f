// The editor for hands: the value read-out in the LCD row, wheel notches and
// double clicks on the knobs, and the editor drawn at twice the scale.
#include <string>
#include <vector>

#include "common/throngwell_inspector.h"
#include "editor_fixture.h"
#include "parameters.h"

namespace tw::edtest {
namespace {

using throngwell::host::Parameters;

float Stored(int32_t index, double user) { return Parameters()[static_cast<size_t>(index)].ToStored(user); }

class ReadoutTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    reads_ = Inspect(Effect()).ConfigureCount();
  }
  // How often the effect read the editor since the last call.
  uint64_t Reads() {
    const uint64_t now = Inspect(Effect()).ConfigureCount();
    const uint64_t n = now - reads_;
    reads_ = now;
    return n;
  }
  TPoint Centre(const char* knob) {
    const TRubberKnob* k = Form().Knob(knob);
    return {k->Left() + k->Width() / 2, k->Top() + k->Height() / 2};
  }
  void Hover(const char* knob) { Form().HandleMouseMove(0, Centre(knob).X, Centre(knob).Y); }
  void Wheel(const char* knob, int32_t notches, TShiftState shift = 0) {
    Form().HandleMouseWheel(shift, notches, Centre(knob).X, Centre(knob).Y);
  }
  void DoubleClick(const char* knob) {
    // A first click at nine o'clock, then the second press and release.
    const TPoint c = Centre(knob);
    Form().HandleMouseDown(TMouseButton::mbLeft, ssLeft, c.X - 30, c.Y);
    Form().HandleMouseUp(TMouseButton::mbLeft, 0, c.X - 30, c.Y);
    Form().HandleMouseDown(TMouseButton::mbLeft, ssLeft | ssDouble, c.X - 30, c.Y);
    Form().HandleMouseUp(TMouseButton::mbLeft, 0, c.X - 30, c.Y);
  }
  std::string Row() { return Form().Label("labLCDSetup")->Caption(); }
  // The moment the read-out lingers for has passed.
  void Linger() { Form().RunTimers(tThrongwellEditForm::TClock::now() + tThrongwellEditForm::kReadoutLinger); }
  bool SplitRowShown() {
    const std::string row = Row();
    return Form().ReadoutKnob() == nullptr && (row == "All " || row == "2-way: " || row == "3-way: ");
  }

 private:
  uint64_t reads_ = 0;
};

struct TReadoutCase {
  const char* Knob;
  int32_t Parameter;
  double User;  // in the parameter's unit
  const char* Expected;
};
class Readout : public ReadoutTest, public ::testing::WithParamInterface<TReadoutCase> {};

// The knob under the pointer shows its name and value in its unit, as the
// command line prints them.
TEST_P(Readout, NamesTheKnobAndItsValueInItsUnit) {
  const TReadoutCase& c = GetParam();
  Effect().SetParameter(kMix, 0.5f);  // the dry delay knob works with some dry signal only
  Effect().SetParameter(c.Parameter, Stored(c.Parameter, c.User));
  EXPECT_TRUE(SplitRowShown());
  Hover(c.Knob);
  EXPECT_EQ(Row(), c.Expected);
  EXPECT_EQ(Form().Label("labLCDSetup")->Left(), 39);
  for (const char* other : {"labLCDBass", "labLCDDiv1", "labLCDUnison", "labLCDDiv2", "labLCDAlto"})
    EXPECT_FALSE(Form().Label(other)->Visible()) << other;
  // It stays a moment after the pointer left, then the row names the split.
  Form().HandleMouseLeave();
  EXPECT_EQ(Row(), c.Expected);
  EXPECT_GE(Form().RunTimers().count(), 0) << "a window has to wake the form for the end";
  Linger();
  EXPECT_TRUE(SplitRowShown());
  EXPECT_LT(Form().RunTimers().count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Knobs, Readout,
                         ::testing::Values(TReadoutCase{"rkGain", kGain, 3.0, "Gain  +3.0 dB"},
                                           TReadoutCase{"rkClones", kClones, 24, "Clones  24"},
                                           TReadoutCase{"rkSplit", kSplit, 5, "Split  B:U:A"},
                                           TReadoutCase{"rkDryDelay", kDryDelay, 125, "Dry delay  125.0 ms"},
                                           TReadoutCase{"rkUnisonFormants", kUnisonFormants, 1.0,
                                                        "Unison formants  1.000x"}),
                         [](const ::testing::TestParamInfo<TReadoutCase>& i) { return std::string(i.param.Knob); });

TEST_F(ReadoutTest, TheRowReturnsWhenThePointerMovesOffTheKnobs) {
  Hover("rkMix");
  EXPECT_EQ(Row(), "Mix  100.0 %");
  Form().HandleMouseMove(0, 12, 12);  // the plate's corner
  Linger();
  EXPECT_TRUE(SplitRowShown());
  // Back on a knob before the moment is over, the read-out stays.
  Hover("rkGain");
  Form().HandleMouseMove(0, 12, 12);
  Hover("rkMix");
  Linger();
  EXPECT_EQ(Row(), "Mix  100.0 %");
  // A split change meanwhile is what the row shows afterwards.
  Hover("rkMix");
  Effect().SetParameter(kSplit, Stored(kSplit, 3));
  EXPECT_EQ(Row(), "Mix  100.0 %");
  Form().HandleMouseLeave();
  Linger();
  EXPECT_EQ(Row(), "2-way: ");
  EXPECT_TRUE(Form().Label("labLCDBass")->Visible());
}

// The host's automation shows on the knob being read, and does not take
// the row over otherwise.
TEST_F(ReadoutTest, HostChangesShowOnTheKnobBeingReadOnly) {
  Effect().SetParameter(kGain, Stored(kGain, -6));
  EXPECT_TRUE(SplitRowShown());
  Hover("rkGain");
  Effect().SetParameter(kGain, Stored(kGain, 6));
  EXPECT_EQ(Row(), "Gain  +6.0 dB");
  Effect().SetParameter(kMix, Stored(kMix, 50));
  EXPECT_EQ(Row(), "Gain  +6.0 dB");
}

TEST_F(ReadoutTest, ADragShowsTheValueAsItGoes) {
  const TPoint c = Centre("rkVibratoDepth");
  Form().HandleMouseDown(TMouseButton::mbLeft, ssLeft, c.X, c.Y - 30);  // twelve o'clock
  EXPECT_EQ(Row(), "Vibrato depth  50.0 %");
  // Dragged outside the knob, the read-out stays with it.
  Form().HandleMouseMove(ssLeft, c.X - 1, c.Y + 300);
  EXPECT_EQ(Row(), "Vibrato depth  0.0 %");
  Form().HandleMouseUp(TMouseButton::mbLeft, 0, c.X - 1, c.Y + 300);
  Linger();
  EXPECT_TRUE(SplitRowShown());
}

struct TWheelEdit {
  const char* Knob;
  int32_t Parameter;
  int32_t Notches;
  TShiftState Shift;
  float Step;  // of the stored value, per notch
};
class WheelEdit : public ReadoutTest, public ::testing::WithParamInterface<TWheelEdit> {};

// Each notch is an edit: the effect reads it at once, whether or not the
// knob reports its drags.
TEST_P(WheelEdit, EveryNotchReachesTheEffect) {
  const TWheelEdit& w = GetParam();
  const float before = Effect().GetParameter(w.Parameter);
  for (int32_t i = 1; i <= 3; ++i) {
    Wheel(w.Knob, w.Notches, w.Shift);
    EXPECT_EQ(Reads(), 1u);
    EXPECT_NEAR(Effect().GetParameter(w.Parameter), before + static_cast<float>(i * w.Notches) * w.Step, 1e-5);
    EXPECT_EQ(Form().ReadoutKnob(), Form().Knob(w.Knob));
  }
  EXPECT_NE(Effect().GetParamsDirty(), 0);
}

INSTANTIATE_TEST_SUITE_P(Knobs, WheelEdit,
                         ::testing::Values(TWheelEdit{"rkGain", kGain, 1, 0, 0.01f},
                                           TWheelEdit{"rkVibratoDepth", kVibratoDepth, -1, 0, 0.01f},
                                           TWheelEdit{"rkFocus", kFocus, -2, ssShift, 0.001f},
                                           TWheelEdit{"rkClones", kClones, 1, 0, 1.0f / 31.0f}),
                         [](const ::testing::TestParamInfo<TWheelEdit>& i) { return std::string(i.param.Knob); });

TEST_F(ReadoutTest, TheWheelOnTheSplitKnobStepsTheModes) {
  Wheel("rkSplit", 1);
  EXPECT_EQ(Effect().GetSplitMode(), 1);
  EXPECT_EQ(Row(), "Split  Bass");
  EXPECT_TRUE(Form().Knob("rkBassLevel")->Enabled());
  Wheel("rkSplit", 9);
  EXPECT_EQ(Effect().GetSplitMode(), 5);
}

// A double click puts a knob back to the effect's default.
TEST_F(ReadoutTest, ADoubleClickSetsTheDefault) {
  for (const char* knob : {"rkGain", "rkClones", "rkVibratoRate", "rkSplit"}) {
    SCOPED_TRACE(knob);
    const int32_t index = Form().Knob(knob) == Form().Knob("rkGain")     ? kGain
                          : Form().Knob(knob) == Form().Knob("rkClones") ? kClones
                          : Form().Knob(knob) == Form().Knob("rkSplit")  ? kSplit
                                                                         : kVibratoRate;
    const float standard = Parameters()[static_cast<size_t>(index)].StoredDefault;
    Effect().SetParameter(index, 1.0f);
    DoubleClick(knob);
    EXPECT_EQ(Effect().GetParameter(index), standard);
  }
}

// ---- twice the scale ------------------------------------------------------------

// At scale 2 the picture is twice the size; the pictures are enlarged, but
// the text and the display are drawn at the scale, so they differ from the
// small picture enlarged, and only they do.
TEST_F(ReadoutTest, AtScaleTwoOnlyTextAndTheDisplayAreDrawnFiner) {
  auto small = Copy(Paint());
  const std::vector<TMarker> markers = FindMarkers(Display());
  ASSERT_FALSE(markers.empty());
  Form().SetScale(2);
  const TBitmap& big = Paint();
  ASSERT_EQ(big.Width(), 1656);
  ASSERT_EQ(big.Height(), 846);
  EXPECT_EQ(Form().Width(), 828) << "the layout stays in logical pixels";
  // The read-out's background is a stretched picture: stretched on the
  // fine grid, it is resampled there.
  std::vector<TRect> finer = {Form().Display()->BoundsRect(), Form().Image("iLCDHole")->BoundsRect()};
  for (const char* l :
       {"labLCDSetup", "labLCDUnison", "labVersion", "labVersionShadow", "labUnshifted", "labUnshiftedShadow"})
    finer.push_back(Form().Label(l)->BoundsRect().Union({}));
  int32_t insideFiner = 0;
  for (int32_t y = 0; y < big.Height(); ++y)
    for (int32_t x = 0; x < big.Width(); ++x) {
      if (big.Pixel(x, y) == small->Pixel(x / 2, y / 2)) continue;
      bool inside = false;
      for (const TRect& r : finer) inside = inside || r.Contains(x / 2, y / 2);
      ASSERT_TRUE(inside) << "enlarged picture differs at " << x << "," << y;
      ++insideFiner;
    }
  EXPECT_GT(insideFiner, 200);
  // The display's marker is drawn at the scale: its outline is two fine
  // pixels wide round a fill of 8 x 4.
  const TBitmap& d = Display();
  ASSERT_EQ(d.Width(), 380);
  ASSERT_EQ(d.Scale(), 2);
  const TMarker& m = markers.back();  // drawn last, seen whole
  for (int32_t y = 2 * m.Y - 2; y < 2 * m.Y + 2; ++y)
    for (int32_t x = 2 * m.X - 4; x < 2 * m.X + 4; ++x) EXPECT_EQ(d.Pixel(x, y), m.Kind->Fill) << x << "," << y;
  for (int32_t y : {2 * m.Y - 4, 2 * m.Y - 3, 2 * m.Y + 2, 2 * m.Y + 3})
    EXPECT_EQ(d.Pixel(2 * m.X, y), m.Kind->Outline) << y;
  SaveArtefact(big, "editor-scale-2.png");
}

TEST_F(ReadoutTest, BackToScaleOneDrawsTheSamePictureAsBefore) {
  auto before = Copy(Paint());
  Form().SetScale(2);
  Paint();
  Form().SetScale(1);
  EXPECT_EQ(Paint().Pixels(), before->Pixels());
}

}  // namespace
}  // namespace tw::edtest
