// The form's own rules, seen on its controls and in its picture: the split
// read-out, the fonts by screen resolution, which controls are enabled by
// dynamics depth, mix and split mode, the Unshifted label, the version label
// and where a pushed value puts a knob's dot.
#include <algorithm>
#include <map>

#include "editor_fixture.h"

namespace tw::edtest {
namespace {

// The fixture's form is already connected to the effect when a test starts, so a test sets a value
// on one side and reads the controls or the picture on the other. KnobBody and ButtonFace return
// flat source colours, to be compared with SourceColour, and each call paints the whole editor
// again.
class FormTest : public EditorTest {
 protected:
  // Goes in as a host's value does, through the effect; the connected form gets it from the
  // effect's push, not by a direct call.
  void Set(int32_t index, float v) { Effect().SetParameter(index, v); }
  // The colour of a knob's picture at its centre (clear of the dot, which
  // sits twelve pixels out).
  TColor KnobBody(const char* name) {
    const TRubberKnob* k = Form().Knob(name);
    return At(k, k->Width() / 2, k->Height() / 2);
  }
  // The colour of a button's picture well inside it.
  TColor ButtonFace(const char* name) { return At(Form().Button(name), 19, 30); }
};

// ---- the split read-out -------------------------------------------------------

constexpr const char* kLCDLabels[] = {"labLCDSetup", "labLCDBass", "labLCDDiv1", "labLCDUnison", "labLCDDiv2", "labLCDAlto"};
// Left, top, right, bottom, with the last two exclusive as CountColour reads them: 202 by 18
// pixels around the row at y = 147.
const TRect kLCDStrip{35, 145, 237, 163};

// One split mode and the row expected for it. Prefix is the caption of labLCDSetup, which opens
// the row in each mode and so is left out of Labels.
struct TRow {
  int32_t Mode;
  const char* Prefix;
  std::vector<std::string> Labels;  // after labLCDSetup, in order
};
class LCDRow : public FormTest, public ::testing::WithParamInterface<TRow> {};

// The row's labels are shown in order from x = 39, two pixels apart, the
// others hidden.
void ExpectRow(tThrongwellEditForm& form, const std::string& prefix, const std::vector<std::string>& labels) {
  std::vector<std::string> row = {"labLCDSetup"};
  row.insert(row.end(), labels.begin(), labels.end());
  EXPECT_EQ(form.Label("labLCDSetup")->Caption(), prefix);
  // The expected x is built from the widths the labels really have, so the check holds for either
  // font. With a prefix 20 pixels wide, the next label must start at 39 + 20 + 2 = 61.
  int32_t x = 39;
  for (const std::string& name : row) {
    const TLabel* l = form.Label(name);
    EXPECT_TRUE(l->Visible()) << name;
    EXPECT_EQ(l->Left(), x) << name;
    EXPECT_EQ(l->Top(), 147) << name;
    EXPECT_GT(l->Width(), 0) << name;
    x = l->Left() + l->Width() + 2;
  }
  for (const char* name : kLCDLabels) {
    const bool inRow = std::find(row.begin(), row.end(), name) != row.end();
    if (!inRow) {
      EXPECT_FALSE(form.Label(name)->Visible()) << name;
    }
  }
}

TEST_P(LCDRow, NamesTheSplitMode) {
  const TRow r = GetParam();
  // Divided by 5.0 and not by 5, as integer division would give 0 for modes 0 to 4. Mode 3 becomes
  // 0.6 and mode 5 becomes 1.0.
  Set(kSplit, static_cast<float>(r.Mode / 5.0));
  ExpectRow(Form(), r.Prefix, r.Labels);
  // In the picture: the bass and alto names show in their colours exactly
  // when they are in the row.
  const TBitmap& p = Paint();
  const bool bass = std::find(r.Labels.begin(), r.Labels.end(), "labLCDBass") != r.Labels.end();
  const bool alto = std::find(r.Labels.begin(), r.Labels.end(), "labLCDAlto") != r.Labels.end();
  EXPECT_EQ(CountColour(p, RGBColour(94, 94, 255), kLCDStrip) > 0, bass);
  EXPECT_EQ(CountColour(p, RGBColour(255, 64, 255), kLCDStrip) > 0, alto);
  EXPECT_GT(CountColour(p, RGBColour(0, 206, 0), Form().Label("labLCDSetup")->BoundsRect()), 0);
  SaveArtefact(p, "lcd_mode" + std::to_string(r.Mode) + ".png");
}

// Modes 0 to 2 name one section, 3 and 4 two with labLCDDiv1 between them, and 5 all three with
// both dividers. The mode number goes into the test name and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Modes, LCDRow,
    ::testing::Values(TRow{0, "All ", {"labLCDUnison"}}, TRow{1, "All ", {"labLCDBass"}},
                      TRow{2, "All ", {"labLCDAlto"}},
                      TRow{3, "2-way: ", {"labLCDBass", "labLCDDiv1", "labLCDUnison"}},
                      TRow{4, "2-way: ", {"labLCDUnison", "labLCDDiv1", "labLCDAlto"}},
                      TRow{5, "3-way: ", {"labLCDBass", "labLCDDiv1", "labLCDUnison", "labLCDDiv2", "labLCDAlto"}}),
    [](const auto& test) { return "mode" + std::to_string(test.param.Mode); });

TEST_F(FormTest, SwitchingFromUnisonToBassUnisonReplacesTheRow) {
  ExpectRow(Form(), "All ", {"labLCDUnison"});
  // 0.6 is mode 3. The unison name moves from second place to fourth, so the row has to be laid
  // out anew, not just extended.
  Set(kSplit, 0.6f);
  ExpectRow(Form(), "2-way: ", {"labLCDBass", "labLCDDiv1", "labLCDUnison"});
}

TEST_F(FormTest, AnUnknownSplitModeLeavesTheRowAndDisablesEverySectionKnob) {
  Set(kSplit, 0.6f);
  // Called on the form itself, as 7 lies outside the modes 0 to 5. Mode 3 had enabled the bass and
  // unison knobs, so their being off afterwards comes from this call, while the row stays as mode
  // 3 left it.
  Form().ShowSplit(7);
  ExpectRow(Form(), "2-way: ", {"labLCDBass", "labLCDDiv1", "labLCDUnison"});
  for (const char* k : {"rkBassFormants", "rkBassLevel", "rkUnisonFormants", "rkUnisonLevel", "rkAltoFormants", "rkAltoLevel"})
    EXPECT_FALSE(Form().Knob(k)->Enabled()) << k;
}

// ---- fonts by screen resolution -------------------------------------------------

void ExpectFonts(tThrongwellEditForm& form, const std::string& name) {
  int32_t knobs = 0, labels = 0;
  for (int32_t i = 0; i < form.ComponentCount(); ++i) {
    // Null for a component that is not a control. The two casts below then give null as well, and
    // the component is skipped before c is used.
    auto* c = dynamic_cast<TControl*>(form.Components(i));
    const bool knob = dynamic_cast<TRubberKnob*>(c) != nullptr;
    const bool label = dynamic_cast<TLabel*>(c) != nullptr;
    if (!knob && !label) continue;
    knobs += knob ? 1 : 0;
    labels += label ? 1 : 0;
    EXPECT_EQ(c->Font().Name(), name) << c->Name();
    EXPECT_EQ(c->Font().Height(), -11) << c->Name();
  }
  EXPECT_EQ(knobs, 18);
  EXPECT_GT(labels, 40);
}

std::map<std::string, int32_t> LCDWidths(tThrongwellEditForm& form) {
  std::map<std::string, int32_t> w;
  for (const char* name : kLCDLabels) w[name] = form.Label(name)->Width();
  return w;
}

TEST_F(FormTest, AdjustFontsTakesArialAbove100DotsPerInchAndLaysTheRowOutAgain) {
  // Mode 5 shows all six labels, so the new layout is checked on each of them.
  Set(kSplit, 1.0f);
  ExpectFonts(Form(), "MS Sans Serif");
  const std::map<std::string, int32_t> before = LCDWidths(Form());
  // A copy of the pixels: Paint returns the form's own picture, which the next paint overwrites.
  const std::vector<TColor> sans = Paint().Pixels();

  Screen().SetPixelsPerInch(120);
  Form().AdjustFonts();
  ExpectFonts(Form(), "Arial");
  // With equal widths the old positions would pass ExpectRow even if nothing had been laid out
  // again, so the test stops here.
  ASSERT_NE(LCDWidths(Form()), before) << "the two fonts measure alike: the test shows nothing";
  ExpectRow(Form(), "3-way: ", {"labLCDBass", "labLCDDiv1", "labLCDUnison", "labLCDDiv2", "labLCDAlto"});
  SaveArtefact(Paint(), "fonts_120dpi.png");
  EXPECT_NE(Paint().Pixels(), sans);

  Screen().SetPixelsPerInch(96);
  Form().AdjustFonts();
  ExpectFonts(Form(), "MS Sans Serif");
  EXPECT_EQ(LCDWidths(Form()), before);
}

TEST_F(FormTest, AFormMadeAt120DotsPerInchStartsInArialWithItsRowLaidOut) {
  // Set before the form is made, as there is no AdjustFonts call here: the constructor alone has
  // to pick the font and lay out the row. TearDown puts the resolution back to 96.
  Screen().SetPixelsPerInch(120);
  tThrongwellEditForm form;
  ExpectFonts(form, "Arial");
  ExpectRow(form, "All ", {"labLCDUnison"});
  // Laid out in its own font: the unison name starts right after the
  // prefix as Arial measures it.
  EXPECT_EQ(form.Label("labLCDUnison")->Left(), 39 + form.Label("labLCDSetup")->Width() + 2);
}

// ---- enabling rules -------------------------------------------------------------

struct TDynamicsCase {
  float Depth;
  bool Random;
  bool On;             // rate knob and switch enabled
  const char* Picture;  // what the switch shows
};
class DynamicsDepth : public FormTest, public ::testing::WithParamInterface<TDynamicsCase> {};

TEST_P(DynamicsDepth, EnablesRateAndRandomAboveTwoPercent) {
  const TDynamicsCase c = GetParam();
  // Random goes in first and depth last, because the depth rule has to settle the switch's state
  // here. In the other order a random value of true would end up lit on the disabled switch, which
  // is the case the full push test further down covers.
  Set(kDynamicsRandom, c.Random ? 1.0f : 0.0f);
  Set(kDynamicsDepth, c.Depth);
  EXPECT_EQ(Form().Knob("rkDynamicsRate")->Enabled(), c.On);
  EXPECT_EQ(Form().Button("rbDynamicsRandom")->Enabled(), c.On);
  EXPECT_EQ(Form().Button("rbDynamicsRandom")->ButtonState(), c.On && c.Random ? rlbUpOn : rlbUpOff);
  EXPECT_EQ(KnobBody("rkDynamicsRate"), SourceColour(c.On ? "iKnobDark" : "iKnobDarkDisabled"));
  EXPECT_EQ(ButtonFace("rbDynamicsRandom"), SourceColour(c.Picture));
  // The stored switch value is kept: turning the dynamics up again shows it.
  EXPECT_EQ(Form().ControlValues().DynamicsRandom, c.Random);
}

INSTANTIATE_TEST_SUITE_P(Depths, DynamicsDepth,
                         ::testing::Values(TDynamicsCase{0.02f, true, false, "iUpOffDis"},
                                           TDynamicsCase{0.021f, true, true, "iUpOn"},
                                           TDynamicsCase{0.021f, false, true, "IUpOff2"},
                                           TDynamicsCase{0.0f, false, false, "iUpOffDis"},
                                           TDynamicsCase{1.0f, true, true, "iUpOn"}),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

TEST_F(FormTest, DynamicsBackOnShowTheStoredSwitch) {
  // Random is set once. Depth 0 turns the shown state off but not the stored value, and depth 0.5
  // brings it back without a second push of the switch.
  Set(kDynamicsRandom, 1.0f);
  Set(kDynamicsDepth, 0.0f);
  EXPECT_EQ(Form().Button("rbDynamicsRandom")->ButtonState(), rlbUpOff);
  Set(kDynamicsDepth, 0.5f);
  EXPECT_EQ(Form().Button("rbDynamicsRandom")->ButtonState(), rlbUpOn);
  EXPECT_EQ(ButtonFace("rbDynamicsRandom"), SourceColour("iUpOn"));
}

struct TMixCase {
  float Mix;
  bool DryDelayOn;
};
class MixRule : public FormTest, public ::testing::WithParamInterface<TMixCase> {};

TEST_P(MixRule, EnablesTheDryDelayBelow97Percent) {
  Set(kMix, GetParam().Mix);
  EXPECT_EQ(Form().Knob("rkDryDelay")->Enabled(), GetParam().DryDelayOn);
  EXPECT_EQ(KnobBody("rkDryDelay"), SourceColour(GetParam().DryDelayOn ? "iKnobDark" : "iKnobDarkDisabled"));
}

// The limit itself belongs to the disabled side: 0.97 turns the knob off and 0.9699 leaves it on.
INSTANTIATE_TEST_SUITE_P(Mixes, MixRule,
                         ::testing::Values(TMixCase{0.97f, false}, TMixCase{0.9699f, true}, TMixCase{1.0f, false},
                                           TMixCase{0.0f, true}),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

struct TSplitKnobs {
  int32_t Mode;
  bool Bass, Unison, Alto;
};
class SplitKnobs : public FormTest, public ::testing::WithParamInterface<TSplitKnobs> {};

TEST_P(SplitKnobs, EnableTheSectionsInUse) {
  const TSplitKnobs c = GetParam();
  Set(kSplit, static_cast<float>(c.Mode / 5.0));
  // The pictures are listed knob by knob because the dark face does not follow the sections:
  // rkUnisonFormants uses iKnob, rkUnisonLevel iKnobDark.
  const struct {
    const char* Knob;
    bool On;
    const char* Main;
    const char* Disabled;
  } knobs[] = {{"rkBassFormants", c.Bass, "iKnob", "iKnobDisabled"},
               {"rkBassLevel", c.Bass, "iKnob", "iKnobDisabled"},
               {"rkUnisonFormants", c.Unison, "iKnob", "iKnobDisabled"},
               {"rkUnisonLevel", c.Unison, "iKnobDark", "iKnobDarkDisabled"},
               {"rkAltoFormants", c.Alto, "iKnobDark", "iKnobDarkDisabled"},
               {"rkAltoLevel", c.Alto, "iKnobDark", "iKnobDarkDisabled"}};
  for (const auto& k : knobs) {
    EXPECT_EQ(Form().Knob(k.Knob)->Enabled(), k.On) << k.Knob;
    EXPECT_EQ(KnobBody(k.Knob), SourceColour(k.On ? k.Main : k.Disabled)) << k.Knob;
  }
  // The split knob itself and the others stay enabled.
  EXPECT_TRUE(Form().Knob("rkSplit")->Enabled());
  EXPECT_TRUE(Form().Knob("rkGain")->Enabled());
}

INSTANTIATE_TEST_SUITE_P(Modes, SplitKnobs,
                         ::testing::Values(TSplitKnobs{0, false, true, false}, TSplitKnobs{1, true, false, false},
                                           TSplitKnobs{2, false, false, true}, TSplitKnobs{3, true, true, false},
                                           TSplitKnobs{4, false, true, true}, TSplitKnobs{5, true, true, true}),
                         [](const auto& test) { return "mode" + std::to_string(test.param.Mode); });

TEST_F(FormTest, AFullPushWithDynamicsOffAndRandomOnEndsWithTheLitDisabledSwitch) {
  // Disconnected, the effect only stores the two values. Connecting again pushes depth before
  // random, so depth 0 first disables the switch and puts it out, then the random push lights it
  // while it stays disabled.
  Effect().ConnectEditor(nullptr);
  Set(kDynamicsDepth, 0.0f);
  Set(kDynamicsRandom, 1.0f);
  Effect().ConnectEditor(&Link());
  const TRubberLEDButton* sw = Form().Button("rbDynamicsRandom");
  EXPECT_FALSE(Form().Knob("rkDynamicsRate")->Enabled());
  EXPECT_FALSE(sw->Enabled());
  EXPECT_EQ(sw->ButtonState(), rlbUpOn);
  EXPECT_EQ(ButtonFace("rbDynamicsRandom"), SourceColour("IUpOnDis"));
}

TEST_F(FormTest, TheEditorStartsWithTheRatesAndSectionsOfItsInitialValues) {
  // Before any effect is connected: dynamics depth 0 and split mode 0.
  tThrongwellEditForm form;
  for (const char* off : {"rkDynamicsRate", "rkBassFormants", "rkBassLevel", "rkAltoFormants", "rkAltoLevel"})
    EXPECT_FALSE(form.Knob(off)->Enabled()) << off;
  EXPECT_FALSE(form.Button("rbDynamicsRandom")->Enabled());
  for (const char* on : kKnobNames) {
    const std::string n = on;
    if (n == "rkDynamicsRate" || n.find("Bass") != std::string::npos || n.find("Alto") != std::string::npos) continue;
    EXPECT_TRUE(form.Knob(on)->Enabled()) << on;
  }
  EXPECT_EQ(form.ControlValues().Knob[kGain], 1.0f);
  EXPECT_EQ(form.ControlValues().Knob[kBassLevel], 0.5f);
  EXPECT_EQ(form.Button("rbSectionA")->ButtonState(), rlbUpOn);
  // Half a tick step, so that the clone counts sit between the ticks.
  EXPECT_NEAR(form.Knob("rkClones")->AngleOffset(), 0.0138249, 1e-6);
}

// ---- labels ----------------------------------------------------------------------

struct TUnshiftedCase {
  float Value;
  bool Bold;
};
class Unshifted : public FormTest, public ::testing::WithParamInterface<TUnshiftedCase> {};

TEST_P(Unshifted, IsBoldNearTheMiddle) {
  Set(kUnisonFormants, GetParam().Value);
  EXPECT_EQ(Form().Label("labUnshifted")->Font().Bold(), GetParam().Bold);
  EXPECT_EQ(Form().Label("labUnshiftedShadow")->Font().Bold(), GetParam().Bold);
}

// The limits lie between 0.52 and 0.53 above the middle and between 0.47 and 0.49 below it.
INSTANTIATE_TEST_SUITE_P(Values, Unshifted,
                         ::testing::Values(TUnshiftedCase{0.52f, true}, TUnshiftedCase{0.53f, false},
                                           TUnshiftedCase{0.49f, true}, TUnshiftedCase{0.47f, false},
                                           TUnshiftedCase{0.5f, true}, TUnshiftedCase{1.0f, false}),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

TEST_F(FormTest, BoldUnshiftedDrawsHeavierWhiteText) {
  const TLabel* l = Form().Label("labUnshifted");
  // Fixed in size and taken once, since the label's own width may change with the weight of its
  // font; both counts must cover the same pixels.
  const TRect area{l->Left() - 2, l->Top() - 2, l->Left() + 90, l->Top() + 18};
  Set(kUnisonFormants, 0.5f);
  const int32_t boldWhite = CountColour(Paint(), clWhite, area);
  SaveArtefact(Paint(), "unshifted_bold.png");
  Set(kUnisonFormants, 0.9f);
  const int32_t plainWhite = CountColour(Paint(), clWhite, area);
  EXPECT_GT(plainWhite, 10);
  EXPECT_GT(boldWhite, plainWhite);
}

// The version and Unshifted labels are see-through and as wide as their
// text; the face plate lies under everything, each shadow under its light
// label, the read-out above its hole, and the labels under the knobs.
TEST_F(FormTest, VisibleLabelsAreTransparentSizedToTheirTextAndStackedRight) {
  // A control's index is its place in the stack: a lower one is drawn earlier and lies further
  // down.
  auto index = [&](const std::string& name) {
    for (int32_t i = 0; i < Form().ControlCount(); ++i)
      if (Form().Controls(i)->Name() == name) return i;
    // The failure is needed as well as the -1, which on the left of an EXPECT_LT would pass
    // unnoticed.
    ADD_FAILURE() << name << " is not on the form";
    return -1;
  };
  EXPECT_EQ(index("IFacePlate"), 0);
  EXPECT_LT(index("labVersionShadow"), index("labVersion"));
  EXPECT_LT(index("labUnshiftedShadow"), index("labUnshifted"));
  for (const char* lcd : kLCDLabels) EXPECT_LT(index("iLCDHole"), index(lcd)) << lcd;
  for (const char* label : {"labVersion", "labVersionShadow", "labUnshifted", "labUnshiftedShadow"})
    for (const char* knob : kKnobNames) EXPECT_LT(index(label), index(knob)) << label << " over " << knob;

  EXPECT_EQ(Form().Label("labVersion")->Caption(), "V4.2");
  EXPECT_EQ(Form().Label("labVersionShadow")->Caption(), "V4.2");
  const TBitmap& p = Paint();
  const TBitmap& plate = Form().Image("IFacePlate")->Picture();
  for (const char* name : {"labVersion", "labUnshifted"}) {
    const TLabel* l = Form().Label(name);
    EXPECT_TRUE(l->Transparent()) << name;
    EXPECT_LT(l->Width(), 80) << name;
    // The corner away from the text and the shadow shows the plate.
    EXPECT_EQ(p.Pixel(l->Left(), l->Top()), plate.Pixel(l->Left(), l->Top())) << name;
    // White text over the dark shadow, one pixel apart.
    const TRect r = l->BoundsRect();
    EXPECT_GT(CountColour(p, clWhite, r), 5) << name;
    // One pixel wider to the right and below, to take in the shadow where it sticks out from under
    // the light text.
    EXPECT_GT(CountColour(p, 0x505050, {r.Left, r.Top, r.Right + 1, r.Bottom + 1}), 5) << name;
  }
}

// ---- a host's value moves the knob ----------------------------------------------

struct TDotCase {
  float Value;
  int32_t X, Y;  // the dot's point in the knob
};
class GainDot : public FormTest, public ::testing::WithParamInterface<TDotCase> {};

TEST_P(GainDot, FollowsTheHostsValue) {
  const TDotCase c = GetParam();
  const TRubberKnob* gain = Form().Knob("rkGain");
  // From the far end of the scale, so that every case moves the dot.
  Set(kGain, c.Value < 0.75f ? 1.0f : 0.0f);
  const TPoint from{gain->DotControl()->Left() + 3, gain->DotControl()->Top() + 3};
  ASSERT_EQ(Paint().Pixel(from.X, from.Y), kDotColour);

  Set(kGain, c.Value);
  EXPECT_EQ(gain->Value(), c.Value);
  EXPECT_EQ(Form().ControlValues().Knob[kGain], c.Value);
  EXPECT_EQ(gain->DotControl()->Left(), gain->Left() + c.X - 3);
  EXPECT_EQ(gain->DotControl()->Top(), gain->Top() + c.Y - 3);
  const TBitmap& p = Paint();
  EXPECT_EQ(p.Pixel(gain->Left() + c.X, gain->Top() + c.Y), kDotColour);
  // Value 0.0 starts from 1.0, so the dot goes from (57, 63) to (47, 63), ten pixels away, and the
  // old point must show the bare face.
  EXPECT_EQ(p.Pixel(from.X, from.Y), SourceColour("iKnobDark")) << "the old dot is still drawn";
}

// The points lie about twelve pixels from (52, 52): 0.5 is straight up at (52, 40), while 0.0 and
// 1.0 mirror each other five pixels left and right of the middle and eleven below it. 0.6455 is 8
// to the right and 9 up.
INSTANTIATE_TEST_SUITE_P(Values, GainDot,
                         ::testing::Values(TDotCase{0.0f, 47, 63}, TDotCase{0.5f, 52, 40}, TDotCase{1.0f, 57, 63},
                                           TDotCase{0.6455f, 60, 43}),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

}  // namespace
}  // namespace tw::edtest
