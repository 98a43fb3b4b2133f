// When the set-up side cannot get memory for a new vibrato table or new
// rings, the clones keep sounding with what they had. Every allocation of
// this program above a size can be made to fail.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/throngwell_inspector.h"
#include "common/wave_record.h"
#include "effect/throngwell.h"

namespace {
std::atomic<size_t> g_failAbove{0};  // 0: nothing fails
}

// This program's operator new is malloc underneath, so its delete is free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t n) {
  const size_t limit = g_failAbove.load();
  if (limit != 0 && n > limit) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace tw {
namespace {

class FailAbove {
 public:
  explicit FailAbove(size_t bytes) { g_failAbove = bytes; }
  ~FailAbove() { g_failAbove = 0; }
};

// Energy of the left channel over half a second of a 300 Hz sine.
double Energy(tThrongwell& e, uint32_t rate) {
  const int32_t frames = static_cast<int32_t>(rate / 2);
  std::vector<float> buffer(2 * static_cast<size_t>(frames));
  for (int32_t k = 0; k < frames; ++k) buffer[2 * k] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 300.0 * k / rate));
  for (int32_t at = 0; at < frames; at += 512) e.TransformInPlace(buffer.data() + 2 * at, std::min(512, frames - at));
  double sum = 0;
  for (int32_t k = frames / 2; k < frames; ++k) {
    if (!std::isfinite(buffer[2 * k])) return -1;
    sum += static_cast<double>(buffer[2 * k]) * buffer[2 * k];
  }
  return sum;
}

TEST(SetUpFailure, ACloneWithoutMemoryForItsNewTableKeepsTheOldOne) {
  tThrongwell e;
  e.SetInputFormat(test::StereoFormat(44100).data());
  e.SetParameter(kClones, 0.0f);
  e.SetParameter(kDynamicsDepth, 0.0f);
  e.StartTransform();  // gives back the rows kept for reuse: the next table needs new ones
  const double before = Energy(e, 44100);
  ASSERT_GT(before, 1.0);
  const tCloneSettings old = Inspect(e).CloneSettings(0);
  {
    FailAbove big(tVibShape::kRow * sizeof(double) - 1);  // every shape row needs more, a snapshot less
    e.SetParameter(kVibratoRate, 0.05f);
  }
  const tCloneSettings& kept = Inspect(e).CloneSettings(0);
  EXPECT_EQ(kept.Half, old.Half);
  EXPECT_EQ(kept.Amplitude, old.Amplitude);
  EXPECT_EQ(kept.Shape, old.Shape);
  EXPECT_EQ(kept.VibratoRate, 0.05f);                    // the rest of the change went through
  EXPECT_GT(Energy(e, 44100), 0.5 * before);             // and the clone sounds on

  e.SetParameter(kVibratoRate, 0.1f);  // with memory again, the new table comes
  EXPECT_GT(Inspect(e).CloneSettings(0).Half, old.Half);
  EXPECT_GT(Energy(e, 44100), 0.5 * before);
}

TEST(SetUpFailure, ARateChangeWithoutMemoryKeepsTheOldRingsAndStillSounds) {
  tThrongwell e;
  e.SetInputFormat(test::StereoFormat(44100).data());
  const int32_t ring = Inspect(e).RingLength();
  {
    FailAbove big(64 * 1024);
    e.SetInputFormat(test::StereoFormat(192000).data());
  }
  EXPECT_EQ(Inspect(e).RingLength(), ring);
  EXPECT_GT(Energy(e, 192000), 1.0);
  e.SetInputFormat(test::StereoFormat(192000).data());
  EXPECT_GT(Inspect(e).RingLength(), ring);
  EXPECT_GT(Energy(e, 192000), 1.0);
}

}  // namespace
}  // namespace tw
