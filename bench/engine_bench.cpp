// The pitch and formant engine per second of audio: the formant shifter with
// one, and with all three, re-synthesising heads, the two octavers, and the
// whole chain the ensemble runs for split "B:U:A". The "x_realtime" counter is
// seconds of audio per second of processing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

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

void BM_EngineChain(benchmark::State& state) {
  const int rate = int(state.range(0));
  tw::tFormantShifter f(rate, false);
  SetFormants(f);
  tw::tOctaver bass(rate, true, false);
  tw::tOctaver alto(rate, false, true);
  const auto in = Voice(rate);
  for (auto _ : state) {
    for (float x : in) {
      f.Process(x);
      bass.Process(f.HalfSpeedOut);
      alto.Process(f.DoubleSpeedOut);
    }
    benchmark::DoNotOptimize(bass.HalfSpeedOut);
    benchmark::DoNotOptimize(alto.DoubleSpeedOut);
  }
  Report(state, rate);
}
BENCHMARK(BM_EngineChain)->Arg(44100)->Arg(96000)->ArgName("rate");

}  // namespace
