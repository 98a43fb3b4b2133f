// The clone map, read from the display's picture: where each marker sits,
// in which colours, for the split modes, sections and seatings a host can
// set, and the dry marker on both sides of its threshold.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "editor_fixture.h"

namespace tw::edtest {
namespace {

using TCentres = std::set<std::pair<int32_t, int32_t>>;

class DisplayTest : public EditorTest {
 protected:
  void Set(int32_t index, float v) { Effect().SetParameter(index, v); }
  void SetCloneCount(int32_t n) { Set(kClones, static_cast<float>((n - 1) / 31.0)); }
  std::vector<TMarker> Markers() { return FindMarkers(Display()); }
  TCentres Centres() {
    TCentres c;
    for (const TMarker& m : Markers()) c.insert({m.X, m.Y});
    return c;
  }
  std::vector<TColor> DisplayPixels() { return Display().Pixels(); }
};

TEST_F(DisplayTest, AtTheEffectsDefaultsCloneZeroSitsRightOfCentreOnTheSmallestArc) {
  SaveArtefact(Display(), "display_defaults_4x.png", 4);
  const std::vector<TMarker> markers = Markers();
  EXPECT_NE(std::find(markers.begin(), markers.end(), TMarker{103, 64, &kUnison}), markers.end())
      << ::testing::PrintToString(markers);
  // 16 unison clones and nothing else: no other section, no dry marker.
  EXPECT_GE(markers.size(), 10u);
  for (const TMarker& m : markers) EXPECT_EQ(m.Kind, &kUnison) << m;
  for (const TMarkerKind* k : {&kBass, &kAlto, &kDry}) {
    EXPECT_EQ(CountColour(Display(), k->Fill), 0) << k->Name;
    EXPECT_EQ(CountColour(Display(), k->Outline), 0) << k->Name;
  }
}

TEST_F(DisplayTest, OneCloneDrawsOneMarker) {
  SetCloneCount(1);
  EXPECT_EQ(Markers(), (std::vector<TMarker>{{103, 64, &kUnison}}));
  // Its pixels are the only marker pixels: nothing hidden under it.
  EXPECT_EQ(CountColour(Display(), kUnison.Fill), 8);
}

// Focus 0 puts every clone, and the dry signal, at pos = Balance; with
// Timing 0 and no dry delay all of them share one spot on the smallest arc.
struct TSeating {
  float Balance;
  int32_t X, Y;
};
class FocusZero : public DisplayTest, public ::testing::WithParamInterface<TSeating> {};

TEST_P(FocusZero, PutsEveryMarkerAtTheBalance) {
  const TSeating s = GetParam();
  Set(kFocus, 0.0f);
  Set(kTiming, 0.0f);
  Set(kBalance, s.Balance);
  EXPECT_EQ(Markers(), (std::vector<TMarker>{{s.X, s.Y, &kUnison}}));
  // The dry marker is drawn last, over them.
  Set(kMix, 0.5f);
  EXPECT_EQ(Markers(), (std::vector<TMarker>{{s.X, s.Y, &kDry}}));
}

INSTANTIATE_TEST_SUITE_P(Balance, FocusZero,
                         ::testing::Values(TSeating{0.0f, 77, 76},    // far left end
                                           TSeating{0.5f, 95, 62},    // straight up
                                           TSeating{1.0f, 113, 76}),  // far right end
                         [](const auto& test) { return "at" + std::to_string(static_cast<int>(test.param.Balance * 10)); });

// Distance from the listener in units of the arc a marker lies on: 1 on the
// smallest arc (half-width 18.2, height 13.8 around (95, 76)).
double ArcRatio(const TMarker& m) {
  const double dx = (m.X - 95) / 18.2;
  const double dy = (76 - m.Y) / 13.8;
  return std::sqrt(dx * dx + dy * dy);
}

TEST_F(DisplayTest, TimingZeroPutsAllClonesOnTheSmallestArc) {
  Set(kTiming, 0.0f);
  const std::vector<TMarker> close = Markers();
  ASSERT_GE(close.size(), 4u);
  for (const TMarker& m : close) EXPECT_NEAR(ArcRatio(m), 1.0, 0.12) << m;
  // The contrast: spread out by timing, most of them are further away.
  Set(kTiming, 1.0f);
  int32_t far = 0;
  for (const TMarker& m : Markers()) far += ArcRatio(m) > 1.5 ? 1 : 0;
  EXPECT_GE(far, 8);
}

// Split modes with six clones. The clones' places do not depend on the mode;
// which clone is which comes from adding them one by one (from three on, a
// new clone does not move the others).
struct TSplitColours {
  int32_t Mode;
  const TMarkerKind* Clone0;
  const TMarkerKind* Clone3;
  const TMarkerKind* Clone4;
  const TMarkerKind* Clone5;
  int32_t Bass, Unison, Alto;
};
class SplitColours : public DisplayTest, public ::testing::WithParamInterface<TSplitColours> {};

TEST_P(SplitColours, ColourTheClonesBySection) {
  const TSplitColours c = GetParam();
  Set(kTiming, 1.0f);
  std::map<int32_t, TCentres> byCount;
  for (int32_t n = 3; n <= 6; ++n) {
    SetCloneCount(n);
    byCount[n] = Centres();
    ASSERT_EQ(byCount[n].size(), static_cast<size_t>(n)) << "overlapping markers at " << n << " clones";
  }
  auto added = [&](int32_t n) {
    TCentres d;
    std::set_difference(byCount[n].begin(), byCount[n].end(), byCount[n - 1].begin(), byCount[n - 1].end(),
                        std::inserter(d, d.begin()));
    EXPECT_EQ(d.size(), 1u);
    return d.empty() ? std::pair<int32_t, int32_t>{-1, -1} : *d.begin();
  };
  const std::pair<int32_t, int32_t> clone[] = {{103, 64}, {}, {}, added(4), added(5), added(6)};

  Set(kSplit, static_cast<float>(c.Mode / 5.0));
  ASSERT_EQ(Form().ControlValues().Split, c.Mode);
  std::map<std::pair<int32_t, int32_t>, const TMarkerKind*> kindAt;
  std::map<const TMarkerKind*, int32_t> count;
  for (const TMarker& m : Markers()) {
    kindAt[{m.X, m.Y}] = m.Kind;
    ++count[m.Kind];
  }
  TCentres places;
  for (const auto& [p, k] : kindAt) places.insert(p);
  EXPECT_EQ(places, byCount[6]) << "the mode moved markers";
  EXPECT_EQ(kindAt[clone[0]], c.Clone0);
  EXPECT_EQ(kindAt[clone[3]], c.Clone3);
  EXPECT_EQ(kindAt[clone[4]], c.Clone4);
  EXPECT_EQ(kindAt[clone[5]], c.Clone5);
  EXPECT_EQ(count[&kBass], c.Bass);
  EXPECT_EQ(count[&kUnison], c.Unison);
  EXPECT_EQ(count[&kAlto], c.Alto);
  EXPECT_EQ(count[&kDry], 0);
  if (c.Mode == 5) SaveArtefact(Display(), "display_split5_6clones_4x.png", 4);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SplitColours,
    ::testing::Values(TSplitColours{0, &kUnison, &kUnison, &kUnison, &kUnison, 0, 6, 0},
                      TSplitColours{1, &kBass, &kBass, &kBass, &kBass, 6, 0, 0},
                      TSplitColours{2, &kAlto, &kAlto, &kAlto, &kAlto, 0, 0, 6},
                      TSplitColours{3, &kBass, &kUnison, &kBass, &kUnison, 3, 3, 0},
                      TSplitColours{4, &kUnison, &kAlto, &kUnison, &kAlto, 0, 3, 3},
                      TSplitColours{5, &kBass, &kBass, &kUnison, &kAlto, 2, 2, 2}),
    [](const auto& test) { return "mode" + std::to_string(test.param.Mode); });

// Sections reorder the seats and turn the spread; a stored section outside
// 0..3 is taken modulo 4 of its magnitude and lights no button.
struct TSectionCase {
  float Stored;
  int32_t Shown;      // the section the form is given
  int32_t DrawnAs;    // the section whose map it shows
  const char* Lit;    // the lit button, or null
};
class Sections : public DisplayTest, public ::testing::WithParamInterface<TSectionCase> {};

TEST_P(Sections, SeatTheClones) {
  const TSectionCase c = GetParam();
  std::map<int32_t, std::vector<TColor>> maps;
  for (int32_t s = 0; s < 4; ++s) {
    Set(kSection, s / 4.0f);
    maps[s] = DisplayPixels();
  }
  for (int32_t s = 1; s < 4; ++s) EXPECT_NE(maps[s], maps[0]) << "section " << s << " looks like A";

  Set(kSection, c.Stored);
  ASSERT_EQ(Form().ControlValues().Section, c.Shown);
  EXPECT_EQ(DisplayPixels(), maps[c.DrawnAs]);
  for (const char* b : {"rbSectionA", "rbSectionB", "rbSectionC", "rbSectionD"})
    EXPECT_EQ(Form().Button(b)->ButtonState(), c.Lit != nullptr && std::string(b) == c.Lit ? rlbUpOn : rlbUpOff)
        << b;
}

INSTANTIATE_TEST_SUITE_P(Stored, Sections,
                         ::testing::Values(TSectionCase{0.25f, 1, 1, "rbSectionB"},
                                           TSectionCase{0.75f, 3, 3, "rbSectionD"},
                                           TSectionCase{1.0f, 4, 0, nullptr},     // 4: drawn as A
                                           TSectionCase{-0.4f, -1, 1, nullptr},   // -1: drawn as B
                                           TSectionCase{2.0f, 8, 0, nullptr}),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

TEST_F(DisplayTest, SectionBSeatsTheClonesElsewhere) {
  const TCentres a = Centres();
  Set(kSection, 0.25f);
  const TCentres b = Centres();
  EXPECT_NE(a, b);
  // Clone 0's seat in A is empty in B (its spread turns by a quarter).
  EXPECT_EQ(b.count({103, 64}), 0u);
  SaveArtefact(Display(), "display_section_b_4x.png", 4);
}

// The dry marker: white on grey, at the centre of the spread, its distance
// the dry delay, while Mix is below 0.97.
struct TDryCase {
  float Mix, DryDelay;
  bool Drawn;
  int32_t X, Y;
};
class DryMarker : public DisplayTest, public ::testing::WithParamInterface<TDryCase> {};

TEST_P(DryMarker, ShowsBelowTheThreshold) {
  const TDryCase c = GetParam();
  Set(kDryDelay, c.DryDelay);
  Set(kMix, c.Mix);
  if (c.Drawn) {
    EXPECT_TRUE(MarkerAt(Display(), c.X, c.Y, kDry)) << ::testing::PrintToString(Markers());
    EXPECT_EQ(CountColour(Display(), kDry.Fill), 8);
  } else {
    EXPECT_EQ(CountColour(Display(), kDry.Fill), 0);
    EXPECT_EQ(CountColour(Display(), kDry.Outline), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Mix, DryMarker,
                         ::testing::Values(TDryCase{0.96f, 0.0f, true, 95, 62},   // smallest arc, top
                                           TDryCase{0.96f, 1.0f, true, 95, 7},    // outer arc, top
                                           TDryCase{0.0f, 0.5f, true, 95, 35},    // all dry, halfway out
                                           TDryCase{0.97f, 0.0f, false, 0, 0},
                                           TDryCase{1.0f, 1.0f, false, 0, 0}),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

TEST_F(DisplayTest, DryMarkerFollowsBalanceAndFocus) {
  Set(kMix, 0.5f);
  Set(kFocus, 0.5f);
  Set(kBalance, 1.0f);
  // A half-wide spread pushed right is cut at the edge: it covers pos
  // 0.75..1, and the dry signal sits at its centre, 0.875 (67.5 degrees
  // right of straight up on the smallest arc).
  Set(kDryDelay, 0.0f);
  const TMarker want{95 + 17, 76 - 5, &kDry};
  const std::vector<TMarker> m = Markers();
  EXPECT_NE(std::find(m.begin(), m.end(), want), m.end()) << ::testing::PrintToString(m);
}

// A clones value that reaches the form raw (the host stores it before the
// effect normalises it) must not reach past the 32 clones of the tables.
struct TRawClones {
  float Stored;
  int32_t DrawnAs;  // clone count whose map it shows, 0 for any legal one
};
class RawClones : public DisplayTest, public ::testing::WithParamInterface<TRawClones> {};

TEST_P(RawClones, StayWithinTheCloneTables) {
  const TRawClones c = GetParam();
  Set(kTiming, 1.0f);
  std::map<int32_t, std::vector<TColor>> legal;
  for (int32_t n = 1; n <= 32; ++n) {
    SetCloneCount(n);
    legal[n] = DisplayPixels();
  }
  Set(kClones, c.Stored);
  const float shown = Form().ControlValues().Knob[kClones];
  ASSERT_TRUE(std::isnan(c.Stored) ? std::isnan(shown) : shown == c.Stored) << "the raw value did not reach the form";
  if (c.DrawnAs > 0) {
    EXPECT_EQ(DisplayPixels(), legal[c.DrawnAs]);
  } else {
    const bool isLegal = std::any_of(legal.begin(), legal.end(), [&](const auto& l) { return l.second == DisplayPixels(); });
    EXPECT_TRUE(isLegal);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, RawClones,
                         ::testing::Values(TRawClones{1.5f, 32}, TRawClones{2.0f, 32}, TRawClones{1e30f, 32},
                                           TRawClones{std::numeric_limits<float>::infinity(), 32},
                                           TRawClones{-1.0f, 1}, TRawClones{-std::numeric_limits<float>::infinity(), 1},
                                           TRawClones{std::numeric_limits<float>::quiet_NaN(), 0}),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

}  // namespace
}  // namespace tw::edtest
