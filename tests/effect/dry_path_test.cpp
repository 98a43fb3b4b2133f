#include "effect/dry_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace tw {
namespace {

// A ring of 16 samples in the middle of a larger buffer whose other cells
// hold a marker: a read or write outside the ring shows as the marker.
class DryPathTest : public ::testing::Test {
 protected:
  static constexpr int32_t kLength = 16;
  static constexpr float kOutside = -1000.0f;

  void SetUp() override { dry_.Attach(Ring(), kLength - 1); }
  float* Ring() { return buffer_.data() + kLength; }
  // Frames 1, 2, 3, ... written one stretch after another.
  void WriteFrames(int32_t frames, int32_t stretch) {
    for (int32_t done = 0; done < frames; done += stretch) {
      const int32_t n = std::min(stretch, frames - done);
      for (int32_t k = 0; k < n; ++k) dry_.Write(dry_.Index(k), static_cast<float>(++written_));
      dry_.Advance(n);
    }
  }
  bool OutsideUntouched() const {
    for (int32_t i = 0; i < kLength; ++i)
      if (buffer_[static_cast<size_t>(i)] != kOutside || buffer_[static_cast<size_t>(2 * kLength + i)] != kOutside)
        return false;
    return true;
  }

  std::vector<float> buffer_ = std::vector<float>(3 * kLength, kOutside);
  tDryPath dry_;
  int32_t written_ = 0;
};

TEST_F(DryPathTest, ReadsTheFrameWrittenDelaySamplesBeforeTheNewest) {
  WriteFrames(40, 1);  // past two turns of the ring
  // The newest frame sits at the write position.
  for (int32_t delay : {0, 1, 5, kLength - 1}) {
    dry_.SetDelay(delay);
    EXPECT_EQ(dry_.Read(dry_.Position()), static_cast<float>(40 - delay)) << delay;
  }
  // A delay of the ring's length or more comes round again.
  dry_.SetDelay(kLength + 3);
  EXPECT_EQ(dry_.Read(dry_.Position()), static_cast<float>(40 - 3));
  EXPECT_TRUE(OutsideUntouched());
}

TEST_F(DryPathTest, StretchesOfAnyLengthWriteWhereFrameByFrameWould) {
  tDryPath single;
  std::vector<float> other(kLength, 0.0f);
  single.Attach(other.data(), kLength - 1);
  for (int32_t stretch : {1, 3, 7, 16}) {
    WriteFrames(23, stretch);
    for (int32_t k = 0; k < 23; ++k) {
      single.Write(single.Index(0), static_cast<float>(written_ - 22 + k));
      single.Advance(1);
    }
    EXPECT_EQ(dry_.Position(), single.Position()) << stretch;
    for (int32_t i = 0; i < kLength; ++i) EXPECT_EQ(Ring()[i], other[static_cast<size_t>(i)]) << stretch << " at " << i;
  }
  EXPECT_TRUE(OutsideUntouched());
}

TEST_F(DryPathTest, NonsenseDelaysReadInsideTheRing) {
  WriteFrames(kLength, 1);
  for (int32_t delay : {INT32_MAX, INT32_MIN, -1, -kLength - 5}) {
    dry_.SetDelay(delay);
    for (int32_t w = 0; w < kLength; ++w) EXPECT_NE(dry_.Read(w), kOutside) << delay << " at " << w;
  }
}

TEST_F(DryPathTest, AShorterRingTakesTheWritePositionIntoIt) {
  WriteFrames(11, 1);  // the position is now 16 - 11 = 5
  EXPECT_EQ(dry_.Position(), 5);
  dry_.Attach(Ring(), 3);  // four samples
  EXPECT_EQ(dry_.Position(), 1);
  WriteFrames(9, 2);
  EXPECT_TRUE(OutsideUntouched());
  dry_.Restart();
  EXPECT_EQ(dry_.Position(), 0);
}

TEST_F(DryPathTest, AGlideReadsTheDelayHeardBeforeBesideTheNewOne) {
  WriteFrames(20, 4);
  dry_.SetDelay(2);
  dry_.BeginGlide();
  EXPECT_FALSE(dry_.DelayGlides());  // nothing moved yet
  dry_.SetDelay(6);
  EXPECT_TRUE(dry_.DelayGlides());
  const int32_t newest = dry_.Position();
  EXPECT_EQ(dry_.ReadBeforeGlide(newest), 18.0f);
  EXPECT_EQ(dry_.Read(newest), 14.0f);
  // The next glide starts from the delay in force.
  dry_.BeginGlide();
  EXPECT_FALSE(dry_.DelayGlides());
  EXPECT_EQ(dry_.ReadBeforeGlide(newest), 14.0f);
}

}  // namespace
}  // namespace tw
