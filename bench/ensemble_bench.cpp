// One second of a sung-like sawtooth through the whole ensemble at 44.1 kHz,
// in 512-frame blocks, for the settings that matter. Reported as times real
// time (the audio second divided by the time it took) and as the worst block
// against the median block, the number that decides whether a host drops out.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "common/throngwell_inspector.h"
#include "effect/throngwell.h"

namespace {

using tw::tThrongwell;

std::vector<uint8_t> Format(uint32_t rate) {
  std::vector<uint8_t> r(18, 0);
  r[0] = 3;
  r[2] = 2;
  for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<uint8_t>(rate >> (8 * i));
  r[14] = 32;
  return r;
}

struct Preset {
  const char* Name;
  std::vector<std::pair<int32_t, float>> Params;
};

const Preset kPresets[] = {
    {"default", {}},
    {"32 clones B:U:A shifted", {{tw::kClones, 1.0f}, {tw::kSplit, 1.0f}, {tw::kUnisonFormants, 0.8f}}},
    {"32 clones random", {{tw::kClones, 1.0f}, {tw::kVibratoRandom, 1.0f}, {tw::kDynamicsRandom, 1.0f}}},
};

void BM_EnsembleSecond(benchmark::State& state) {
  const Preset& p = kPresets[state.range(0)];
  const uint32_t rate = 44100;
  const int32_t block = 512;
  tThrongwell e;
  e.SetInputFormat(Format(rate).data());
  for (const auto& [index, value] : p.Params) e.SetParameter(index, value);

  std::vector<float> input(2 * rate);
  double phase = 0;
  for (uint32_t i = 0; i < rate; ++i) {
    const double hz = 200.0 + 20.0 * std::sin(2 * M_PI * 5.0 * i / rate);
    input[2 * i] = static_cast<float>(0.6 * (phase - 0.5));
    phase = std::fmod(phase + hz / rate, 1.0);
  }
  std::vector<float> buffer(input.size());
  std::vector<double> blockSeconds;
  blockSeconds.reserve(2 * rate / block + 2);

  for (auto _ : state) {
    std::copy(input.begin(), input.end(), buffer.begin());
    for (uint32_t at = 0; at < rate; at += block) {
      const int32_t n = static_cast<int32_t>(std::min<uint32_t>(block, rate - at));
      const auto t0 = std::chrono::steady_clock::now();
      e.TransformInPlace(buffer.data() + 2 * at, n);
      blockSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }

  std::sort(blockSeconds.begin(), blockSeconds.end());
  const double median = blockSeconds[blockSeconds.size() / 2];
  double total = 0;
  for (double s : blockSeconds) total += s;
  state.SetLabel(p.Name);
  state.counters["x_realtime"] = static_cast<double>(state.iterations()) / total;
  state.counters["worst_over_median"] = blockSeconds.back() / median;
}

BENCHMARK(BM_EnsembleSecond)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The same second with a knob moving: the timing changes every 2048 frames
// (about 46 ms, so a third of the time a glide runs), with the glide on
// (range(1) = 1) and off, to show what gliding costs.
void BM_EnsembleSecondChanging(benchmark::State& state) {
  const Preset& p = kPresets[state.range(0)];
  const uint32_t rate = 44100;
  const int32_t block = 512;
  tThrongwell e;
  Inspect(e).SetGlide(state.range(1) != 0);
  e.SetInputFormat(Format(rate).data());
  for (const auto& [index, value] : p.Params) e.SetParameter(index, value);
  std::vector<float> input(2 * rate);
  for (uint32_t i = 0; i < rate; ++i) input[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 200.0 * i / rate));
  std::vector<float> buffer(input.size());
  int k = 0;
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), buffer.begin());
    for (uint32_t at = 0; at < rate; at += block) {
      if (at % 2048 == 0) {
        state.PauseTiming();
        e.SetParameter(tw::kTiming, (k++ % 2) ? 0.4f : 0.6f);
        state.ResumeTiming();
      }
      e.TransformInPlace(buffer.data() + 2 * at, static_cast<int32_t>(std::min<uint32_t>(block, rate - at)));
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetLabel(std::string(p.Name) + (state.range(1) ? ", gliding" : ", stepping"));
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EnsembleSecondChanging)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// One real change of parameter `range(0)` with 32 clones at 48 kHz, blocks
// running in between as a host's would (the set-up side frees what the
// audio thread has let go of). The performance report's goals table takes
// the median of 1000 changes of each parameter through the exports.
void BM_SetParameter(benchmark::State& state) {
  const auto index = static_cast<int32_t>(state.range(0));
  tThrongwell e;
  e.SetInputFormat(Format(48000).data());
  e.SetParameter(tw::kClones, 1.0f);
  std::vector<float> buffer(2 * 64, 0.1f);
  int k = 0;
  for (auto _ : state) {
    float v = static_cast<float>(std::fmod(0.37 + 0.6180339887 * k, 1.0));
    if (index == tw::kClones) v = (k % 2) ? 30.0f / 31 : 1.0f;
    if (index == tw::kVibratoRandom || index == tw::kDynamicsRandom) v = (k % 2) ? 1.0f : 0.0f;
    if (index == tw::kSplit) v = static_cast<float>((k % 6) / 5.0);
    if (index == tw::kSection) v = static_cast<float>((k % 4) / 4.0);
    ++k;
    e.SetParameter(index, v);
    state.PauseTiming();
    e.TransformInPlace(buffer.data(), 64);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SetParameter)->DenseRange(0, 20)->Unit(benchmark::kMicrosecond);

}  // namespace
