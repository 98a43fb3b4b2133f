#include "analysis/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/test_random.h"

namespace tw {
namespace {

using Complex = std::complex<double>;

// Direct DFT with the exponent sign `sign`: X(k) = sum x(j) e^(sign 2 pi i jk/M).
std::vector<Complex> Dft(const std::vector<Complex>& x, int sign) {
  const size_t m = x.size();
  std::vector<Complex> out(m);
  for (size_t k = 0; k < m; ++k)
    for (size_t j = 0; j < m; ++j)
      out[k] += x[j] * std::polar(1.0, sign * 2.0 * std::numbers::pi * double((j * k) % m) / double(m));
  return out;
}

std::vector<float> Noise(size_t n, uint32_t seed) {
  testx::tTestRandom random(seed);
  std::vector<float> v(n);
  for (auto& x : v) x = random.Unit() * 2.0f - 1.0f;
  return v;
}

TEST(FftTest, CountOne) {
  float c[2] = {1.5f, -2.0f};
  ComplexFFT(c, 1, 1);
  EXPECT_EQ(c[0], 1.5f);
  EXPECT_EQ(c[1], -2.0f);
  ComplexFFT(c, 1, -1);
  EXPECT_EQ(c[0], 1.5f);
  EXPECT_EQ(c[1], -2.0f);

  float r[2] = {3.0f, 0.5f};
  RealFFT(r, 1, 1);
  EXPECT_EQ(r[0], 3.5f);  // a + b
  EXPECT_EQ(r[1], 2.5f);  // a - b
  RealFFT(r, 1, -1);
  EXPECT_EQ(r[0], 3.0f);
  EXPECT_EQ(r[1], 0.5f);
}

TEST(FftTest, EightSampleExampleForwardUnpackPackInverse) {
  const float input[8] = {0.5f, 1, -2, 3, 0.25f, -1, 2, 0};
  float d[10];
  std::copy(input, input + 8, d);
  d[8] = d[9] = 123.0f;  // untouched by the transform

  RealFFT(d, 4, 1);
  const float packed[8] = {3.75f, -2.25f, -0.45710678f, -0.46446609f,
                           0.75f, -3.0f,  0.95710678f,  7.53553391f};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(d[i], packed[i], 1e-6) << i;
  EXPECT_EQ(d[8], 123.0f);

  UnpackSpectrum(d, 8);
  const float unpacked[10] = {3.75f, 0, -0.45710678f, -0.46446609f, 0.75f,
                              -3.0f, 0.95710678f, 7.53553391f, -2.25f, 0};
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(d[i], unpacked[i], 1e-6) << i;
  EXPECT_EQ(d[1], 0.0f);
  EXPECT_EQ(d[9], 0.0f);

  // Pack copies the Nyquist bin back; the inverse must not read [8], [9].
  d[9] = 55.0f;
  PackSpectrum(d, 8);
  EXPECT_EQ(d[1], -2.25f);
  EXPECT_EQ(d[8], -2.25f);
  d[8] = 99.0f;
  RealFFT(d, 4, -1);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(d[i] / 4, input[i], 1e-6) << i;
  EXPECT_EQ(d[8], 99.0f);
  EXPECT_EQ(d[9], 55.0f);
}

TEST(FftTest, ConstantInputGoesToDcOnly) {
  for (int32_t count : {1, 2, 4, 64, 1024}) {
    const float c = 0.75f;
    std::vector<float> d(size_t(2 * count), c);
    RealFFT(d.data(), count, 1);
    EXPECT_NEAR(d[0], 2 * count * c, 1e-6 * count) << count;
    for (int32_t i = 1; i < 2 * count; ++i) ASSERT_NEAR(d[size_t(i)], 0.0f, 1e-5 * count) << count << " " << i;
  }
}

TEST(FftTest, ComplexTransformMatchesDirectDftBothSigns) {
  for (int32_t count : {2, 4, 8, 32, 256}) {
    for (int sign : {1, -1}) {
      const auto v = Noise(size_t(2 * count), uint32_t(count * 7 + sign + 3));
      std::vector<Complex> x(static_cast<size_t>(count));
      for (int32_t k = 0; k < count; ++k) x[size_t(k)] = Complex(v[size_t(2 * k)], v[size_t(2 * k + 1)]);
      const auto expected = Dft(x, sign);
      auto d = v;
      ComplexFFT(d.data(), count, sign);
      const double tol = 2e-6 * count;
      for (int32_t k = 0; k < count; ++k) {
        ASSERT_NEAR(d[size_t(2 * k)], expected[size_t(k)].real(), tol) << count << " " << sign << " " << k;
        ASSERT_NEAR(d[size_t(2 * k + 1)], expected[size_t(k)].imag(), tol) << count << " " << sign << " " << k;
      }
    }
  }
}

TEST(FftTest, RealTransformMatchesDirectDftAndRoundTrips) {
  for (int32_t count : {2, 4, 16, 128, 1024}) {
    const int32_t numReal = 2 * count;
    const auto v = Noise(size_t(numReal), uint32_t(count));
    std::vector<Complex> x(v.begin(), v.end());
    const auto expected = Dft(x, +1);

    std::vector<float> d(v);
    d.resize(size_t(numReal + 2));
    RealFFT(d.data(), count, 1);
    const double tol = 4e-6 * count;
    EXPECT_NEAR(d[0], expected[0].real(), tol);
    EXPECT_NEAR(d[1], expected[size_t(count)].real(), tol);
    for (int32_t k = 1; k < count; ++k) {
      ASSERT_NEAR(d[size_t(2 * k)], expected[size_t(k)].real(), tol) << count << " " << k;
      ASSERT_NEAR(d[size_t(2 * k + 1)], expected[size_t(k)].imag(), tol) << count << " " << k;
    }

    // The engine's path: unpack, pack, inverse, divide by Count.
    UnpackSpectrum(d.data(), numReal);
    EXPECT_NEAR(d[size_t(numReal)], expected[size_t(count)].real(), tol);
    PackSpectrum(d.data(), numReal);
    RealFFT(d.data(), count, -1);
    for (int32_t i = 0; i < numReal; ++i)
      ASSERT_NEAR(d[size_t(i)] / count, v[size_t(i)], 1e-5) << count << " " << i;
  }
}

TEST(FftTest, CountThatIsNoPowerOfTwoLeavesTheDataAlone) {
  // Three complex values in a larger array: the butterflies would otherwise
  // write past element 5 (AddressSanitizer would see it in a tight array).
  for (int32_t count : {0, -4, 3, 6, 12}) {
    std::vector<float> d(26, 1.5f);
    ComplexFFT(d.data(), count, 1);
    RealFFT(d.data(), count, 1);
    RealFFT(d.data(), count, -1);
    for (float x : d) ASSERT_EQ(x, 1.5f) << count;
  }
}

// The transforms as the reference describes them, written plainly: the
// twiddles advanced by the float32 recurrence at every call, loops in the
// reference's order. The product reads its twiddles from tables and runs its
// butterflies two at a time; it must give these bits.
namespace reference {

void Advance(float& wr, float& wi, float wpr, float wpi) {
  const double r = wr, i = wi;
  wr = static_cast<float>(r * wpr - i * wpi + r);
  wi = static_cast<float>(i * wpr + r * wpi + i);
}

void Recurrence(float theta, float& wpr, float& wpi) {
  const float s = static_cast<float>(std::sin(0.5 * double(theta)));
  wpr = static_cast<float>(-2.0 * double(s) * s);
  wpi = static_cast<float>(std::sin(double(theta)));
}

void Complex(float* d, int32_t count, int32_t sign) {
  const int32_t n = 2 * count;
  for (int32_t i = 1, j = 1; i < n; i += 2) {
    if (j > i) {
      std::swap(d[j - 1], d[i - 1]);
      std::swap(d[j], d[i]);
    }
    int32_t m = n >> 1;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  for (int32_t mmax = 2; n > mmax; mmax *= 2) {
    float wpr, wpi, wr = 1.0f, wi = 0.0f;
    Recurrence(static_cast<float>(6.28318530717959 / (sign * mmax)), wpr, wpi);
    for (int32_t m = 1; m < mmax; m += 2) {
      for (int32_t i = m; i <= n; i += 2 * mmax) {
        const int32_t k = i + mmax;
        const float tr = wr * d[k - 1] - wi * d[k], ti = wr * d[k] + wi * d[k - 1];
        d[k - 1] = d[i - 1] - tr;
        d[k] = d[i] - ti;
        d[i - 1] += tr;
        d[i] += ti;
      }
      Advance(wr, wi, wpr, wpi);
    }
  }
}

void Real(float* d, int32_t count, int32_t sign) {
  const float c1 = 0.5f, c2 = sign == 1 ? -0.5f : 0.5f;
  float theta = static_cast<float>(6.28318530717959 / (2.0 * count));
  if (sign == 1) {
    Complex(d, count, 1);
  } else {
    theta = -theta;
  }
  float wpr, wpi;
  Recurrence(theta, wpr, wpi);
  float wr = 1.0f + wpr, wi = wpi;
  for (int32_t i = 2; i <= count / 2; ++i) {
    const int32_t i1 = i + i - 1, i2 = i1 + 1, i3 = 2 * count + 3 - i2, i4 = i3 + 1;
    const float h1r = c1 * (d[i1 - 1] + d[i3 - 1]), h1i = c1 * (d[i2 - 1] - d[i4 - 1]);
    const float h2r = -c2 * (d[i2 - 1] + d[i4 - 1]), h2i = c2 * (d[i1 - 1] - d[i3 - 1]);
    d[i1 - 1] = h1r + wr * h2r - wi * h2i;
    d[i2 - 1] = h1i + wr * h2i + wi * h2r;
    d[i3 - 1] = h1r - wr * h2r + wi * h2i;
    d[i4 - 1] = -h1i + wr * h2i + wi * h2r;
    Advance(wr, wi, wpr, wpi);
  }
  const float h1r = d[0];
  if (sign == 1) {
    d[0] = h1r + d[1];
    d[1] = h1r - d[1];
  } else {
    d[0] = c1 * (h1r + d[1]);
    d[1] = c1 * (h1r - d[1]);
    Complex(d, count, -1);
  }
}

}  // namespace reference

// Every size from 1 to 16384 complex values (the tables cover up to 4096,
// the recurrence the rest), both directions, both transforms: bit for bit.
TEST(FftTest, SameBitsAsTheRecurrenceAtEverySize) {
  for (int32_t count = 1; count <= 16384; count *= 2) {
    for (int32_t sign : {1, -1}) {
      const std::vector<float> input = Noise(size_t(2 * count), uint32_t(count * 7 + (sign > 0 ? 1 : 2)));
      std::vector<float> got = input, want = input;
      ComplexFFT(got.data(), count, sign);
      reference::Complex(want.data(), count, sign);
      ASSERT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(float))) << "complex " << count << " " << sign;
      got = input;
      want = input;
      RealFFT(got.data(), count, sign);
      reference::Real(want.data(), count, sign);
      ASSERT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(float))) << "real " << count << " " << sign;
    }
  }
}

}  // namespace
}  // namespace tw
