// The pictures' knob table is the form's: read from the editor's own form
// resource, with every knob where the running form has it, and the scale
// texts each knob prints.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editor/throngwell_edit_form.h"
#include "editor_art.h"
#include "platform/gui/form_reader.h"

namespace tw {
namespace {

// Builds one text per clone count from 1 to 32, at index count - 1. Odd counts give an empty
// string that still holds its place: index 0 is "", index 1 is "2", index 31 is "32". Dropping the
// empty ones would shift every later number round the dial.
std::vector<std::string> CloneCounts() {
  std::vector<std::string> t;
  for (int32_t i = 0; i < 32; ++i) t.push_back(i % 2 == 1 ? std::to_string(i + 1) : "");
  return t;
}

TEST(ArtLayout, EveryKnobOfTheFormWithItsDialAndTone) {
  tThrongwellEditForm form;
  const std::vector<art::TKnobLayout>& knobs = art::EditorKnobs();
  // The loop below visits only what the table holds, so a short or empty table would pass without
  // this count.
  ASSERT_EQ(knobs.size(), 18u);
  for (const art::TKnobLayout& k : knobs) {
    SCOPED_TRACE(k.Name);
    const TRubberKnob* real = form.Knob(k.Name);
    // The table stores a size, while TRect wants edges, so right and bottom are sums: Left + Width
    // and Top + Height.
    EXPECT_EQ(real->BoundsRect(), (TRect{k.Left, k.Top, k.Left + k.Width, k.Top + k.Height}));
    EXPECT_EQ(real->Ticks(), k.Ticks);
    EXPECT_EQ(real->BotLabNudge(), k.BotLabNudge);
    EXPECT_EQ(real->AngleOffset(), k.AngleOffset) << "as the form turns it when it is made";
    // Any tone other than Light or Dark expects the plain "iKnob" picture.
    const char* tone = k.Tone == art::TKnobTone::Light  ? "iKnobLight"
                       : k.Tone == art::TKnobTone::Dark ? "iKnobDark"
                                                        : "iKnob";
    EXPECT_EQ(real->MainImage()->Name(), tone);
  }
}

TEST(ArtLayout, EachKnobHasItsScaleTexts) {
  const std::map<std::string, std::vector<std::string>> scales = {
      {"rkVibratoDepth", {"Thin", "Thick"}},
      {"rkVibratoRate", {"Slow", "Fast"}},
      {"rkDynamicsDepth", {"Off", "Deep"}},
      {"rkDynamicsRate", {"V.Slow", "Faster"}},
      {"rkClones", CloneCounts()},
      {"rkTiming", {"Tight", "Medium", "Loose"}},
      {"rkSplit", {"Unison", "Bass", "Alto", "B:U", "U:A", "B:U:A"}},
      {"rkBassFormants", {"Normal", "Macho", "Deep"}},
      {"rkBassLevel", {"-10", "0db", "+10"}},
      {"rkUnisonFormants", {"Macho", "Feminine"}},
      {"rkUnisonLevel", {"-10", "0db", "+10"}},
      {"rkAltoFormants", {"Normal", "Feminine", "Child"}},
      {"rkAltoLevel", {"-10", "0db", "+10"}},
      {"rkFocus", {"Narrow", "Wide"}},
      {"rkBalance", {"Left", "Even spread", "Right"}},
      {"rkMix", {"Dry", "Wet"}},
      {"rkDryDelay", {"0 ms", "250 ms"}},
      {"rkGain", {"-20", "0db", "+20"}},
  };
  for (const art::TKnobLayout& k : art::EditorKnobs()) {
    SCOPED_TRACE(k.Name);
    // Stops at a knob with no entry here, since at() below would throw for it.
    ASSERT_EQ(scales.count(k.Name), 1u);
    EXPECT_EQ(k.Labels, scales.at(k.Name));
  }
}

// A change in the resource is a change in the table.
TEST(ArtLayout, FollowsTheResourceText) {
  std::string text = ThrongwellEditFormResource();
  // Spans the object line as well as Left, so that no other knob's position can match.
  const std::string from = "  object rkGain: TRubberKnob\n    Left = 704";
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), "  object rkGain: TRubberKnob\n    Left = 700");
  // Without this flag the test would pass if rkGain vanished from the table, as the check on Left
  // would never run.
  bool found = false;
  for (const art::TKnobLayout& k : art::KnobsOfResource(text))
    if (k.Name == "rkGain") {
      found = true;
      EXPECT_EQ(k.Left, 700);
    }
  EXPECT_TRUE(found);
  EXPECT_THROW(art::KnobsOfResource("object Broken: TNothing\nend\n"), EFormResourceError);
}

}  // namespace
}  // namespace tw
