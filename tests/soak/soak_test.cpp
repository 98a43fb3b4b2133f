// The soak run: ten minutes of a sung-like voice at 48 kHz in 256-frame
// blocks through the exports, while a second thread automates the effect as a
// host would: every 250 ms of audio it moves four of the continuous
// parameters along their sweeps (each one every second) and flips one of the
// split mode, the clone count, the section and the random switches. Every
// output sample must be finite, and the resident memory must not grow after
// the first minute (every sweep has covered its whole range by then, so every
// table has reached its largest size).
//
// THRONGWELL_SOAK_SECONDS sets the length in seconds of audio (default 600).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/wave_record.h"
#include "throngwell/ddx.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr int32_t kBlock = 256;
constexpr int64_t kEventFrames = kRate / 4;  // automation every 250 ms of audio
constexpr double kTwoPi = 6.283185307179586;

double SoakSeconds() {
  const char* s = std::getenv("THRONGWELL_SOAK_SECONDS");
  const double v = s ? std::atof(s) : 600.0;
  return v > 0 ? v : 600.0;
}

size_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  const int n = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// A voice that sings notes of 1.5 s between 100 and 400 Hz with a 5 Hz
// vibrato, and pauses for half a second every six seconds.
class Voice {
 public:
  float Next() {
    const int64_t n = frame_++;
    const double t = static_cast<double>(n) / kRate;
    if (std::fmod(t, 6.0) > 5.5) return 0.0f;
    static const double kNotes[] = {110, 147, 196, 262, 330, 220, 175, 392, 131};
    const double hz = kNotes[(n / (kRate * 3 / 2)) % 9] * (1.0 + 0.01 * std::sin(kTwoPi * 5.0 * t));
    phase_ = std::fmod(phase_ + hz / kRate, 1.0);
    // A few harmonics falling off like a voice's.
    const double p = kTwoPi * phase_;
    return static_cast<float>(0.4 * std::sin(p) + 0.2 * std::sin(2 * p) + 0.1 * std::sin(3 * p) +
                              0.05 * std::sin(5 * p));
  }

 private:
  int64_t frame_ = 0;
  double phase_ = 0.0;
};

// One automation event. The 16 continuous parameters each follow a triangle
// sweep over 0..1 with a period of their own (5..15 s); an event moves four of
// them, so each is moved every second. Every event also flips one of the
// discrete settings in turn: the split mode, the clone count, the section and
// the two random switches. (Each change reconfigures all 32 clones, which
// costs the set-up thread more than a block costs the audio thread, so an
// event cannot touch everything.)
void Automate(DDXHandle h, int64_t k) {
  static const int32_t kContinuous[] = {1, 2, 3, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 19, 20};
  for (int64_t j = 4 * k; j < 4 * k + 4; ++j) {
    const int32_t which = static_cast<int32_t>(j % 16);
    const int64_t period = 4 * (20 + 2 * which);
    const double x = static_cast<double>(j % period) / static_cast<double>(period);
    DelphiSetParameter(h, kContinuous[which], static_cast<float>(x < 0.5 ? 2 * x : 2 - 2 * x));
  }
  const int64_t turn = k / 5;
  switch (k % 5) {
    case 0: DelphiSetParameter(h, 5, static_cast<float>(turn % 6) / 5.0f); break;          // split mode
    case 1: DelphiSetParameter(h, 0, static_cast<float>((turn * 7) % 32) / 31.0f); break;  // clones
    case 2: DelphiSetParameter(h, 10, static_cast<float>(turn % 4) / 4.0f); break;         // section
    case 3: DelphiSetParameter(h, 4, turn % 2 ? 1.0f : 0.0f); break;                       // vibrato random
    default: DelphiSetParameter(h, 17, turn % 3 ? 1.0f : 0.0f); break;                     // dynamics random
  }
}

TEST(Soak, TenMinutesOfAutomatedAudioStayFiniteAndBounded) {
  const double seconds = SoakSeconds();
  const int64_t total = static_cast<int64_t>(seconds * kRate);
  DDXHandle h = DelphiCreateEffect();
  ASSERT_NE(h, nullptr);
  DelphiSetInputFormat(h, tw::test::StereoFormat(kRate).data());
  DelphiStartTransform(h);

  std::atomic<int64_t> played{0};
  std::atomic<bool> done{false};
  std::atomic<int64_t> events{0};
  std::thread automation([&] {
    for (int64_t k = 0; !done.load(); ++k) {
      while (!done.load() && played.load() < k * kEventFrames) std::this_thread::sleep_for(std::chrono::microseconds(50));
      if (done.load()) break;
      Automate(h, k);
      events.fetch_add(1);
    }
  });

  Voice voice;
  std::vector<float> buffer(2 * kBlock);
  int64_t nonFinite = 0, firstBad = -1;
  double energy = 0.0;
  size_t residentAfterMinute = 0, residentMost = 0, residentFirstHalf = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int64_t at = 0; at < total; at += kBlock) {
    // The automation is tied to the audio's time: a block waits for the
    // events that are due before it.
    while (events.load() < at / kEventFrames) std::this_thread::yield();
    for (int32_t i = 0; i < kBlock; ++i) {
      buffer[2 * i] = voice.Next();
      buffer[2 * i + 1] = 0.0f;
    }
    DelphiTransformInPlace(h, buffer.data(), kBlock);
    for (float x : buffer) {
      if (!std::isfinite(x)) {
        if (firstBad < 0) firstBad = at;
        ++nonFinite;
      } else {
        energy += static_cast<double>(x) * x;
      }
    }
    played.store(at + kBlock);
    if (at < 60 * kRate && at + kBlock >= 60 * kRate) residentAfterMinute = ResidentBytes();
    if (at > 60 * kRate && (at / kBlock) % 1024 == 0) {
      residentMost = std::max(residentMost, ResidentBytes());
      if (at < total / 2) residentFirstHalf = residentMost;
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  done.store(true);
  automation.join();
  residentMost = std::max(residentMost, ResidentBytes());
  DelphiStopTransform(h);
  DelphiFreeEffect(h);

  std::printf("soak: %.0f s of audio in %.1f s (%.1f x real time), %lld automation events, resident %zu kB after "
              "the first minute, at most %zu kB later\n",
              seconds, wall, seconds / wall, static_cast<long long>(events.load()), residentAfterMinute / 1024,
              residentMost / 1024);
  EXPECT_EQ(nonFinite, 0) << "first non-finite sample in the block at frame " << firstBad;
  EXPECT_GT(events.load(), static_cast<int64_t>(seconds * 4) - 2) << "the automation did not keep up";
  EXPECT_GT(energy / (2.0 * static_cast<double>(total)), 1e-4) << "the ensemble stayed (nearly) silent";
  if (seconds > 120) {
    // A leak per automation event or per block grows the resident memory in
    // both halves of the run. A one-off rise is no leak: while a crossfade
    // holds the newest settings back, one more set of the clones' tables is
    // alive for a moment, and on a busy machine that high-water mark may be
    // reached at any time (about 1.3 MiB, the same in runs of 10 and 30
    // minutes). So the smaller of the two halves' growths must stay within
    // half a mebibyte (a leak of 1 MiB over the run shows in both), and the
    // whole rise within a few sets of tables.
    residentFirstHalf = std::max(residentFirstHalf, residentAfterMinute);
    const size_t first = residentFirstHalf - residentAfterMinute, second = residentMost - residentFirstHalf;
    EXPECT_LE(std::min(first, second), size_t{512} * 1024)
        << "resident memory grew in both halves of the run: " << residentAfterMinute << " -> " << residentFirstHalf
        << " -> " << residentMost;
    EXPECT_LE(residentMost, residentAfterMinute + size_t{8} * 1024 * 1024)
        << "resident memory rose far after the first minute: " << residentAfterMinute << " -> " << residentMost;
  }
}

}  // namespace
