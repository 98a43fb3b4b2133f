// The pitch and formant engine per second of audio: the formant shifter with
// one, and with all three, re-synthesising heads, the two octavers, and the
// whole engine as the ensemble runs it for split "B:U:A" with the unison
// shifted, a sample at a time and a block at a time. The "x_realtime" counter
// is seconds of audio per second of processing; "heap_MiB" is what one engine
// holds on the heap at that rate.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/ensemble_engine.h"
#include "engine/formant_shifter.h"
#include "engine/octaver.h"

namespace {

std::vector<float> Voice(int rate) {
  // One second of a 200 Hz tone with two overtones and a slow vibrato.
  std::vector<float> v(size_t(rate), 0.0f);
  double phase = 0;
  for (int i = 0; i < rate; ++i) {
    phase += 2 * std::numbers::pi * (200 + 4 * std::sin(2 * std::numbers::pi * 5.0 * i / rate)) / rate;
    v[size_t(i)] = float(0.5 * std::sin(phase) + 0.2 * std::sin(2 * phase + 0.3) + 0.1 * std::sin(3 * phase + 1.1));
  }
  return v;
}

void Report(benchmark::State& state, int rate) {
  state.SetItemsProcessed(state.iterations() * rate);
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void SetFormants(tw::tFormantShifter& f) {
  f.SetHalfSpeedFormant(1.76f, 0.8f, 8000.0f, 0.05f, 0.8f);
  f.SetUnisonSpeedFormant(0.85f, 0.8f, 8000.0f, 0.05f, 0.8f);
  f.SetDoubleSpeedFormant(0.57f, 1.5f, 8000.0f, 0.05f, 0.8f);
}

// Arg: number of enabled outputs (1 = unison only, 3 = all).
void BM_FormantShifter(benchmark::State& state) {
  const int rate = int(state.range(1));
  tw::tFormantShifter f(rate, false);
  SetFormants(f);
  f.HalfSpeedOn = f.DoubleSpeedOn = state.range(0) == 3;
  const auto in = Voice(rate);
  for (auto _ : state) {
    for (float x : in) f.Process(x);
    benchmark::DoNotOptimize(f.UnisonSpeedOut);
  }
  Report(state, rate);
}
BENCHMARK(BM_FormantShifter)->Args({1, 44100})->Args({3, 44100})->Args({3, 96000})->ArgNames({"outputs", "rate"});

// Arg: 0 = octave down only (bass), 1 = octave up only (alto).
void BM_Octaver(benchmark::State& state) {
  const int rate = 44100;
  tw::tOctaver o(rate, state.range(0) == 0, state.range(0) == 1);
  const auto in = Voice(rate);
  for (auto _ : state) {
    for (float x : in) o.Process(x);
    benchmark::DoNotOptimize(o.HalfSpeedOut);
    benchmark::DoNotOptimize(o.DoubleSpeedOut);
  }
  Report(state, rate);
}
BENCHMARK(BM_Octaver)->Arg(0)->Arg(1)->ArgName("up");

constexpr tw::tEnsembleEngine::Formant kHalf{1.76f, 0.8f, 8000.0f, 0.05f, 0.8f};
constexpr tw::tEnsembleEngine::Formant kUnison{1.24f, 0.8f, 8000.0f, 0.05f, 0.8f};
constexpr tw::tEnsembleEngine::Formant kDouble{0.57f, 1.5f, 8000.0f, 0.05f, 0.8f};

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Args: rate, block length (0 = one Process call per sample), tracking (0
// Classic, 1 Refined).
void BM_EnsembleEngine(benchmark::State& state) {
  const int rate = int(state.range(0));
  const int block = int(state.range(1));
  const size_t heapBefore = HeapInUse();
  auto engine = std::make_unique<tw::tEnsembleEngine>();
  tw::tEnsembleEngine& e = *engine;
  e.RequestTracking(state.range(2) == 1 ? tw::tmRefined : tw::tmClassic);
  e.RequestSettings(rate, kHalf, kUnison, kDouble);
  e.BeginBlock(true, true, true);
  e.RequestSettings(rate, kHalf, kUnison, kDouble);  // lets go of the buffers handed back
  const double heapMiB = double(HeapInUse() - heapBefore) / (1024.0 * 1024.0);
  const auto in = Voice(rate);
  std::vector<float> bass(in.size()), unison(in.size()), alto(in.size());
  const int step = block > 0 ? block : 512;
  for (auto _ : state) {
    for (size_t at = 0; at < in.size(); at += size_t(step)) {
      const int n = int(std::min(in.size() - at, size_t(step)));
      e.BeginBlock(true, true, true);
      if (block > 0) {
        e.ProcessBlock(&in[at], n, &bass[at], &unison[at], &alto[at]);
      } else {
        for (int i = 0; i < n; ++i) {
          const tw::tEnsembleEngine::Out o = e.Process(in[at + size_t(i)]);
          bass[at + size_t(i)] = o.Bass;
          unison[at + size_t(i)] = o.Unison;
          alto[at + size_t(i)] = o.Alto;
        }
      }
    }
    benchmark::DoNotOptimize(bass.data());
    benchmark::DoNotOptimize(alto.data());
  }
  Report(state, rate);
  state.counters["heap_MiB"] = heapMiB;
}
BENCHMARK(BM_EnsembleEngine)
    ->Args({44100, 0, 0})
    ->Args({44100, 64, 0})
    ->Args({44100, 512, 0})
    ->Args({48000, 512, 0})
    ->Args({96000, 512, 0})
    ->Args({192000, 512, 0})
    ->Args({44100, 64, 1})
    ->Args({44100, 512, 1})
    ->Args({96000, 512, 1})
    ->ArgNames({"rate", "block", "refined"});

}  // namespace
