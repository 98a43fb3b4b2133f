// The engine as the ensemble drives it (a formant shifter whose half-speed
// output feeds an octave-down octaver and whose double-speed output feeds an
// octave-up octaver, set up through published settings and run a block at a
// time), checked for pitch, for allocation on the audio path and for staying
// inside its buffers whatever the rate and the input.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "common/pitch_estimate.h"
#include "engine/ensemble_engine.h"
#include "platform/random.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// These replacements hand out malloc's memory, so free is the matching
// release; GCC cannot see that through the replaced operator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tw {
namespace {

// The formant settings of the default parameters.
constexpr tEnsembleEngine::Formant kHalfFormant{1.76f, 0.8f, 8000.0f, 0.05f, 0.8f};
constexpr tEnsembleEngine::Formant kUnisonFormant{0.85f, 0.8f, 8000.0f, 0.05f, 0.8f};
constexpr tEnsembleEngine::Formant kDoubleFormant{0.57f, 1.5f, 8000.0f, 0.05f, 0.8f};

void Configure(tEnsembleEngine& e, int32_t rate) {
  e.RequestSettings(rate, kHalfFormant, kUnisonFormant, kDoubleFormant);
}

std::vector<float> Sawtooth(double hz, int32_t rate, size_t count) {
  std::vector<float> v(count);
  double phase = 0;
  for (float& x : v) {
    x = static_cast<float>(0.5 * (2 * phase - 1));
    phase += hz / rate;
    if (phase >= 1) phase -= 1;
  }
  return v;
}

// The pitch of a steady stretch: the last 8192 samples and the longest lag.
double TailPitch(const std::vector<float>& s, int32_t rate, double minHz, double maxHz) {
  const size_t n = std::min(s.size(), static_cast<size_t>(8192 + rate / minHz + 2));
  return test::EstimatePitch(std::span<const float>(s).last(n), rate, minHz, maxHz);
}

TEST(EngineSound, SectionsComeOutAtTheirOctave) {
  struct Case {
    const char* Section;
    bool Bass, Unison, Alto;
    double ExpectedHz;
  };
  const Case cases[] = {{"bass", true, false, false, 110.0},
                        {"alto", false, false, true, 440.0},
                        {"shifted unison", false, true, false, 220.0}};
  const int32_t rate = 44100;
  const std::vector<float> input = Sawtooth(220.0, rate, 2 * rate);
  for (const Case& c : cases) {
    tEnsembleEngine e;
    Configure(e, rate);
    e.BeginBlock(c.Bass, c.Unison, c.Alto);
    std::vector<float> out;
    out.reserve(input.size());
    for (float x : input) {
      const tEnsembleEngine::Out o = e.Process(x);
      out.push_back(c.Bass ? o.Bass : (c.Alto ? o.Alto : o.Unison));
    }
    const double hz = TailPitch(out, rate, 50.0, 1000.0);
    EXPECT_NEAR(hz, c.ExpectedHz, 0.02 * c.ExpectedHz) << c.Section;
  }
  // The estimator itself on the input.
  EXPECT_NEAR(TailPitch(input, rate, 50.0, 1000.0), 220.0, 0.5);
}

// Audio-thread calls (a block's start with the hand-over of new settings,
// processing a sample or a stretch at a time, a reset) never touch the heap: after construction and across a
// change of sample rate through every ring length. Only the set-up side's
// requests may allocate, and they are not counted.
TEST(EngineSound, AudioPathNeverAllocates) {
  for (TrackingMode mode : {tmClassic, tmRefined}) {
  tEnsembleEngine e;
  e.RequestTracking(mode);
  const std::vector<float> voice = Sawtooth(180.0, 44100, 30000);
  std::vector<float> noise(30000);
  for (float& x : noise) x = static_cast<float>(RandomFloat() - 0.5);
  std::vector<float> bass(voice.size()), unison(voice.size()), alto(voice.size());
  ASSERT_GT(gAllocations.load(), 0) << "the counting operator new is not in use";
  long audioAllocations = 0;
  auto audio = [&](auto&& call) {
    const long before = gAllocations.load();
    call();
    audioAllocations += gAllocations.load() - before;
  };
  for (int32_t rate : {44100, 96000, 192000, 8000, 48000, 192000, 44100}) {
    Configure(e, rate);
    for (size_t i = 0; i < voice.size(); ++i) {
      if (i % 4096 == 0) audio([&] { e.BeginBlock(i % 3 != 0, i % 2 == 0, true); });
      audio([&] { e.Process(voice[i]); });
    }
    audio([&] {
      for (float x : noise) e.Process(x);
      e.BeginBlock(true, true, true);
      e.ProcessBlock(voice.data(), static_cast<int32_t>(voice.size()), bass.data(), unison.data(), alto.data());
      e.Reset();
    });
  }
  EXPECT_EQ(audioAllocations, 0) << (mode == tmRefined ? "Refined" : "Classic");
  }
}

// Every rate the engine may meet, and inputs from silence to garbage: the
// outputs stay finite for finite input, and (under AddressSanitizer) nothing
// is read or written outside a buffer. Each engine starts at its default rate
// and is then reconfigured, as the ensemble does when the format arrives.
TEST(EngineSound, NoRunawayAtAnyRateOrInput) {
  const int32_t rates[] = {8000, 11025, 22050, 44100, 96000, 192000, 1, 0, -7, 1000, 1000000,
                           std::numeric_limits<int32_t>::max()};
  for (TrackingMode mode : {tmClassic, tmRefined}) {
  for (int32_t rate : rates) {
    tEnsembleEngine e;
    e.RequestTracking(mode);
    e.BeginBlock(true, true, true);
    for (int i = 0; i < 2000; ++i) e.Process(static_cast<float>(RandomFloat() - 0.5));
    Configure(e, rate);
    e.BeginBlock(true, true, true);
    bool finite = true;
    auto feed = [&](float x) {
      const tEnsembleEngine::Out o = e.Process(x);
      finite = finite && std::isfinite(o.Bass) && std::isfinite(o.Unison) && std::isfinite(o.Alto);
    };
    for (int i = 0; i < 20000; ++i) feed(static_cast<float>(RandomFloat() - 0.5));
    for (int i = 0; i < 10000; ++i) feed(0.0f);
    for (int i = 0; i < 5000; ++i) feed((i & 1) ? 1e-30f : -1e-30f);
    for (int i = 0; i < 300; ++i) feed(static_cast<float>((RandomFloat() - 0.5) * 1e30));
    for (int i = 0; i < 20000; ++i) {
      if (i % 2048 == 0) e.BeginBlock(RandomInt(2) != 0, RandomInt(2) != 0, RandomInt(2) != 0);
      feed(static_cast<float>(std::sin(i * 0.03) * 0.5));
    }
    EXPECT_TRUE(finite) << rate;
    // Non-finite samples (the ensemble zeroes them at its input; here they
    // get through) poison the recursive filters for good, but must not break
    // the indexing.
    e.BeginBlock(true, true, true);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
      e.Process(bad);
      for (int i = 0; i < 3000; ++i) e.Process(static_cast<float>(RandomFloat() - 0.5));
    }
    Configure(e, rate == 44100 ? 48000 : 44100);
    e.BeginBlock(true, true, true);
    for (int i = 0; i < 3000; ++i) e.Process(static_cast<float>(RandomFloat() - 0.5));
  }
  }
}

}  // namespace
}  // namespace tw
