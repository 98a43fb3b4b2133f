// Where the form puts everything the pictures have to fit: knobs, buttons and
// panels, with each knob's dial settings and scale texts.
#include "editor_art.h"

namespace tw::art {

namespace {

std::vector<std::string> ClonesLabels() {
  // 32 positions: the even clone counts at the odd positions, nothing between.
  std::vector<std::string> labels;
  for (int32_t i = 0; i < 32; ++i) labels.push_back(i % 2 == 1 ? std::to_string(i + 1) : std::string());
  return labels;
}

// Half a tick step, so that the clone counts sit between the ticks' ends.
constexpr float kClonesOffset = static_cast<float>((1.0 - kWedge) * 0.5 / 31.0);

}  // namespace

const std::vector<TKnobLayout>& EditorKnobs() {
  using T = TKnobTone;
  static const std::vector<TKnobLayout> knobs = {
      {"rkVibratoDepth", 247, 48, 104, 104, 11, 0.075f, 0, T::Light, {"Thin", "Thick"}},
      {"rkVibratoRate", 336, 48, 104, 104, 11, 0.075f, 0, T::Normal, {"Slow", "Fast"}},
      {"rkDynamicsDepth", 516, 48, 104, 104, 11, 0.075f, 0, T::Normal, {"Off", "Deep"}},
      {"rkDynamicsRate", 613, 48, 104, 104, 11, 0.075f, 0, T::Dark, {"V.Slow", "Faster"}},
      {"rkClones", 25, 172, 104, 104, 32, 0.0f, kClonesOffset, T::Light, ClonesLabels()},
      {"rkTiming", 25, 295, 104, 104, 11, 0.075f, 0, T::Light, {"Tight", "Medium", "Loose"}},
      {"rkSplit", 142, 165, 116, 117, 6, 0.12f, 0, T::Light, {"Unison", "Bass", "Alto", "B:U", "U:A", "B:U:A"}},
      {"rkBassFormants", 247, 172, 104, 104, 11, 0.12f, 0, T::Normal, {"Normal", "Macho", "Deep"}},
      {"rkBassLevel", 336, 172, 104, 104, 11, 0.0f, 0, T::Normal, {"-10", "0db", "+10"}},
      {"rkUnisonFormants", 424, 170, 108, 108, 21, 0.12f, 0, T::Normal, {"Macho", "Feminine"}},
      {"rkUnisonLevel", 516, 172, 104, 104, 11, 0.0f, 0, T::Dark, {"-10", "0db", "+10"}},
      {"rkAltoFormants", 613, 172, 104, 104, 11, 0.12f, 0, T::Dark, {"Normal", "Feminine", "Child"}},
      {"rkAltoLevel", 704, 172, 104, 104, 11, 0.0f, 0, T::Dark, {"-10", "0db", "+10"}},
      {"rkFocus", 336, 295, 104, 104, 11, 0.075f, 0, T::Dark, {"Narrow", "Wide"}},
      {"rkBalance", 426, 295, 104, 104, 11, 0.075f, 0, T::Dark, {"Left", "Even spread", "Right"}},
      {"rkMix", 516, 295, 104, 104, 11, 0.075f, 0, T::Dark, {"Dry", "Wet"}},
      {"rkDryDelay", 613, 295, 104, 104, 6, 0.12f, 0, T::Dark, {"0 ms", "250 ms"}},
      {"rkGain", 704, 295, 104, 104, 9, 0.12f, 0, T::Dark, {"-20", "0db", "+20"}},
  };
  return knobs;
}

const std::vector<TButtonLayout>& EditorButtons() {
  static const std::vector<TButtonLayout> buttons = {
      {"rbVibratoRandom", 460, 78, "IUpOff2"}, {"rbDynamicsRandom", 738, 78, "IUpOff2"},
      {"rbSectionA", 171, 325, "iUpOff"},      {"rbSectionB", 210, 325, "IUpOff2"},
      {"rbSectionC", 249, 325, "IUpOff3"},     {"rbSectionD", 288, 325, "IUpOff4"},
  };
  return buttons;
}

const std::vector<TPanelLayout>& EditorPanels() {
  static const std::vector<TPanelLayout> panels = {
      {"panTitle", {23, 6, 23 + 782, 6 + 40}},
      {"panDisplay", {23, 50, 23 + 225, 50 + 119}},
      {"panVibrato", {252, 50, 252 + 269, 50 + 119}},
      {"panDynamics", {525, 50, 525 + 280, 50 + 119}},
      {"panClones", {23, 173, 23 + 111, 173 + 244}},
      {"panFormantor", {138, 173, 138 + 666, 173 + 120}},
      {"panPositions", {138, 296, 138 + 666, 296 + 120}},
  };
  return panels;
}

const std::vector<std::string>& EditorArtNames() {
  static const std::vector<std::string> names = {
      "IFacePlate", "iKnobLight", "iKnobLightDisabled", "iKnob", "iKnobDisabled", "iKnobDark",
      "iKnobDarkDisabled", "InnerDot", "IShimmer1", "IShimmer2", "IShimmer3", "IShimmer4",
      "iUpOn", "iUpOff", "IUpOff2", "IUpOff3", "IUpOff4", "iDownOn", "iDownOff", "iUpOffDis",
      "IUpOnDis", "iDisplayBorder", "iLCDHole"};
  return names;
}

}  // namespace tw::art
