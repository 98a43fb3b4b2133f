// Kernels of the analysis layer: the biquad step, the extreme keeper (three
// biquads and the peak picker per sample), and the real FFT at the sizes the
// formant engine uses for voice cycles.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "analysis/detectors.h"
#include "analysis/fft.h"
#include "analysis/filters.h"

namespace {

constexpr int kBlock = 4096;

std::vector<float> Voice(int n) {
  // A 200 Hz tone with two overtones, like a plain sung vowel.
  std::vector<float> v(size_t(n), 0.0f);
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * 200 * i / 44100.0;
    v[size_t(i)] = float(0.5 * std::sin(t) + 0.2 * std::sin(2 * t + 0.3) + 0.1 * std::sin(3 * t + 1.1));
  }
  return v;
}

void BM_FilterProcess(benchmark::State& state) {
  tw::tFilter f;
  f.SetParams(44100, static_cast<uint8_t>(state.range(0)), 1000, 0.7f, 0);
  const auto in = Voice(kBlock);
  for (auto _ : state) {
    for (float x : in) benchmark::DoNotOptimize(f.Process(x));
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_FilterProcess)->Arg(tw::ftGain)->Arg(tw::ftLowPass)->ArgName("type");

void BM_FilterProcessVirtual(benchmark::State& state) {
  tw::tFilter f;
  f.SetParams(44100, tw::ftLowPass, 1000, 0.7f, 0);
  tw::tFilterBase* base = &f;
  benchmark::DoNotOptimize(base);
  const auto in = Voice(kBlock);
  for (auto _ : state) {
    for (float x : in) benchmark::DoNotOptimize(base->Process(x));
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_FilterProcessVirtual);

void BM_ExtremeKeeper(benchmark::State& state) {
  tw::tExtremeKeeper keeper(44100);
  const auto in = Voice(kBlock);
  for (auto _ : state) {
    for (float x : in) benchmark::DoNotOptimize(keeper.Process(x));
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ExtremeKeeper);

// The keeper over stretches of 128 samples as the engine runs it: alone with
// its owner's low-pass on the same input (the formant shifter), and two
// keepers side by side (the octavers, one with its owner's filter).
void BM_ExtremeKeeperStretch(benchmark::State& state) {
  constexpr int32_t kStretch = 128;
  const bool pair = state.range(0) == 2;
  tw::tExtremeKeeper a(44100), b(44100);
  tw::tFilter alsoA, alsoB;
  alsoA.SetParams(44100, tw::ftLowPass, 1000.0f, 1.0f, 0.0f);
  alsoB.SetParams(44100, tw::ftLowPass, 9000.0f, 1.0f, 0.0f);
  const auto in = Voice(kBlock);
  std::vector<float> polA(kStretch), polB(kStretch), outA(kStretch), outB(kStretch);
  for (auto _ : state) {
    for (int32_t at = 0; at + kStretch <= kBlock; at += kStretch) {
      if (pair) {
        tw::tExtremeKeeper::ProcessBlockPair(a, &in[size_t(at)], polA.data(), nullptr, nullptr, b, &in[size_t(at)],
                                             polB.data(), &alsoB, outB.data(), kStretch);
      } else {
        a.ProcessBlock(&in[size_t(at)], polA.data(), kStretch, &alsoA, outA.data());
      }
      benchmark::DoNotOptimize(polA.data());
      benchmark::DoNotOptimize(polB.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ExtremeKeeperStretch)->Arg(1)->Arg(2)->ArgName("keepers");

void BM_FastMedian(benchmark::State& state) {
  tw::tFastMedian median(int32_t(state.range(0)));
  const auto in = Voice(kBlock);
  for (auto _ : state) {
    for (float x : in) benchmark::DoNotOptimize(median.Process(x));
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_FastMedian)->Arg(5)->Arg(127)->ArgName("window");

// Forward transform plus unpack, then pack plus inverse: one cycle's work in
// the formant engine for one head. range(0) is the number of real points.
void BM_RealFFT(benchmark::State& state) {
  const int32_t points = int32_t(state.range(0));
  const auto voice = Voice(points);
  std::vector<float> buffer(size_t(points + 2));
  for (auto _ : state) {
    std::copy(voice.begin(), voice.end(), buffer.begin());
    tw::RealFFT(buffer.data(), points / 2, 1);
    tw::UnpackSpectrum(buffer.data(), points);
    tw::PackSpectrum(buffer.data(), points);
    tw::RealFFT(buffer.data(), points / 2, -1);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2);  // transforms
}
BENCHMARK(BM_RealFFT)->Arg(256)->Arg(1024)->Arg(2048)->ArgName("points");

void BM_RealFFTForward(benchmark::State& state) {
  const int32_t points = int32_t(state.range(0));
  const auto voice = Voice(points);
  std::vector<float> buffer(size_t(points + 2));
  for (auto _ : state) {
    std::copy(voice.begin(), voice.end(), buffer.begin());
    tw::RealFFT(buffer.data(), points / 2, 1);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RealFFTForward)->Arg(256)->Arg(1024)->Arg(2048)->ArgName("points");

}  // namespace
