#include "engine/cycle_resampler.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_random.h"

namespace tw {
namespace {

constexpr int32_t kRing = 32768;

std::vector<float> SineRing(double period) {
  std::vector<float> ring(kRing);
  for (int32_t i = 0; i < kRing; ++i) ring[i] = static_cast<float>(std::sin(2 * std::numbers::pi * i / period));
  return ring;
}

TEST(CycleResampler, PowerOfTwoLengths) {
  struct Case {
    int32_t D, N;
  };
  for (const Case c : {Case{1, 32}, Case{16, 32}, Case{20, 32}, Case{32, 32}, Case{33, 64},
                       Case{100, 128}, Case{128, 128}, Case{220, 256}, Case{1176, 2048},
                       Case{131071, 131072}}) {
    EXPECT_EQ(tCycleResampler::LengthFor(c.D), c.N) << c.D;
  }
}

// d = 100 goes to N = 128: first and last sample kept, the interior on the
// grid i * 100 / 128 (A[64] is the cycle's sample 50 exactly).
TEST(CycleResampler, ReadCycleOf100) {
  std::vector<float> ring = SineRing(97.3);
  tCycleResampler r;
  r.Reserve(kRing);
  r.ReadCycle(ring.data(), kRing, 1000, 1100);
  ASSERT_EQ(r.Count, 128);
  const float* a = r.A();
  EXPECT_EQ(a[0], ring[1000]);
  EXPECT_EQ(a[127], ring[1099]);
  EXPECT_EQ(a[64], ring[1050]);
  for (int i = 1; i < 127; ++i) {
    const double p = 100.0 * i / 128;
    const int k = static_cast<int>(p);
    const float f = static_cast<float>(p - k);
    EXPECT_FLOAT_EQ(a[i], ring[1000 + k] + (ring[1001 + k] - ring[1000 + k]) * f) << i;
  }
}

// A cycle that already has a power-of-two length passes through unchanged,
// both ways.
TEST(CycleResampler, Cycle128PassesUnchanged) {
  std::vector<float> ring = SineRing(61.7);
  const std::vector<float> original = ring;
  tCycleResampler r;
  r.Reserve(kRing);
  r.ReadCycle(ring.data(), kRing, 500, 628);
  ASSERT_EQ(r.Count, 128);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(r.A()[i], ring[500 + i]);
  std::vector<float> copy(130);
  r.CopyOut(copy.data());
  r.Load(copy.data(), 128);
  r.WriteCycle(ring.data(), kRing, 500, 628);
  EXPECT_EQ(ring, original);
}

// d = 20 is stretched to the minimum N = 32; cycles of 16 samples or fewer
// repeat their last sample instead of reading past the cycle.
TEST(CycleResampler, ShortCyclesStayInsideTheCycle) {
  std::vector<float> ring(kRing, 0.0f);
  for (int i = 0; i < 20; ++i) ring[100 + i] = 1.0f + i;
  ring[120] = 1000.0f;  // just past the cycle: must never be interpolated from
  tCycleResampler r;
  r.Reserve(kRing);
  r.ReadCycle(ring.data(), kRing, 100, 120);
  EXPECT_EQ(r.Count, 32);
  EXPECT_EQ(r.A()[31], 20.0f);
  // A straight line stays on the line at the grid points 20 i / 32.
  for (int i = 0; i < 31; ++i) EXPECT_FLOAT_EQ(r.A()[i], 1.0f + 20.0f * i / 32) << i;

  for (int d : {1, 2, 5, 16}) {
    for (int i = 0; i < d; ++i) ring[200 + i] = 1.0f;
    ring[200 + d] = 1000.0f;
    r.ReadCycle(ring.data(), kRing, 200, 200 + d);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(r.A()[i], 1.0f) << "d " << d << " i " << i;
  }
}

// start 32760, end 40: d = 48, copied as 8 + 40 samples; written back as 8 at
// the ring's end and 40 at its start, nothing else touched.
TEST(CycleResampler, WrappedCycle) {
  std::vector<float> ring(kRing);
  for (int32_t i = 0; i < kRing; ++i) ring[i] = static_cast<float>(i % 1000);
  tCycleResampler r;
  r.Reserve(kRing);
  r.ReadCycle(ring.data(), kRing, 32760, 40);
  ASSERT_EQ(r.Count, 64);
  EXPECT_EQ(r.A()[0], ring[32760]);
  EXPECT_EQ(r.A()[63], ring[39]);
  std::vector<float> ones(64, 7.0f);
  r.Load(ones.data(), 64);
  std::vector<float> out(kRing, -1.0f);
  r.WriteCycle(out.data(), kRing, 32760, 40);
  for (int32_t i = 0; i < kRing; ++i) {
    const bool inside = i >= 32760 || i < 40;
    EXPECT_EQ(out[i], inside ? 7.0f : -1.0f) << i;
  }
}

// Read, copy out, load, write back on the same cycle: the ring comes back up
// to the interpolation error of the two conversions. (The sines are smooth
// across the ring's end, so the wrapped case sees no seam.)
TEST(CycleResampler, RoundTrip) {
  struct Case {
    int32_t Start, End;
    double Period;
  };
  for (const Case c : {Case{1000, 1220, 220.0}, Case{32700, 400, 256.0}, Case{5000, 5045, 45.0},
                       Case{0, 1176, 1176.0}}) {
    std::vector<float> ring = SineRing(c.Period);
    const std::vector<float> original = ring;
    tCycleResampler r;
    r.Reserve(kRing);
    r.ReadCycle(ring.data(), kRing, c.Start, c.End);
    std::vector<float> spectrum(r.Count + 2);
    r.CopyOut(spectrum.data());
    r.Load(spectrum.data(), r.Count);
    r.WriteCycle(ring.data(), kRing, c.Start, c.End);
    const double step = 2 * std::numbers::pi / c.Period;
    const double tolerance = step * step / 4;  // linear interpolation of a unit sine, twice
    double worst = 0;
    for (int32_t i = 0; i < kRing; ++i) worst = std::max(worst, std::fabs(double(ring[i]) - original[i]));
    EXPECT_LT(worst, tolerance) << c.Start;
    EXPECT_EQ(ring[c.Start], original[c.Start]);
    EXPECT_EQ(ring[(c.End - 1) & (kRing - 1)], original[(c.End - 1) & (kRing - 1)]);
  }
}

// Both conversions as the design states them, written plainly; the product
// computes its grids and interpolations several places at a time and must
// give these bits.
namespace reference {

std::vector<float> Read(const std::vector<float>& ring, int32_t start, int32_t d, int32_t n) {
  std::vector<float> b(static_cast<size_t>(d)), a(static_cast<size_t>(n));
  for (int32_t i = 0; i < d; ++i) b[i] = ring[(start + i) & (kRing - 1)];
  a[0] = b[0];
  a[n - 1] = b[d - 1];
  for (int32_t i = 1; i <= n - 2; ++i) {
    const double p = static_cast<double>(d) * i / n;
    const int32_t k = static_cast<int32_t>(p);
    const float f = static_cast<float>(p - k);
    const int32_t k1 = k + 1 < d ? k + 1 : d - 1;
    a[i] = b[k] + (b[k1] - b[k]) * f;
  }
  return a;
}

void Write(std::vector<float>& ring, const std::vector<float>& a, int32_t start, int32_t d) {
  const int32_t n = static_cast<int32_t>(a.size());
  std::vector<float> b(static_cast<size_t>(d));
  b[0] = a[0];
  b[d - 1] = a[n - 1];
  for (int32_t i = 1; i <= d - 2; ++i) {
    const double p = static_cast<double>(n) * i / d;
    const int32_t k = static_cast<int32_t>(p);
    const float f = static_cast<float>(p - k);
    b[i] = a[k] + (a[k + 1] - a[k]) * f;
  }
  for (int32_t i = 0; i < d; ++i) ring[(start + i) & (kRing - 1)] = b[i];
}

}  // namespace reference

// Lengths odd and even, at and beyond the cached grid, cycles inside the ring
// and across its end: every sample of A after a read and of the ring after a
// write-back is the reference's, and the ring outside the cycle is left alone.
TEST(CycleResampler, SameBitsAsTheDirectInterpolation) {
  std::vector<float> ring(kRing);
  testx::tTestRandom random(12345);
  for (float& v : ring) v = random.Unit() - 0.5f;
  tCycleResampler r;
  r.Reserve(kRing);
  const struct {
    int32_t Start, D;
  } cases[] = {{0, 33},      {100, 44},     {1000, 220},  {1000, 221},  {32760, 48},   {32700, 479},
               {32767, 512}, {20000, 1176}, {5, 2047},    {30000, 5120}, {31000, 9001}, {12345, 4099}};
  for (const auto& c : cases) {
    const int32_t end = (c.Start + c.D) & (kRing - 1);
    r.ReadCycle(ring.data(), kRing, c.Start, end);
    const std::vector<float> want = reference::Read(ring, c.Start, c.D, r.Count);
    std::vector<float> got(static_cast<size_t>(r.Count));
    r.CopyOut(got.data());
    EXPECT_EQ(got, want) << "read " << c.Start << " + " << c.D;

    // Write back a different cycle of the same N, so that every place shows.
    std::vector<float> source(got.size());
    for (size_t i = 0; i < source.size(); ++i) source[i] = std::sin(0.37f * static_cast<float>(i)) + 0.01f * got[i];
    std::vector<float> product = ring, expected = ring;
    r.Load(source.data(), r.Count);
    r.WriteCycle(product.data(), kRing, c.Start, end);
    reference::Write(expected, source, c.Start, c.D);
    EXPECT_EQ(product, expected) << "write " << c.Start << " + " << c.D;
  }
}

// The storage is reserved for the longest cycle of a given ring; a longer
// cycle (another owner's ring) is refused instead of written past the end,
// and the previous cycle stays.
TEST(CycleResampler, CyclesBeyondTheReservedStorageAreRefused) {
  std::vector<float> ring(kRing, 0.5f);
  tCycleResampler r;
  r.Reserve(1176);  // N up to 2048
  const struct {
    int32_t D, Count;
  } steps[] = {{100, 128}, {1176, 2048}, {2049, 2048}, {20000, 2048}, {220, 256}};
  for (const auto& s : steps) {
    r.ReadCycle(ring.data(), kRing, 0, s.D);
    EXPECT_EQ(r.Count, s.Count) << s.D;
  }
  r.Release();
  r.ReadCycle(ring.data(), kRing, 0, 100);
  EXPECT_EQ(r.Count, 0);
}

}  // namespace
}  // namespace tw
