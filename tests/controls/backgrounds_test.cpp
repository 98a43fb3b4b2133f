/*
 * Checks two generated backgrounds, brushed metal and a painted panel, by predicting pixels of the
 * bitmap each one caches. A test puts controls on a 200 x 120 form, sets properties and calls
 * Paint, then reads Cache for the generated picture or Form.Picture for what reached the window.
 * Random shades are predicted by seeding the shared generator and replaying its steps with Draw,
 * so the number and order of draws matter as much as the colours.
 */
#include <gtest/gtest.h>

#include <vector>

#include "controls/backgrounds.h"
#include "controls/colours.h"
#include "platform/gui/controls.h"
#include "platform/random.h"

namespace tw {
namespace {

// Steps the test's copy of the state and scales it to 0 .. n - 1 by keeping the high 32 bits of
// the product: with n = 15, a new state of 0x80000000 gives 7. The state is passed by reference,
// so each call uses up one step.
int32_t Draw(uint32_t& s, int32_t n) {
  s = NextRandomState(s);
  return static_cast<int32_t>((static_cast<uint64_t>(s) * static_cast<uint64_t>(n)) >> 32);
}

struct BackgroundTest : ::testing::Test {
  TForm Form{nullptr};
  void SetUp() override {
    Form.SetBounds(0, 0, 200, 120);
    Form.SetColor(0x3C3C3C);
  }
  void Paint() { Form.UpdateInvalid(); }
};

TEST_F(BackgroundTest, BrushedMetalDrawsOncePerPixelAndOnceMorePerShadeChoice) {
  auto* metal = new TBrushedMetal(&Form);
  metal->SetParent(&Form);
  metal->SetBounds(0, 0, 40, 3);
  const TColor light = 0x000001, medLight = 0x000002, medDark = 0x000003, dark = 0x000004;
  metal->SetLight(light);
  metal->SetMedLight(medLight);
  metal->SetMedDark(medDark);
  metal->SetDark(dark);
  metal->SetQuantise(0);  // no darkening
  for (uint32_t seed : {1u, 424242u}) {
    SetRandomState(seed);
    // The second seed sets 4 again, so the test counts on the setter to mark the cache dirty even
    // for an unchanged value.
    metal->SetShading(4);  // any change regenerates
    Paint();
    uint32_t s = seed;
    // Not reset at a new row: where the shade draw gives 1 at column 0, the pixel keeps the shade
    // that ended the row above.
    TColor current = light;
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        // The draw stands before the test of x because it is used up at column 0 too. The other
        // way round, || would skip it there and shift the rest of the sequence.
        if (Draw(s, 15) == 0 || x == 0) {
          // r runs from 1 to 101: 5 values give dark, 43 medDark, 43 medLight and 9 light; 1
          // leaves the shade as it was.
          const int32_t r = Draw(s, 101) + 1;
          current = r > 96 ? dark : r > 53 ? medDark : r > 10 ? medLight : r > 1 ? light : current;
        }
        ASSERT_EQ(metal->Cache().Pixel(x, y), current) << seed << " at " << x << "," << y;
      }
    EXPECT_EQ(RandomState(), s) << "no other draws";
  }
}

TEST_F(BackgroundTest, BrushedMetalDarkensInStepsAlongTheDiagonal) {
  auto* metal = new TBrushedMetal(&Form);
  metal->SetParent(&Form);
  metal->SetBounds(0, 0, 64, 64);
  // With four equal shades the random choice drops out, and what is left to see is the darkening.
  const TColor grey = RGBColour(200, 100, 60);
  metal->SetLight(grey);
  metal->SetMedLight(grey);
  metal->SetMedDark(grey);
  metal->SetDark(grey);
  Paint();
  struct Case {
    int32_t X, Y, S;
  };
  // S is 4 * Round(10 * (X / 64 + Y / 64)): (63, 63) gives Round(19.69) = 20 steps, so 80.
  const Case cases[] = {
      {0, 0, 0}, {8, 0, 4},  {16, 0, 8},   // Round(2.5) = 2: ties go to even
      {48, 0, 32},                          // Round(7.5) = 8
      {0, 16, 8}, {32, 32, 40}, {63, 63, 80},
  };
  // A channel stops at 0 instead of wrapping: blue 60 less 80 is 0.
  auto sub = [](int32_t c, int32_t s) { return s < c ? c - s : 0; };
  for (const Case& c : cases)
    EXPECT_EQ(metal->Cache().Pixel(c.X, c.Y),
              RGBColour(static_cast<uint8_t>(sub(200, c.S)), static_cast<uint8_t>(sub(100, c.S)),
                        static_cast<uint8_t>(sub(60, c.S))))
        << c.X << "," << c.Y;
  for (TColor p : metal->Cache().Pixels()) {
    // Red can be read back into S because 200 less at most 80 never reaches the stop at 0; blue
    // could not.
    const int32_t s = 200 - RedOf(p);
    EXPECT_EQ(s % 4, 0);
    EXPECT_LE(s, 80);
  }
  EXPECT_EQ(Form.Picture().Pixel(63, 63), metal->Cache().Pixel(63, 63));
}

TEST_F(BackgroundTest, BackgroundsRegenerateOnlyAfterAPropertyChange) {
  auto* metal = new TBrushedMetal(&Form);
  metal->SetParent(&Form);
  auto* panel = new TPaintedPanel(&Form);
  panel->SetParent(&Form);
  int paints = 0;
  metal->OnPaint = [&](TObject* sender) {
    EXPECT_EQ(sender, nullptr);
    ++paints;
  };
  Paint();
  EXPECT_FALSE(metal->Dirty());
  // Generating a picture draws random numbers, so the same state later means that nothing was
  // generated in between.
  const uint32_t after = RandomState();
  Form.PaintRect(Form.ClientRect());
  metal->SetBounds(0, 0, 150, 90);  // a size change alone keeps the cache
  Paint();
  EXPECT_EQ(RandomState(), after);
  EXPECT_EQ(metal->Cache().Width(), 200);
  // One each for the first Paint, the PaintRect and the Paint after SetBounds: the handler runs on
  // a repaint from the cache too.
  EXPECT_EQ(paints, 3);
  panel->SetTexture(6);
  EXPECT_TRUE(panel->Dirty());
  Paint();
  EXPECT_NE(RandomState(), after);
}

struct PanelTest : BackgroundTest {
  TPaintedPanel* Panel = nullptr;
  void SetUp() override {
    BackgroundTest::SetUp();
    Panel = new TPaintedPanel(&Form);
    Panel->SetParent(&Form);
    Panel->SetBounds(20, 30, 100, 50);
  }
};

TEST_F(PanelTest, BorderIsSplitAtHalfTheRoundingFromTheBottomRight) {
  const TColor b1 = 0x111111, b2 = 0x222222;
  Panel->SetBorder1(b1);
  Panel->SetBorder2(b2);
  Panel->SetTexture(0);
  Paint();
  const TBitmap& cache = Panel->Cache();
  int ones = 0, twos = 0;
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const TColor p = cache.Pixel(x, y);
      // The split lies 5 pixels in from the right and bottom edges of the 100 x 50 panel, at 95
      // and 45.
      const bool topLeft = x < 95 && y < 45;
      if (p == b1) {
        ++ones;
        EXPECT_TRUE(topLeft) << x << "," << y;
      } else if (p == b2) {
        ++twos;
        EXPECT_FALSE(topLeft) << x << "," << y;
      }
    }
  // Without enough pixels of both colours the checks in the loop would pass on an empty border.
  EXPECT_GT(ones, 100);
  EXPECT_GT(twos, 100);
  EXPECT_EQ(cache.Pixel(50, 0), b1);
  EXPECT_EQ(cache.Pixel(0, 25), b1);
  EXPECT_EQ(cache.Pixel(50, 49), b2);
  EXPECT_EQ(cache.Pixel(99, 25), b2);
  EXPECT_EQ(cache.Pixel(0, 47), clWhite) << "outside the rounded corner";
  // Outside the rounded shape the form shows through.
  EXPECT_EQ(Form.Picture().Pixel(20, 30), 0x3C3C3Cu);
  // The panel stands at (20, 30) on the form, so cache pixel (50, 0) lands here.
  EXPECT_EQ(Form.Picture().Pixel(20 + 50, 30), b1);
}

TEST_F(PanelTest, GradientRunsFromFill1ToFill2WithNoiseOfTheTextureAmount) {
  const TColor f1 = RGBColour(40, 120, 200), f2 = RGBColour(200, 60, 40);
  Panel->SetFill1(f1);
  Panel->SetFill2(f2);
  Panel->SetTexture(0);
  Paint();
  // Stays clear of the border and the rounded corners, where the gradient does not show.
  const TRect inside{5, 5, 95, 45};
  for (int32_t y = inside.Top; y < inside.Bottom; y += 7)
    for (int32_t x = inside.Left; x < inside.Right; x += 9)
      ASSERT_EQ(Panel->Cache().Pixel(x, y), BlendColour(f1, f2, 0, 2, x / 100.0 + y / 50.0)) << x << "," << y;

  Panel->SetTexture(4);
  Paint();
  bool moved = false;
  for (int32_t y = inside.Top; y < inside.Bottom; ++y)
    for (int32_t x = inside.Left; x < inside.Right; ++x) {
      // The two shares add up to 0 .. 2, hence the range given to BlendColour: the centre (50, 25)
      // gives 0.5 + 0.5 = 1, half way between the fills.
      const TColor clean = BlendColour(f1, f2, 0, 2, x / 100.0 + y / 50.0);
      const TColor noisy = Panel->Cache().Pixel(x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        // An amount of 4 moves a channel by -2 .. 1. The fills keep the channels within 40 .. 200,
        // so no noise is lost at 0 or 255.
        const int d = static_cast<int>((noisy >> shift) & 0xFF) - static_cast<int>((clean >> shift) & 0xFF);
        ASSERT_GE(d, -2);
        ASSERT_LE(d, 1);
        moved = moved || d != 0;
      }
    }
  EXPECT_TRUE(moved);
}

// White in the cache means see-through when the panel is painted, even where the gradient itself
// produced it.
TEST_F(PanelTest, AnInteriorPixelThatComesOutWhiteShowsTheParent) {
  Panel->SetFill1(clWhite);
  Panel->SetFill2(clWhite);
  Panel->SetTexture(0);
  Paint();
  EXPECT_EQ(Panel->Cache().Pixel(50, 25), clWhite);
  EXPECT_EQ(Form.Picture().Pixel(20 + 50, 30 + 25), 0x3C3C3Cu);
}

TEST_F(BackgroundTest, ShadeInParentContinuesOneGradientAcrossPanels) {
  const TColor f1 = RGBColour(0, 0, 0), f2 = RGBColour(200, 200, 200);
  TPaintedPanel* panels[2];
  for (int k = 0; k < 2; ++k) {
    panels[k] = new TPaintedPanel(&Form);
    panels[k]->SetParent(&Form);
    // Side by side the two panels fill the form's 200 x 120 exactly, so a position in the parent
    // is 100 * k + x.
    panels[k]->SetBounds(100 * k, 0, 100, 120);
    panels[k]->SetFill1(f1);
    panels[k]->SetFill2(f2);
    panels[k]->SetTexture(0);
  }
  Paint();
  const TColor ownStart = panels[1]->Cache().Pixel(5, 60);
  EXPECT_EQ(ownStart, BlendColour(f1, f2, 0, 2, 5 / 100.0 + 60 / 120.0));
  for (TPaintedPanel* p : panels) p->SetShadeInParent(true);
  Paint();
  // Across the seam the fraction goes on rising, from 0.975 of 2 here to 1.025 of 2 in the next
  // panel, which makes red 97 and then 102.
  EXPECT_EQ(panels[0]->Cache().Pixel(95, 60), BlendColour(f1, f2, 0, 2, 95 / 200.0 + 60 / 120.0));
  EXPECT_EQ(panels[1]->Cache().Pixel(5, 60), BlendColour(f1, f2, 0, 2, 105 / 200.0 + 60 / 120.0));
  EXPECT_GT(RedOf(panels[1]->Cache().Pixel(5, 60)), RedOf(panels[0]->Cache().Pixel(95, 60)));
}

}  // namespace
}  // namespace tw
