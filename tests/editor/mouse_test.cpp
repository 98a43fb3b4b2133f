// The user at the mouse: knob drags, a release without a move, the split
// knob's steps, the section buttons as a radio group and a random switch,
// each seen on the controls, in the display and in the effect's parameters.
#include "common/throngwell_inspector.h"
#include "editor_fixture.h"

namespace tw::edtest {
namespace {

class MouseTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    Effect().SetParamsDirty(0);
    configures_ = Inspect(Effect()).ConfigureCount();
  }
  // How many times the effect read the editor (each read reconfigures once)
  // since the last call.
  uint64_t Reads() {
    const uint64_t now = Inspect(Effect()).ConfigureCount();
    const uint64_t n = now - configures_;
    configures_ = now;
    return n;
  }
  float Param(int32_t index) { return Effect().GetParameter(index); }
  bool DryMarkerShown() { return CountColour(Display(), kDry.Fill) > 0; }

 private:
  uint64_t configures_ = 0;
};

// Knob centres in the form, and points around them (40 pixels out).
struct TKnobAt {
  int32_t X, Y;
  TKnobAt Up() const { return {X, Y - 40}; }
  TKnobAt Left() const { return {X - 40, Y}; }
  TKnobAt Right() const { return {X + 40, Y}; }
  TKnobAt DownRight() const { return {X + 2, Y + 40}; }  // into the wedge: the maximum
};
constexpr TKnobAt kMixKnob{516 + 52, 295 + 52};
constexpr TKnobAt kVibratoDepthKnob{247 + 52, 48 + 52};
constexpr TKnobAt kGainKnob{704 + 52, 295 + 52};
constexpr TKnobAt kSplitKnob{142 + 58, 165 + 58};

TEST_F(MouseTest, DraggingMixRedrawsTheDisplayAtEveryStepAndTellsTheEffectAtTheRelease) {
  TRubberKnob* mix = Form().Knob("rkMix");
  ASSERT_FALSE(DryMarkerShown());

  Press(kMixKnob.Up().X, kMixKnob.Up().Y);  // 0.5: the dry signal is heard
  EXPECT_FLOAT_EQ(mix->Value(), 0.5f);
  EXPECT_TRUE(DryMarkerShown());
  EXPECT_TRUE(Form().Knob("rkDryDelay")->Enabled());
  Move(kMixKnob.DownRight().X, kMixKnob.DownRight().Y);  // 1: gone again
  EXPECT_EQ(mix->Value(), 1.0f);
  EXPECT_FALSE(DryMarkerShown());
  Move(kMixKnob.Left().X, kMixKnob.Left().Y);  // about 0.21
  EXPECT_NEAR(mix->Value(), 0.2083, 1e-3);
  EXPECT_TRUE(DryMarkerShown());
  EXPECT_EQ(Form().ControlValues().Knob[kMix], mix->Value());
  // Nothing has reached the effect yet.
  EXPECT_EQ(Reads(), 0u);
  EXPECT_EQ(Param(kMix), 1.0f);
  EXPECT_EQ(Effect().GetParamsDirty(), 0);

  Release(kMixKnob.Left().X, kMixKnob.Left().Y);
  EXPECT_EQ(Reads(), 1u);
  EXPECT_EQ(Param(kMix), mix->Value());
  EXPECT_NE(Effect().GetParamsDirty(), 0);
  EXPECT_FALSE(Form().Dragging());
}

TEST_F(MouseTest, DraggingVibratoDepthChangesNothingButTheKnobUntilTheRelease) {
  TRubberKnob* depth = Form().Knob("rkVibratoDepth");
  const std::vector<TColor> display = Display().Pixels();
  const float before = Form().ControlValues().Knob[kVibratoDepth];
  const int32_t dotLeft = depth->DotControl()->Left();

  Press(kVibratoDepthKnob.Up().X, kVibratoDepthKnob.Up().Y);
  Move(kVibratoDepthKnob.Left().X, kVibratoDepthKnob.Left().Y);
  EXPECT_NEAR(depth->Value(), 0.2083, 1e-3);
  EXPECT_NE(depth->DotControl()->Left(), dotLeft) << "the dot stayed";
  EXPECT_EQ(Form().ControlValues().Knob[kVibratoDepth], before);
  EXPECT_EQ(Display().Pixels(), display);
  EXPECT_EQ(Reads(), 0u);
  EXPECT_FLOAT_EQ(Param(kVibratoDepth), 0.45f);

  Release(kVibratoDepthKnob.Left().X, kVibratoDepthKnob.Left().Y);
  EXPECT_EQ(Form().ControlValues().Knob[kVibratoDepth], depth->Value());
  EXPECT_EQ(Reads(), 1u);
  EXPECT_EQ(Param(kVibratoDepth), depth->Value());
}

TEST_F(MouseTest, AReleaseWithoutAMoveStillTellsTheEffect) {
  // A press on the centre leaves the value as it is.
  Press(kGainKnob.X, kGainKnob.Y);
  Release(kGainKnob.X, kGainKnob.Y);
  EXPECT_EQ(Reads(), 1u);
  EXPECT_NE(Effect().GetParamsDirty(), 0);
  EXPECT_FLOAT_EQ(Param(kGain), 0.5f);
}

TEST_F(MouseTest, ASplitDragEndingBetweenStepsStoresTheStep) {
  Press(kSplitKnob.Right().X, kSplitKnob.Right().Y);  // about 0.79: step 4
  EXPECT_FLOAT_EQ(Form().Knob("rkSplit")->Value(), 0.8f);
  EXPECT_EQ(Form().ControlValues().Split, 4);
  // The display follows the drag and the read-out shows the knob's value.
  EXPECT_GT(CountColour(Display(), kAlto.Fill), 0);
  EXPECT_EQ(Form().Label("labLCDSetup")->Caption(), "Split  U:A");
  EXPECT_EQ(Reads(), 0u);
  EXPECT_EQ(Effect().GetSplitMode(), 0);

  // (189, 184) points at about 0.45 of the scale, between steps 2 and 3.
  Move(189, 184);
  Release(189, 184);
  EXPECT_FLOAT_EQ(Form().Knob("rkSplit")->Value(), 0.4f);
  EXPECT_EQ(Form().ControlValues().Split, 2);
  EXPECT_EQ(Reads(), 1u);
  EXPECT_EQ(Effect().GetSplitMode(), 2);
  EXPECT_FLOAT_EQ(Param(kSplit), 0.4f);
  EXPECT_EQ(Form().Label("labLCDSetup")->Caption(), "Split  Alto");
  // Off the knob, the row shows the new split.
  Form().HandleMouseLeave();
  Form().RunTimers(tThrongwellEditForm::TClock::now() + tThrongwellEditForm::kReadoutLinger);
  EXPECT_EQ(Form().Label("labLCDSetup")->Caption(), "All ");
  EXPECT_TRUE(Form().Label("labLCDAlto")->Visible());
  EXPECT_TRUE(Form().Knob("rkAltoLevel")->Enabled());
  EXPECT_FALSE(Form().Knob("rkUnisonLevel")->Enabled());
  EXPECT_EQ(CountColour(Display(), kUnison.Fill), 0);
}

// The section buttons: the light changes on the press, the section on the
// release; they act as a radio group.
constexpr const char* kSectionButtons[] = {"rbSectionA", "rbSectionB", "rbSectionC", "rbSectionD"};
constexpr const char* kUpOffPictures[] = {"iUpOff", "IUpOff2", "IUpOff3", "IUpOff4"};

struct TSectionClick {
  int32_t Lit;      // section lit before
  int32_t Pressed;  // button pressed
  TRubberLEDButtonState PressedShows;
};
class SectionClick : public MouseTest, public ::testing::WithParamInterface<TSectionClick> {};

TEST_P(SectionClick, SelectsThePressedSection) {
  const TSectionClick c = GetParam();
  Effect().SetParameter(kSection, c.Lit / 4.0f);
  Reads();
  const int32_t x = 171 + 39 * c.Pressed + 20, y = 325 + 24;

  Press(x, y);
  for (int32_t b = 0; b < 4; ++b) {
    const TRubberLEDButton* button = Form().Button(kSectionButtons[b]);
    if (b == c.Pressed) {
      EXPECT_EQ(button->ButtonState(), c.PressedShows);
      EXPECT_EQ(At(button, 19, 30), SourceColour(c.PressedShows == rlbDownOn ? "iDownOn" : "iDownOff"));
    } else {
      EXPECT_EQ(button->ButtonState(), rlbUpOff) << kSectionButtons[b];
      EXPECT_EQ(At(button, 19, 30), SourceColour(kUpOffPictures[b])) << kSectionButtons[b];
    }
  }
  EXPECT_EQ(Reads(), 0u);
  EXPECT_EQ(Effect().GetSection(), c.Lit);

  Release(x, y);
  for (int32_t b = 0; b < 4; ++b)
    EXPECT_EQ(Form().Button(kSectionButtons[b])->ButtonState(), b == c.Pressed ? rlbUpOn : rlbUpOff) << b;
  EXPECT_EQ(At(Form().Button(kSectionButtons[c.Pressed]), 19, 30), SourceColour("iUpOn"));
  EXPECT_EQ(Reads(), 1u);
  EXPECT_EQ(Effect().GetSection(), c.Pressed);
  EXPECT_EQ(Form().ControlValues().Section, c.Pressed);
}

INSTANTIATE_TEST_SUITE_P(Buttons, SectionClick,
                         ::testing::Values(TSectionClick{1, 1, rlbDownOff},   // the lit one: off while held
                                           TSectionClick{0, 2, rlbDownOn},    // C while A is lit
                                           TSectionClick{3, 0, rlbDownOn}),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

TEST_F(MouseTest, ASectionClickRedrawsTheMap) {
  const std::vector<TColor> a = Display().Pixels();
  Press(249 + 20, 349);
  EXPECT_EQ(Display().Pixels(), a) << "the map changed before the release";
  Release(249 + 20, 349);
  EXPECT_NE(Display().Pixels(), a);
}

TEST_F(MouseTest, ARandomSwitchTogglesAtTheReleaseAndTellsTheEffect) {
  const TRubberLEDButton* sw = Form().Button("rbVibratoRandom");
  const int32_t x = 460 + 20, y = 78 + 24;
  for (const bool on : {true, false}) {
    Press(x, y);
    EXPECT_EQ(sw->ButtonState(), on ? rlbDownOff : rlbDownOn);
    EXPECT_EQ(Reads(), 0u);
    Release(x, y);
    EXPECT_EQ(sw->ButtonState(), on ? rlbUpOn : rlbUpOff);
    EXPECT_EQ(At(sw, 19, 30), SourceColour(on ? "iUpOn" : "IUpOff2"));
    EXPECT_EQ(Form().ControlValues().VibratoRandom, on);
    EXPECT_EQ(Reads(), 1u);
    EXPECT_EQ(Param(kVibratoRandom), on ? 1.0f : 0.0f);
  }
}

TEST_F(MouseTest, ADisabledSwitchIgnoresClicks) {
  Effect().SetParameter(kDynamicsDepth, 0.0f);
  Reads();
  const int32_t x = 738 + 20, y = 78 + 24;
  Press(x, y);
  Release(x, y);
  EXPECT_EQ(Reads(), 0u);
  EXPECT_EQ(Param(kDynamicsRandom), 1.0f);
  EXPECT_TRUE(Form().ControlValues().DynamicsRandom);
}

// "Unshifted" is printed inside the unison formants knob's square, above
// its dial: a press there turns the knob, the label takes no part.
TEST_F(MouseTest, APressOnTheUnshiftedLabelTurnsTheKnobUnderIt) {
  Effect().SetParameter(kUnisonFormants, 0.0f);
  Reads();
  const TLabel* label = Form().Label("labUnshifted");
  const TRubberKnob* knob = Form().Knob("rkUnisonFormants");
  const int32_t x = label->Left() + label->Width() / 2, y = label->Top() + label->Height() / 2;
  ASSERT_TRUE(knob->BoundsRect().Contains(x, y));
  EXPECT_EQ(Form().HandleMouseDown(TMouseButton::mbLeft, 0, x, y), knob);
  Release(x, y);
  EXPECT_NEAR(knob->Value(), 0.5f, 0.06f);  // about straight up, quantised to a tick
  EXPECT_EQ(Reads(), 1u);
  EXPECT_EQ(Param(kUnisonFormants), knob->Value());
}

TEST_F(MouseTest, AUserChangeIsNotPushedBackIntoTheForm) {
  // The effect stores what it reads without echoing: the knob keeps the
  // exact value the pointer gave it.
  Press(kMixKnob.Left().X, kMixKnob.Left().Y);
  Release(kMixKnob.Left().X, kMixKnob.Left().Y);
  const float v = Form().Knob("rkMix")->Value();
  EXPECT_EQ(Param(kMix), v);
  EXPECT_EQ(Form().ControlValues().Knob[kMix], v);
  EXPECT_EQ(Reads(), 1u);
}

}  // namespace
}  // namespace tw::edtest
