// Control changes glide in the LV2 plugin, as a host makes them: a lilv host
// runs a 220 Hz sine at 0.5 through the bundle in blocks of 1 and of 512
// frames and moves a control port between two runs, mid-stream. Around the
// change the output may step no more than 1.5 times, and put no more than
// 6 dB more energy above 5 kHz into any 5 ms, than the steady seconds before
// and after it (tests/common/click_measure.h). A gain sweep from 0 to -20 dB
// in 61 steps, a step every 512 frames, passes the same check.

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "common/click_measure.h"
#include "common/lilv_host.h"
#include "common/listener_measure.h"
#include "common/test_random.h"
#include "common/urid_map.h"
#include "instance.h"
#include "lv2_ids.h"
#include "parameters.h"

namespace {

namespace th = throngwell::host;
using StoredChanges = std::vector<std::pair<int32_t, float>>;  // parameter index, stored value

constexpr uint32_t kRate = 44100;

// One plugin instance with its ports connected; the controls start at the
// port defaults and take stored values in the ports' own units.
class Plugin {
 public:
  Plugin(const LilvPlugin* plugin, int32_t maxBlock) : instance_(plugin, urids_, kRate, {maxBlock, nullptr}) {
    if (instance_.Ok()) instance_.Activate();
  }
  bool Ok() const { return instance_.Ok(); }

  void Set(const StoredChanges& changes) {
    for (const auto& [index, stored] : changes)
      instance_.Controls[index] = static_cast<float>(th::Parameters()[static_cast<size_t>(index)].ToUser(stored));
  }
  // Runs frames [at, at + n) of the mono input into the stereo output.
  void Run(const std::vector<float>& in, std::vector<float>& left, std::vector<float>& right, size_t at, uint32_t n) {
    instance_.ConnectAudio(in.data() + at, left.data() + at, right.data() + at);
    instance_.Run(n);
    // This host offers no worker: the plugin's setter thread takes the
    // changes. A host running in real time gives it the time a block takes;
    // this one, far faster, waits until the values handed on are set.
    const th::Instance* self = instance_.Self();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (self->AppliedSerial.load() != self->HandOffSerial.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_EQ(self->AppliedSerial.load(), self->HandOffSerial.load());
  }

 private:
  testx::UridMap urids_;
  testx::tLilvInstance instance_;
};

class Lv2Glide : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { ASSERT_NE(plugin_, nullptr) << "the bundle is not on LV2_PATH"; }

  // Runs the sine for `seconds` in blocks of `block` frames, making each
  // change at its frame (rounded up to a block boundary); returns the
  // interleaved stereo output.
  std::vector<float> Render(uint32_t block, double seconds, const StoredChanges& from,
                            const std::vector<std::pair<size_t, StoredChanges>>& changes) {
    std::vector<float> in(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / kRate));
    return Render(block, in, from, changes);
  }
  std::vector<float> Render(uint32_t block, const std::vector<float>& in, const StoredChanges& from,
                            const std::vector<std::pair<size_t, StoredChanges>>& changes) {
    Plugin p(plugin_, static_cast<int32_t>(block));
    EXPECT_TRUE(p.Ok());
    if (!p.Ok()) return {};
    p.Set(from);
    const size_t frames = in.size();
    std::vector<float> left(frames), right(frames);
    size_t next = 0;
    for (size_t at = 0; at < frames; at += block) {
      while (next < changes.size() && changes[next].first <= at) p.Set(changes[next++].second);
      p.Run(in, left, right, at, static_cast<uint32_t>(std::min<size_t>(block, frames - at)));
    }
    std::vector<float> out(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
    return out;
  }

  testx::tLilvBundle bundle_;
  const LilvPlugin* plugin_ = bundle_.Plugin();
};

struct PortChange {
  const char* Name;
  StoredChanges From, To;
};

// The changes that clicked in a host before: split, clones, timing, section
// and gain, and the others a user reaches for first.
const PortChange kPortChanges[] = {
    {"split", {}, {{5, 1.0f}}},          {"clones", {}, {{0, 1.0f}}},         {"timing", {}, {{1, 0.1f}}},
    {"section", {}, {{10, 0.25f}}},      {"gain", {}, {{20, 0.3f}}},          {"focus", {}, {{11, 0.3f}}},
    {"mix", {}, {{13, 0.5f}}},           {"vibrato_depth", {}, {{2, 0.9f}}},  {"bass_level", {{5, 0.2f}}, {{7, 0.8f}}},
    {"both_random", {{4, 1.0f}}, {{1, 0.8f}}},
};

TEST_P(Lv2Glide, NoPortChangeClicks) {
  const uint32_t block = GetParam();
  for (const PortChange& c : kPortChanges) {
    SCOPED_TRACE(c.Name);
    const size_t change = 3 * kRate / 2;
    const auto out = Render(block, 4.0, c.From, {{change, c.To}});
    ASSERT_FALSE(out.empty());
    const size_t at = (change + block - 1) / block * block;
    const auto v = tw::test::Judge(out, kRate, at, {at - kRate / 40, at + kRate / 2}, at + kRate);
    EXPECT_TRUE(v.Passes()) << v.Describe() << v.Where(at, kRate);
  }
}

// The gain from 0 dB (stored 0.5) to -20 dB (stored 0) in 61 equal steps in
// dB, one every 512 frames: faster than a glide, so the glides follow each
// other, each from where the last one ended.
TEST_P(Lv2Glide, AGainSweepDoesNotClick) {
  const uint32_t block = GetParam();
  const size_t start = 3 * kRate / 2, every = 512;
  std::vector<std::pair<size_t, StoredChanges>> sweep;
  for (int k = 1; k <= 61; ++k) sweep.push_back({start + (k - 1) * every, {{20, 0.5f - 0.5f * static_cast<float>(k) / 61}}});
  const size_t end = start + 61 * every;
  const auto out = Render(block, 4.5, {}, sweep);
  ASSERT_FALSE(out.empty());
  const auto v = tw::test::Judge(out, kRate, start, {start - kRate / 40, end + kRate / 2}, end + kRate);
  EXPECT_TRUE(v.Passes()) << v.Describe() << v.Where(start, kRate);
  // The sweep arrived: the level after it is a tenth of the level before.
  EXPECT_NEAR(v.After.Step / v.Before.Step, 0.1, 0.03);
}

// Automation through the port, a value every block (of at least 64 frames):
// a 2 s ramp, a 0.5 s ramp and a random value every block. One clone on a
// 440 Hz tone while the gain moves by 1 dB keeps its vibrato free of fast
// pitch modulation; one clone of the bass section on a sawtooth gliding from
// 110 to 440 Hz keeps the pitch of a still render while its formants move.
TEST_P(Lv2Glide, AutomationKeepsTheVibratoAndTheOctaves) {
  const uint32_t block = std::max(GetParam(), 64u);
  struct Scenario {
    const char* Name;
    double Seconds;
    bool Random;
  };
  const Scenario scenarios[] = {{"ramp_2s", 2.0, false}, {"ramp_0_5s", 0.5, false}, {"random", 1.0, true}};
  const size_t begin = 3 * kRate / 5 / block * block;
  // The value of a scenario at frame `at`, and the changes of a whole run.
  auto lane = [&](const Scenario& s, int32_t index, float from, float to) {
    std::vector<std::pair<size_t, StoredChanges>> changes;
    const size_t end = begin + static_cast<size_t>(s.Seconds * kRate);
    testx::tTestRandom random(7);
    for (size_t at = begin; at < end; at += block) {
      const float draw = random.Unit();
      const float w =
          s.Random ? draw
                   : static_cast<float>(static_cast<double>(at + block - begin) / static_cast<double>(end - begin));
      changes.push_back({at, {{index, from + (to - from) * std::min(w, 1.0f)}}});
    }
    changes.push_back({end, {{index, to}}});
    return changes;
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.Name);
    const size_t end = begin + static_cast<size_t>(s.Seconds * kRate);
    // The vibrato: fast pitch modulation of the left channel, in cents.
    {
      std::vector<float> tone(end + kRate);
      for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / kRate));
      const auto out = Render(block, tone, {{0, 0.0f}}, lane(s, 20, 0.5f, 0.525f));
      ASSERT_FALSE(out.empty());
      auto flutter = [&](size_t from, size_t to) {
        const std::vector<float> left = tw::test::Channel(out, 0, {from, to});
        return tw::test::FlutterCents(left, kRate);
      };
      const double still = std::max(flutter(begin - kRate / 2, begin), flutter(end + kRate / 2, tone.size()));
      EXPECT_LE(flutter(begin, end), 1.5 * still + 1.0) << "cents of fast pitch modulation, still " << still;
    }
    // The bass section's pitch against a still render.
    {
      std::vector<float> saw(end + kRate);
      double phase = 0;
      for (size_t i = 0; i < saw.size(); ++i) {
        phase += 110.0 * std::pow(4.0, static_cast<double>(i) / static_cast<double>(saw.size())) / kRate;
        saw[i] = static_cast<float>(0.4 * (2.0 * (phase - std::floor(phase)) - 1.0));
      }
      const StoredChanges bass = {{0, 0.0f}, {5, 0.2f}, {6, 0.4f}};
      const auto moved = Render(block, saw, bass, lane(s, 6, 0.4f, 0.9f));
      const auto still = Render(block, saw, bass, {});
      ASSERT_FALSE(moved.empty());
      const std::vector<float> x = tw::test::Channel(moved, 0, {begin, end + kRate / 2});
      const std::vector<float> y = tw::test::Channel(still, 0, {begin, end + kRate / 2});
      const double share = tw::test::AgreeingShare(tw::test::WindowPitch(x, kRate, 0.046, 40, 300),
                                                   tw::test::WindowPitch(y, kRate, 0.046, 40, 300), 50.0);
      EXPECT_GE(share, 0.95) << "windows at the still render's pitch";
      const auto v = tw::test::JudgeSpans(moved, kRate, {begin - kRate / 2, begin}, {begin, end + kRate / 2},
                                          {end + kRate / 2, saw.size()});
      EXPECT_TRUE(v.Passes()) << v.Describe() << v.Where(begin, kRate);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, Lv2Glide, ::testing::Values(1u, 512u),
                         [](const auto& test) { return std::to_string(test.param) + "frames"; });

}  // namespace
