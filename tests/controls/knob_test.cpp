#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "controls/coordinates.h"
#include "controls/rubber_knob.h"
#include "knob_fixture.h"
#include "platform/random.h"

namespace tw {
namespace {

using testing::kDisabledColour;
using testing::kDotColour;
using testing::kKnobColour;
using testing::kShimmerColour;
using KnobTest = testing::KnobFixture;

TEST(DialPoint, DefaultScaleRunsFromLowerLeftOverTheTopToLowerRight) {
  const float wedge = 1.0f / 7.0f;
  struct Case {
    float I;
    int32_t N, R;
    bool Stretch;
    int32_t Degrees;
    TPoint P;  // relative to the centre (100, 100)
  };
  const Case cases[] = {
      {0, 11, 39, true, 244, {-17, 35}},  // label 0, lower left
      {5, 11, 39, true, 90, {0, -39}},    // label 5, straight up
      {10, 11, 39, true, -64, {17, 35}},  // label 10, lower right
      {10, 11, 30, false, -64, {13, 27}}, // tick 10
      {7, 11, 30, false, 28, {26, -14}},  // tick 7
  };
  for (const Case& c : cases) {
    const TDialPoint d = DialPoint(100, 100, c.I, c.N, 0.0f, wedge, c.R, c.Stretch);
    EXPECT_TRUE(d.Valid);
    EXPECT_EQ(d.Degrees, c.Degrees) << c.I;
    EXPECT_EQ(d.P, (TPoint{100 + c.P.X, 100 + c.P.Y})) << c.I << " r " << c.R;
  }
  // The offset turns the scale counterclockwise: a quarter turn puts the
  // middle at the left.
  EXPECT_EQ(DialPoint(100, 100, 5, 11, 0.25f, wedge, 30, false).P, (TPoint{70, 100}));
}

TEST(DialPoint, TakesCosineAndSineOfTheAngleInDoublePrecision) {
  // The angle is a 32-bit float; its cosine and sine must not be: these dot
  // positions (radius 12) lie within a millionth of a pixel of a rounding
  // boundary, where the float functions round to the wrong side.
  const float wedge = 0.142857149243355f;
  struct Case {
    float Value;
    int32_t Ticks;
    TPoint P;  // relative to the centre (52, 52)
  };
  const Case cases[] = {{0.645511f, 11, {8, -9}}, {0.038708f, 11, {-7, 9}}, {0.845456f, 9, {11, 3}}};
  for (const Case& c : cases) {
    const auto i = static_cast<float>(static_cast<double>(c.Value) * (c.Ticks - 1.0));
    const TDialPoint d = DialPoint(52, 52, i, c.Ticks, 0, wedge, 12, false);
    // The exact result: the same float angle, its cosine and sine in long
    // double.
    const double last = c.Ticks - 1.0;
    const auto t = static_cast<float>(wedge / 2.0 - 0.25 + (1.0 - wedge) * ((last - i) / last));
    const auto a = static_cast<float>(6.283185307179586476925286766559 * t);
    const long double ex = std::cos(static_cast<long double>(a)) * 12, ey = std::sin(static_cast<long double>(a)) * 12;
    EXPECT_EQ(d.P, (TPoint{52 + static_cast<int32_t>(std::lrint(ex)), 52 - static_cast<int32_t>(std::lrint(ey))}))
        << c.Value;
    EXPECT_EQ(d.P, (TPoint{52 + c.P.X, 52 + c.P.Y})) << c.Value;
  }
}

TEST(ClampCoordinate, KeepsFarPositionsWithinTwoToTheThirty) {
  const struct {
    int64_t In, Out;
  } cases[] = {{0, 0},
               {-123, -123},
               {int64_t{1} << 30, int64_t{1} << 30},
               {(int64_t{1} << 30) + 1, int64_t{1} << 30},
               {-(int64_t{1} << 40), -(int64_t{1} << 30)},
               {std::numeric_limits<int64_t>::max(), int64_t{1} << 30},
               {std::numeric_limits<int64_t>::min(), -(int64_t{1} << 30)}};
  for (const auto& c : cases) EXPECT_EQ(ClampCoordinate(c.In), c.Out) << c.In;
  // What a knob places goes through it: a huge radius lands at the limit
  // (label 0 lies at 244 degrees: far down, less far left).
  const TDialPoint d = DialPoint(50, 50, 0, 11, 0, 1 / 7.0f, 2147483647, false);
  EXPECT_EQ(d.P.Y, 1 << 30);
  EXPECT_LT(d.P.X, -(1 << 29));
  EXPECT_GT(d.P.X, -(1 << 30));
}

TEST(DialPoint, DegenerateGeometryGivesNoPosition) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(DialPoint(50, 50, 0, 1, 0, 1 / 7.0f, 30, false).Valid);  // one position: 0/0
  EXPECT_FALSE(DialPoint(50, 50, nan, 11, 0, 1 / 7.0f, 30, false).Valid);
  EXPECT_FALSE(DialPoint(50, 50, 3, 11, nan, 1 / 7.0f, 30, false).Valid);
  EXPECT_TRUE(DialPoint(50, 50, 0, 0, 0, 1 / 7.0f, 30, false).Valid);  // Ticks 0 still places the dot
  const TDialPoint huge = DialPoint(50, 50, 3, 11, 0, 1 / 7.0f, 2147483647, true);
  EXPECT_TRUE(huge.Valid);
}

TEST_F(KnobTest, DotOfAHalfValueSitsTwelvePixelsAboveTheCentre) {
  UseEditorSettings();
  Paint();
  int events = 0;
  Knob->OnChange = Knob->OnChanging = [&](TObject*) { ++events; };
  Knob->SetValue(0.5f);
  EXPECT_EQ(events, 0) << "SetValue raises no event";
  TImage* dot = Knob->DotControl();
  EXPECT_EQ(dot->Parent(), &Form);
  EXPECT_TRUE(dot->Visible());
  EXPECT_FALSE(dot->Enabled());
  EXPECT_EQ(dot->BoundsRect(), (TRect{50 + 49, 60 + 37, 50 + 55, 60 + 43}));
  Paint();
  EXPECT_EQ(At(50 + 52, 60 + 40), kDotColour);
  EXPECT_EQ(At(50 + 50, 60 + 37), kDotColour);
  EXPECT_EQ(At(50 + 54, 60 + 41), kDotColour);
  EXPECT_EQ(At(50 + 49, 60 + 37), kKnobColour) << "the dot's white corners are transparent";
  EXPECT_EQ(At(50 + 55, 60 + 40), kKnobColour);
}

TEST_F(KnobTest, TheDotAtValue0_6455LandsOnTheExactPixel) {
  // A 104 x 104 knob, dot radius 12: the value 0.645511 puts the dial point
  // at (60, 43), half a millionth of a pixel from (60, 44).
  UseEditorSettings();
  Paint();
  Knob->SetValue(0.645511f);
  EXPECT_EQ(Knob->DotControl()->Left(), 50 + 60 - 3);
  EXPECT_EQ(Knob->DotControl()->Top(), 60 + 43 - 3);
}

TEST_F(KnobTest, AssigningTheDotImageMovesTheValueToZero) {
  Knob->SetValue(0.7f);
  Knob->SetDotImage(DotImage);
  EXPECT_EQ(Knob->Value(), 0.0f);
  EXPECT_EQ(Knob->DotControl()->Width(), 6);
  Knob->SetDotImage(nullptr);
  EXPECT_FALSE(Knob->DotControl()->Visible());
}

TEST_F(KnobTest, PressOnTheCentreKeepsTheValueAndTheReleaseStillReportsAChange) {
  UseEditorSettings();
  Paint();
  Knob->SetValue(0.3f);
  std::vector<std::string> events;
  Knob->OnChanging = [&](TObject* s) { events.push_back(s == Knob ? "changing" : "?"); };
  Knob->OnChange = [&](TObject* s) { events.push_back(s == Knob ? "change" : "?"); };
  Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, X(0), Y(0));
  EXPECT_TRUE(Knob->Tracking());
  EXPECT_EQ(Knob->Value(), 0.3f);
  EXPECT_TRUE(events.empty());
  Form.HandleMouseUp(TMouseButton::mbLeft, 0, X(0), Y(0));
  EXPECT_FALSE(Knob->Tracking());
  EXPECT_EQ(events, (std::vector<std::string>{"change"}));
}

TEST_F(KnobTest, PointerDirectionSetsTheValue) {
  UseEditorSettings();
  Paint();
  struct Case {
    int32_t Dx, Dy;
    float Expected;
  };
  const Case cases[] = {
      {-1, 40, 0.0f},          // down, a little left: the minimum end
      {1, 40, 1.0f},           // down, a little right: the maximum end
      {0, -40, 0.5f},          // straight up
      {-40, 0, 5.0f / 24},     // left: a quarter turn past the minimum end
      {40, 0, 19.0f / 24},     // right
      {0, 40, 0.0f},           // straight down lies on the minimum side of the seam
  };
  for (const Case& c : cases) {
    Knob->SetValue(0.3f);
    int changing = 0, change = 0;
    Knob->OnChanging = [&](TObject*) { ++changing; };
    Knob->OnChange = [&](TObject*) { ++change; };
    Click(c.Dx, c.Dy);
    EXPECT_FLOAT_EQ(Knob->Value(), c.Expected) << c.Dx << "," << c.Dy;
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(change, 1);
  }
}

TEST_F(KnobTest, DragFollowsThePointerOutsideTheControlAndReportsOnlyChanges) {
  UseEditorSettings();
  Paint();
  int changing = 0;
  Knob->OnChanging = [&](TObject*) { ++changing; };
  Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, X(0), Y(-30));
  EXPECT_FLOAT_EQ(Knob->Value(), 0.5f);
  Form.HandleMouseMove(ssLeft, X(0), Y(-20));  // same angle: no change
  EXPECT_EQ(changing, 1);
  Form.HandleMouseMove(ssLeft, 90, 299);  // far outside, into the wedge left of the seam
  EXPECT_EQ(Knob->Value(), 0.0f);
  EXPECT_EQ(changing, 2);
  Form.HandleMouseUp(TMouseButton::mbLeft, 0, 90, 299);
  Form.HandleMouseMove(0, X(40), Y(0));  // no button: nothing follows
  EXPECT_EQ(Knob->Value(), 0.0f);
}

TEST_F(KnobTest, QuantisedValuesAreTheNearestOfTheTickSteps) {
  UseEditorSettings();
  Knob->SetTicks(6);
  Knob->SetQuantise(true);
  Paint();
  const std::set<float> steps = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
  std::set<float> seen;
  for (int deg = 0; deg < 360; deg += 3) {
    const double a = deg * 3.14159265358979 / 180;
    Click(static_cast<int32_t>(std::lround(40 * std::cos(a))), static_cast<int32_t>(std::lround(-40 * std::sin(a))));
    EXPECT_EQ(steps.count(Knob->Value()), 1u) << deg << " gave " << Knob->Value();
    seen.insert(Knob->Value());
  }
  EXPECT_EQ(seen, steps);
  Click(0, -40);  // straight up is 0.5, half-way between two steps: ties go to the even one
  EXPECT_EQ(Knob->Value(), 0.4f);
}

TEST_F(KnobTest, DisabledKnobIgnoresTheMouseAndShowsItsDisabledPicture) {
  UseEditorSettings();
  Knob->SetLabels(nullptr);
  Paint();
  const int32_t shimmerPatchX = 50 + 34 + 17, shimmerPatchY = 60 + 34 + 17;
  EXPECT_EQ(At(X(-10), Y(0)), kKnobColour);
  EXPECT_EQ(At(shimmerPatchX, shimmerPatchY) & ~3u, kShimmerColour);

  Knob->SetEnabled(false);  // repaints at once
  EXPECT_EQ(At(X(-10), Y(0)), kDisabledColour);
  EXPECT_EQ(At(shimmerPatchX, shimmerPatchY), kDisabledColour) << "no glint while disabled";
  Knob->SetValue(0.25f);
  int events = 0;
  Knob->OnChange = Knob->OnChanging = [&](TObject*) { ++events; };
  Click(40, 0);
  EXPECT_EQ(Knob->Value(), 0.25f);
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(Knob->Tracking());

  Knob->SetEnabled(true);
  EXPECT_EQ(At(X(-10), Y(0)), kKnobColour);
}

TEST_F(KnobTest, ShimmerStartsAtARandomFrameAndAdvancesOnlyWhenTheDotMovesBothWays) {
  UseEditorSettings();
  Knob->SetValue(0.5f);
  const uint32_t seed = 777;
  SetRandomState(seed);
  Paint();
  const auto first = static_cast<int32_t>((static_cast<uint64_t>(NextRandomState(seed)) * 4) >> 32);
  EXPECT_EQ(Knob->ShimmerCount(), 4);
  EXPECT_EQ(Knob->ShimmerX(), 34);
  EXPECT_EQ(Knob->ShimmerY(), 34);
  // Building the face placed the dot for the first time, which advanced once.
  EXPECT_EQ(Knob->ShimmerIndex(), (first + 1) % 4);
  EXPECT_EQ(At(50 + 34 + 17, 60 + 34 + 17), kShimmerColour + static_cast<TColor>(Knob->ShimmerIndex()));

  const int32_t before = Knob->ShimmerIndex();
  Knob->SetValue(0.51f);  // dot (52, 40) -> (53, 40): only x changes
  EXPECT_EQ(Knob->DotControl()->Left(), 50 + 53 - 3);
  EXPECT_EQ(Knob->DotControl()->Top(), 60 + 40 - 3);
  EXPECT_EQ(Knob->ShimmerIndex(), before);
  Knob->SetValue(0.6f);  // both change
  EXPECT_EQ(Knob->ShimmerIndex(), (before + 1) % 4);
  // The new frame is drawn straight onto the form's picture.
  EXPECT_EQ(At(50 + 34 + 17, 60 + 34 + 17), kShimmerColour + static_cast<TColor>((before + 1) % 4));
}

TEST_F(KnobTest, OddDiameterShiftsTheShimmerByOnePixel) {
  UseEditorSettings();
  Knob->SetDiameter(53);
  Paint();
  EXPECT_EQ(Knob->ShimmerX(), 35);
  EXPECT_EQ(Knob->ShimmerY(), 35);
}

TEST_F(KnobTest, ResizingAloneKeepsTheOldFace) {
  UseEditorSettings();
  Paint();
  EXPECT_TRUE(Knob->FaceValid());
  Knob->SetBounds(50, 60, 120, 120);
  Paint();
  EXPECT_EQ(Knob->FaceBitmap().Width(), 104);
  EXPECT_EQ(Knob->CentreX(), 52);
  Knob->SetTicks(11);  // any setter that rebuilds
  EXPECT_FALSE(Knob->FaceValid());
  Paint();
  EXPECT_EQ(Knob->FaceBitmap().Width(), 120);
  EXPECT_EQ(Knob->CentreX(), 60);
}

TEST_F(KnobTest, SettersRebuildOnlyOutsideLoading) {
  Paint();
  Knob->BeginLoading();
  Knob->SetColour(0x0000FF);
  EXPECT_TRUE(Knob->FaceValid());
  Knob->EndLoading();
  Knob->Labels().Clear();
  EXPECT_FALSE(Knob->FaceValid());
  Paint();
  Knob->SetQuantise(true);
  Knob->SetBotLabNudge(0.5f);
  Knob->SetMin(2);
  EXPECT_TRUE(Knob->FaceValid());
  Knob->SetDisabledImage(DisabledImage);  // only matters while disabled
  EXPECT_TRUE(Knob->FaceValid());
  Knob->Font().SetBold(true);
  EXPECT_FALSE(Knob->FaceValid());
}

TEST_F(KnobTest, ForgetsPicturesThatGoAway) {
  UseEditorSettings();
  Knob->SetValue(0.5f);
  Paint();
  delete MainImage;
  delete Shimmers[0];
  delete DotImage;
  EXPECT_EQ(Knob->MainImage(), nullptr);
  EXPECT_EQ(Knob->Shimmer1(), nullptr);
  EXPECT_EQ(Knob->DotImage(), nullptr);
  EXPECT_FALSE(Knob->DotControl()->Visible());
  Paint();
  EXPECT_EQ(Knob->ShimmerCount(), 3);
  EXPECT_EQ(At(X(-10), Y(0)), testing::kFormColour) << "no knob bitmap without its main picture";
}

TEST_F(KnobTest, DegenerateGeometryNeverFaultsAndDrawsNothingStray) {
  struct Case {
    const char* What;
    std::vector<std::string> Labels;
    int32_t Ticks, TextRadius;
    float Value, Wedge;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"one label", {"Solo"}, 0, 40, 0.5f, 1 / 7.0f},
      {"one tick", {}, 1, 40, 0.5f, 1 / 7.0f},
      {"zero text radius", {"Thin", "Thick"}, 0, 0, 0.5f, 1 / 7.0f},
      {"NaN value", {}, 0, 40, nan, 1 / 7.0f},
      {"NaN wedge", {"a", "b", "c"}, 11, 40, 0.5f, nan},
  };
  for (const Case& c : cases) {
    TStringList labels;
    labels.Assign(c.Labels);
    Knob->SetLabels(&labels);
    Knob->SetTicks(c.Ticks);
    Knob->SetTextRadius(c.TextRadius);
    Knob->SetWedge(c.Wedge);
    Knob->SetDotImage(DotImage);
    Knob->SetValue(c.Value);
    Paint();
    // Nothing but the transparent background: no label, tick or shadow.
    for (TColor p : Knob->FaceBitmap().Pixels()) ASSERT_EQ(p, 0xFFFFFFu) << c.What;
    if (c.Ticks == 1 || std::isnan(c.Value) || std::isnan(c.Wedge)) {
      EXPECT_FALSE(Knob->DotControl()->Visible()) << c.What;
    }
    Click(10, 10);  // and the mouse copes as well
  }
}

// Settings far outside anything the form uses: every paint keeps to the
// knob's own picture, a dot whose place is no number is hidden, a face too
// large for memory is refused, and once sane settings come back the knob
// draws exactly what it drew before, with nothing of the extremes left over.
TEST_F(KnobTest, ExtremeSettingsNeverFault) {
  UseEditorSettings();
  auto sane = [&] {
    Knob->SetBounds(50, 60, 104, 104);
    Knob->SetTicks(11);
    Knob->SetWedge(1 / 7.0f);
    Knob->SetAngleOffset(0);
    Knob->SetDiameter(52);
    Knob->SetTextRadius(40);
    Knob->SetTickRadius(30);
    Knob->SetDotRadius(12);
    Knob->SetValue(0.25f);
    Paint();
  };
  sane();
  const std::vector<TColor> face = Knob->FaceBitmap().Pixels();
  const TRect dot = Knob->DotControl()->BoundsRect();
  ASSERT_TRUE(Knob->DotControl()->Visible());
  // Outside the knob's square the form shows only its own colour.
  auto onlyInside = [&](const char* what) {
    for (int32_t y = 0; y < 300; ++y)
      for (int32_t x = 0; x < 300; ++x) {
        if (x >= 50 && x < 154 && y >= 60 && y < 164) continue;
        ASSERT_EQ(At(x, y), testing::kFormColour) << what << " at " << x << "," << y;
      }
  };
  onlyInside("sane");

  const int32_t big = std::numeric_limits<int32_t>::max();
  const int32_t small = std::numeric_limits<int32_t>::min();
  Knob->SetValue(1e30f);
  Knob->SetTextRadius(big);
  Knob->SetTickRadius(small);
  Knob->SetDotRadius(big);
  Knob->SetDiameter(big);
  Knob->SetAngleOffset(std::numeric_limits<float>::infinity());
  Paint();
  EXPECT_FALSE(Knob->DotControl()->Visible()) << "an infinite angle places the dot nowhere";
  EXPECT_EQ(Knob->FaceBitmap().Width(), 104);
  EXPECT_EQ(Knob->FaceBitmap().Height(), 104);
  onlyInside("huge radii");

  Knob->SetTicks(-5);
  Knob->SetDiameter(small);
  Knob->SetAngleOffset(0);
  Knob->SetWedge(-3);
  Knob->SetBounds(big - 10, small + 10, 104, 104);
  Paint();
  // The knob is far off the form: the form shows nothing of it.
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 300; ++x) ASSERT_EQ(At(x, y), testing::kFormColour) << "moved away, at " << x << "," << y;

  Knob->SetBounds(0, 0, big, big);  // a face this large is refused, not allocated
  Knob->Invalidate();
  Paint();
  EXPECT_EQ(Knob->FaceBitmap().Width(), 0);
  EXPECT_EQ(Knob->FaceBitmap().Height(), 0);
  Click(0, 0);

  sane();
  EXPECT_EQ(Knob->FaceBitmap().Pixels(), face);
  EXPECT_TRUE(Knob->DotControl()->Visible());
  EXPECT_EQ(Knob->DotControl()->BoundsRect(), dot);
  onlyInside("sane again");
}

}  // namespace
}  // namespace tw

// ---- wheel and double click ---------------------------------------------------

namespace tw::testing {
namespace {

using KnobTest = KnobFixture;

struct TWheelCase {
  const char* Name;
  bool Quantise;
  int32_t Ticks;
  float Start;
  int32_t Notches;
  TShiftState Shift;
  float Expected;
};

class KnobWheel : public KnobFixture, public ::testing::WithParamInterface<TWheelCase> {};

// One notch is one position of a quantised knob, a hundredth of the travel
// of a continuous one (a thousandth with Shift), on the step's grid and
// within the scale; a notch that moves the value is an edit: Changing, then
// Change.
TEST_P(KnobWheel, MovesByOneStepOfItsScaleAndReportsAnEdit) {
  const TWheelCase& c = GetParam();
  UseEditorSettings();
  Knob->SetTicks(c.Ticks);
  Knob->SetQuantise(c.Quantise);
  Paint();
  Knob->SetValue(c.Start);
  std::vector<std::string> events;
  Knob->OnChanging = [&](TObject* s) { events.push_back(s == Knob ? "changing" : "?"); };
  Knob->OnChange = [&](TObject* s) { events.push_back(s == Knob ? "change" : "?"); };
  EXPECT_EQ(Form.HandleMouseWheel(c.Shift, c.Notches, X(30), Y(-30)), Knob);
  EXPECT_FLOAT_EQ(Knob->Value(), c.Expected);
  const std::vector<std::string> edit = {"changing", "change"};
  EXPECT_EQ(events, c.Expected != c.Start ? edit : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, KnobWheel,
                         ::testing::Values(TWheelCase{"ContinuousUp", false, 11, 0.5f, 1, 0, 0.51f},
                                           TWheelCase{"ContinuousDownTwo", false, 11, 0.5f, -2, 0, 0.48f},
                                           TWheelCase{"OffGridLandsOnTheGrid", false, 9, 0.4167f, 1, 0, 0.43f},
                                           TWheelCase{"ShiftIsFiner", false, 11, 0.5f, 1, ssShift, 0.501f},
                                           TWheelCase{"StopsAtTheTop", false, 11, 0.995f, 3, 0, 1.0f},
                                           TWheelCase{"StopsAtTheBottom", false, 11, 0.0f, -1, 0, 0.0f},
                                           TWheelCase{"QuantisedByOnePosition", true, 6, 0.4f, 1, 0, 0.6f},
                                           TWheelCase{"QuantisedShiftStillOnePosition", true, 32, 15.0f / 31.0f, -1,
                                                      ssShift, 14.0f / 31.0f},
                                           TWheelCase{"QuantisedAtTheEnd", true, 6, 1.0f, 1, 0, 1.0f}),
                         [](const ::testing::TestParamInfo<TWheelCase>& i) { return std::string(i.param.Name); });

TEST_F(KnobTest, ADisabledKnobIgnoresTheWheelAndTheDoubleClick) {
  UseEditorSettings();
  Paint();
  Knob->SetDefaultValue(0.5f);
  Knob->SetValue(0.2f);
  Knob->SetEnabled(false);
  int events = 0;
  Knob->OnChanging = [&](TObject*) { ++events; };
  Knob->OnChange = [&](TObject*) { ++events; };
  Form.HandleMouseWheel(0, 1, X(30), Y(-30));
  Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft | ssDouble, X(30), Y(-30));
  EXPECT_EQ(Knob->Value(), 0.2f);
  EXPECT_EQ(events, 0);
}

// The first click of a double click points as ever; the second press sets
// the default and its release ends the edit.
TEST_F(KnobTest, ADoubleClickSetsTheDefaultAsAnEdit) {
  UseEditorSettings();
  Paint();
  Knob->SetDefaultValue(0.5f);
  std::vector<std::string> events;
  Knob->OnChanging = [&](TObject*) { events.push_back("changing"); };
  Knob->OnChange = [&](TObject*) { events.push_back("change"); };
  Click(-30, 0);  // nine o'clock
  EXPECT_LT(Knob->Value(), 0.3f);
  events.clear();
  Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft | ssDouble, X(-30), Y(0));
  EXPECT_EQ(Knob->Value(), 0.5f);
  EXPECT_FALSE(Knob->Tracking());
  Form.HandleMouseMove(ssLeft, X(30), Y(0));  // no drag follows the reset
  EXPECT_EQ(Knob->Value(), 0.5f);
  Form.HandleMouseUp(TMouseButton::mbLeft, 0, X(30), Y(0));
  EXPECT_EQ(events, (std::vector<std::string>{"changing", "change"}));
}

TEST_F(KnobTest, WithoutADefaultADoubleClickPointsLikeAClick) {
  UseEditorSettings();
  Paint();
  Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft | ssDouble, X(0), Y(-30));
  EXPECT_FLOAT_EQ(Knob->Value(), 0.5f);
  EXPECT_TRUE(Knob->Tracking());
  Form.HandleMouseUp(TMouseButton::mbLeft, 0, X(0), Y(-30));
}

}  // namespace
}  // namespace tw::testing
