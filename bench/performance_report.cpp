// The performance report of `./dev bench`: how many times faster than real
// time the ensemble runs, measured in one run side by side with what a Linux
// user would otherwise reach for.
//
//   1. The effect through its exports, for the settings that matter, at 44.1
//      and 96 kHz in 64- and 512-frame blocks: times real time, and the worst
//      block against the median block (what decides whether a host drops out).
//   2. Memory per instance at 48 kHz: resident growth per live, running
//      instance.
//   3. Through lilv, on the same input and block size: our LV2 bundle, SWH's
//      Multivoice Chorus and Calf's Multi Chorus at 8 voices, also per voice.
//   4. Rubber Band shifting the same voice an octave down with formants
//      preserved, against our bass section alone and the whole
//      bass-unison-alto engine.
//   5. Last, the speed goals: per voice against SWH and Calf, small blocks
//      against large ones, the three-section setting against SWH, the clone
//      kernel's cycles per clone-frame and one instance's memory in a fresh
//      process (the report starts itself again with --instance-memory).
//
// Every number is a ratio (audio time over processing time) measured in this
// one run; absolute times mean little on shared, noisy machines. A peer that
// is not installed prints "missing". Usage:
//   performance_report [--lv2-bundle DIR] [--seconds S] [--automation-only | --sung-only | --speed-goals-only]

#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/voice_signals.h"
#include "throngwell/ddx.h"

#if TW_HAVE_LILV
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "common/urid_map.h"
#endif
#if TW_HAVE_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kRepeats = 5;  // each row is the best of five runs

double g_seconds = 3.0;  // audio per run

// The voice every row processes: a sawtooth at 200 Hz with a 5 Hz, +-20 Hz
// vibrato (the ensemble benchmark's input), mono.
std::vector<float> Voice(uint32_t rate) {
  std::vector<float> v(static_cast<size_t>(g_seconds * rate));
  double phase = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double hz = 200.0 + 20.0 * std::sin(kTwoPi * 5.0 * static_cast<double>(i) / rate);
    v[i] = static_cast<float>(0.6 * (phase - 0.5));
    phase = std::fmod(phase + hz / rate, 1.0);
  }
  return v;
}

// A sung voice: a glottal flow pulse per cycle (its derivative through three
// vowel resonators, an /a/), 147 Hz with a 5.5 Hz, +-40 cent vibrato and 1 %
// cycle-to-cycle jitter, in phrases of 0.9 s with 0.1 s pauses: the pitch
// engine's per-cycle work comes as it does with a singer.
std::vector<float> SungVoice(uint32_t rate) {
  std::vector<float> v(static_cast<size_t>(g_seconds * rate), 0.0f);
  testx::tResonator f1(700, 90, rate), f2(1200, 110, rate), f3(2600, 160, rate);
  uint32_t state = 7;
  double t = 0, period = rate / 147.0, previous = 0, peak = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double time = static_cast<double>(i) / rate;
    const bool sung = std::fmod(time, 1.0) < 0.9;
    const double phase = t / (0.6 * period);
    double g = 0;
    if (sung && phase < 0.66) {
      g = 0.5 * (1 - std::cos(kTwoPi / 2 * phase / 0.66));
    } else if (sung && phase < 1.0) {
      g = std::cos(kTwoPi / 4 * (phase - 0.66) / 0.34);
    }
    const double y = f3.Process(f2.Process(f1.Process(g - previous)));
    previous = g;
    v[i] = static_cast<float>(y);
    peak = std::max(peak, std::fabs(y));
    if (++t >= period) {
      t -= period;
      state = state * 1664525u + 1013904223u;
      const double jitter = 0.01 * (static_cast<double>(state) / 2147483648.0 - 1.0);
      period = rate / (147.0 * std::pow(2.0, 40.0 / 1200 * std::sin(kTwoPi * 5.5 * time))) * (1 + jitter);
    }
  }
  for (float& x : v) x = static_cast<float>(x * 0.5 / peak);
  return v;
}

struct Timing {
  double Realtime = 0;        // audio seconds per processing second
  double WorstOverMedian = 0;
  bool Silent = false;        // the output of the last block was all zero: not a fair row
  std::vector<double> Blocks;  // seconds per block, in order
  std::vector<double> Fastest;  // each block's best time in any run (Best)
};

// A control as an automation lane moves it: a new value every block, along a
// triangle from low to high and back every two seconds.
float LaneValue(size_t at, uint32_t rate, float low, float high) {
  const double t = std::fmod(static_cast<double>(at) / rate, 2.0);
  return static_cast<float>(low + (high - low) * (t < 1.0 ? t : 2.0 - t));
}

// The block at a share of the blocks, sorted (0.5: the median).
double Quantile(std::vector<double> blocks, double share) {
  if (blocks.empty()) return 0;
  std::sort(blocks.begin(), blocks.end());
  return blocks[std::min(blocks.size() - 1, static_cast<size_t>(share * static_cast<double>(blocks.size())))];
}

// The worst block against the median one, over the blocks after the first
// 50 ms (which pay for a new instance's cold caches, once).
double WorstOverMedian(std::vector<double> blocks, double warmupBlocks) {
  const auto skip = static_cast<size_t>(std::min<double>(warmupBlocks, static_cast<double>(blocks.size()) / 2));
  blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(skip));
  if (blocks.empty()) return 0;
  std::sort(blocks.begin(), blocks.end());
  return blocks.back() / blocks[blocks.size() / 2];
}

// Times one run: process(at, n) handles frames at..at+n of the voice;
// prepare(at), untimed, runs before each block.
template <typename F, typename P = void (*)(size_t)>
Timing TimeBlocks(size_t frames, uint32_t rate, int32_t block, F&& process, P&& prepare = [](size_t) {}) {
  Timing t;
  t.Blocks.reserve(frames / static_cast<size_t>(block) + 1);
  double total = 0;
  for (size_t at = 0; at < frames; at += static_cast<size_t>(block)) {
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), frames - at));
    prepare(at);
    const auto t0 = Clock::now();
    process(at, n);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    t.Blocks.push_back(s);
    total += s;
  }
  t.Realtime = (static_cast<double>(frames) / rate) / total;
  t.WorstOverMedian = WorstOverMedian(t.Blocks, 0.05 * rate / block);
  return t;
}

// The best of the runs; the worst block against the median is taken over each
// block's best time in any run, so that a moment the machine gave to another
// program does not count as the effect's (every run does the same work block
// for block).
class tBestOf {
 public:
  void Add(Timing t) {
    if (fastest_.empty()) fastest_ = t.Blocks;
    for (size_t k = 0; k < std::min(fastest_.size(), t.Blocks.size()); ++k)
      fastest_[k] = std::min(fastest_[k], t.Blocks[k]);
    if (t.Realtime > best_.Realtime) best_ = std::move(t);
  }
  Timing Result() {
    // Every run covers g_seconds of audio: 50 ms of it is this many blocks.
    best_.WorstOverMedian = WorstOverMedian(fastest_, static_cast<double>(fastest_.size()) * 0.05 / g_seconds);
    best_.Fastest = fastest_;
    return best_;
  }

 private:
  Timing best_;
  std::vector<double> fastest_;
};

template <typename Run>
Timing Best(Run&& run) {
  tBestOf best;
  for (int r = 0; r < kRepeats; ++r) best.Add(run());
  return best.Result();
}

// The best of each run, the runs taken in turns (one of each, then again),
// so that runs compared with each other meet the same load on a shared
// machine.
std::vector<Timing> BestInTurns(const std::vector<std::function<Timing()>>& runs) {
  std::vector<tBestOf> best(runs.size());
  for (int r = 0; r < kRepeats; ++r)
    for (size_t i = 0; i < runs.size(); ++i) best[i].Add(runs[i]());
  std::vector<Timing> out;
  for (tBestOf& b : best) out.push_back(b.Result());
  return out;
}

// --- the effect through its exports -----------------------------------------

struct Setting {
  const char* Name;
  int32_t Voices;
  std::vector<std::pair<int32_t, float>> Params;  // index, stored value
};

// The settings of the ensemble benchmark, plus the engine's sections alone
// for the comparison with Rubber Band.
const Setting kDefault{"default (16 clones, unison)", 16, {}};
const Setting kBua{"32 clones B:U:A, unison shifted", 32, {{0, 1.0f}, {5, 1.0f}, {18, 0.8f}}};
const Setting kRandom{"32 clones, both random modes", 32, {{0, 1.0f}, {4, 1.0f}, {17, 1.0f}}};
// Slot 21, beyond the Windows boundary: the tracking mode (1 = Refined).
const Setting kBuaRefined{
    "32 clones B:U:A, unison shifted, Refined", 32, {{0, 1.0f}, {5, 1.0f}, {18, 0.8f}, {21, 1.0f}}};
const Setting kBassAlone{"Throngwell bass section alone (1 clone)", 1, {{0, 0.0f}, {5, 0.2f}}};
const Setting kEngine{"Throngwell bass+unison+alto engine (3 clones)", 3, {{0, 2.0f / 31}, {5, 1.0f}, {18, 0.8f}}};

std::vector<uint8_t> FloatStereo(uint32_t rate) {
  std::vector<uint8_t> r(DDX_WAVEFORMAT_SIZE, 0);
  r[0] = 3;
  r[2] = 2;
  for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<uint8_t>(rate >> (8 * i));
  r[14] = 32;
  return r;
}

DDXHandle NewEffect(const Setting& s, uint32_t rate) {
  DDXHandle h = DelphiCreateEffect();
  DelphiSetInputFormat(h, FloatStereo(rate).data());
  for (const auto& [index, value] : s.Params) DelphiSetParameter(h, index, value);
  DelphiStartTransform(h);
  return h;
}

// Times the effect's blocks, on the espeak voice or (`sung`) the sung one.
// With `automated` a parameter index, a host's control thread sets a new
// value of it before every block (that call is not part of the block's time).
// One run of the effect's blocks (TimeEffect: the best of several).
Timing RunEffect(const Setting& s, uint32_t rate, int32_t block, int32_t automated, const std::vector<float>& voice) {
  std::vector<float> frames(2 * voice.size());
  DDXHandle h = NewEffect(s, rate);
  for (size_t i = 0; i < voice.size(); ++i) {
    frames[2 * i] = voice[i];
    frames[2 * i + 1] = 0.0f;
  }
  Timing t = TimeBlocks(
      voice.size(), rate, block, [&](size_t at, int32_t n) { DelphiTransformInPlace(h, frames.data() + 2 * at, n); },
      [&](size_t at) {
        if (automated >= 0) DelphiSetParameter(h, automated, LaneValue(at, rate, 0.0f, 1.0f));
      });
  t.Silent = !(std::fabs(frames[frames.size() - 2]) + std::fabs(frames[frames.size() - 1]) > 0.0f);
  DelphiStopTransform(h);
  DelphiFreeEffect(h);
  return t;
}

Timing TimeEffect(const Setting& s, uint32_t rate, int32_t block, int32_t automated = -1, bool sung = false) {
  const std::vector<float> voice = sung ? SungVoice(rate) : Voice(rate);
  return Best([&] { return RunEffect(s, rate, block, automated, voice); });
}

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Resident growth per instance: eight instances, each with a format and one
// second of the heaviest setting behind it, so that every buffer it uses has
// been touched.
double MebibytesPerInstance() {
  constexpr int kInstances = 8;
  const uint32_t rate = 48000;
  const std::vector<float> voice = Voice(rate);
  std::vector<float> frames(2 * rate);
  const size_t before = ResidentBytes();
  std::vector<DDXHandle> live;
  for (int k = 0; k < kInstances; ++k) {
    live.push_back(NewEffect(kBua, rate));
    for (uint32_t i = 0; i < rate; ++i) frames[2 * i] = voice[i % voice.size()];
    for (uint32_t at = 0; at + 512 <= rate; at += 512) DelphiTransformInPlace(live.back(), frames.data() + 2 * at, 512);
  }
  const size_t after = ResidentBytes();
  for (DDXHandle h : live) DelphiFreeEffect(h);
  return static_cast<double>(after - before) / kInstances / (1024.0 * 1024.0);
}

// The cost of one parameter change through the exports, with 32 clones at
// 48 kHz and no block running: for each parameter, the median of 1000 real
// changes (each value differs from the one before). Returns the slowest
// parameter's median in milliseconds, and which parameter it is.
std::pair<double, int32_t> SlowestParameterChange() {
  const uint32_t rate = 48000;
  DDXHandle h = DelphiCreateEffect();
  DelphiSetInputFormat(h, FloatStereo(rate).data());
  DelphiSetParameter(h, 0, 1.0f);
  DelphiStartTransform(h);
  std::vector<float> frames(2 * 512, 0.1f);
  DelphiTransformInPlace(h, frames.data(), 512);
  double slowest = 0;
  int32_t which = 0;
  for (int32_t index = 0; index <= 20; ++index) {
    const float original = DelphiGetParameter(h, index);
    std::vector<double> ms;
    for (int k = 0; k < 1000; ++k) {
      float v = static_cast<float>(std::fmod(0.37 + 0.6180339887 * k, 1.0));
      if (index == 0) v = (k % 2) ? 30.0f / 31 : 1.0f;             // 31 and 32 clones
      if (index == 4 || index == 17) v = (k % 2) ? 1.0f : 0.0f;    // the random modes
      if (index == 5) v = static_cast<float>((k % 6) / 5.0);       // every split mode
      if (index == 10) v = static_cast<float>((k % 4) / 4.0);      // every section
      const auto t0 = Clock::now();
      DelphiSetParameter(h, index, v);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    DelphiSetParameter(h, index, original);
    std::sort(ms.begin(), ms.end());
    if (ms[ms.size() / 2] > slowest) {
      slowest = ms[ms.size() / 2];
      which = index;
    }
  }
  DelphiStopTransform(h);
  DelphiFreeEffect(h);
  return {slowest, which};
}

// --- peers through lilv --------------------------------------------------------

struct PeerResult {
  std::string Name;
  int32_t Voices = 0;
  std::optional<Timing> Result;  // empty: missing
};

#if TW_HAVE_LILV

using testx::UridMap;

class Lv2Host {
 public:
  Lv2Host() : world_(lilv_world_new()) { lilv_world_load_all(world_); }
  ~Lv2Host() { lilv_world_free(world_); }
  Lv2Host(const Lv2Host&) = delete;
  Lv2Host& operator=(const Lv2Host&) = delete;

  const LilvPlugin* ByUri(const char* uri) {
    LilvNode* node = lilv_new_uri(world_, uri);
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return p;
  }

  // The first plugin of a bundle folder (our own, found by place, not name).
  const LilvPlugin* FromBundle(const std::string& dir) {
    if (access((dir + "/manifest.ttl").c_str(), R_OK) != 0) return nullptr;
    std::string uri = "file://" + dir;
    if (uri.back() != '/') uri += '/';
    LilvNode* bundle = lilv_new_uri(world_, uri.c_str());
    lilv_world_load_bundle(world_, bundle);
    const LilvPlugins* all = lilv_world_get_all_plugins(world_);
    const LilvPlugin* found = nullptr;
    LILV_FOREACH(plugins, it, all) {
      const LilvPlugin* p = lilv_plugins_get(all, it);
      if (lilv_node_equals(lilv_plugin_get_bundle_uri(p), bundle)) found = p;
    }
    lilv_node_free(bundle);
    return found;
  }

  // Runs the plugin on the mono voice: every audio input gets the voice,
  // control inputs their defaults unless named in `controls` (by symbol).
  // With automatedPort a control input's index, that control gets a new
  // value before every block (LaneValue over the port's range), as a host
  // writes an automation lane into the port.
  std::optional<Timing> Time(const LilvPlugin* plugin, uint32_t rate, int32_t block,
                             const std::map<std::string, float>& controls, int32_t automatedPort = -1) {
    if (plugin == nullptr) return std::nullopt;
    const std::vector<float> voice = Voice(rate);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(ports), maxs(ports), defs(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());

    LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);

    UridMap urids;
    const LV2_Feature* features[] = {urids.Feature(), nullptr};
    std::optional<Timing> result = Best([&] {
      LilvInstance* inst = lilv_plugin_instantiate(plugin, rate, features);
      if (inst == nullptr) return Timing{};
      std::vector<float> controlValues(ports, 0.0f);
      std::vector<std::vector<float>> audioBuffers;
      std::vector<size_t> audioInputs, audioOutputs;  // indices into audioBuffers
      std::vector<std::vector<uint64_t>> atomBuffers;
      audioBuffers.reserve(ports);
      for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool isInput = lilv_port_is_a(plugin, port, input);
        if (lilv_port_is_a(plugin, port, audio)) {
          audioBuffers.emplace_back(static_cast<size_t>(block), 0.0f);
          (isInput ? audioInputs : audioOutputs).push_back(audioBuffers.size() - 1);
          lilv_instance_connect_port(inst, i, audioBuffers.back().data());
        } else if (lilv_port_is_a(plugin, port, control)) {
          const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
          const auto named = controls.find(symbol);
          float v = std::isnan(defs[i]) ? (std::isnan(mins[i]) ? 0.0f : mins[i]) : defs[i];
          if (named != controls.end()) v = named->second;
          controlValues[i] = v;
          lilv_instance_connect_port(inst, i, &controlValues[i]);
        } else if (lilv_port_is_a(plugin, port, atom)) {
          // An empty event sequence in, room for one out.
          atomBuffers.emplace_back(1024, 0);
          auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atomBuffers.back().data());
          seq->atom.type = urids.Id(LV2_ATOM__Sequence);
          seq->atom.size = isInput ? sizeof(LV2_Atom_Sequence_Body) : 1024 * 8 - sizeof(LV2_Atom);
          lilv_instance_connect_port(inst, i, seq);
        } else {
          audioBuffers.emplace_back(static_cast<size_t>(block), 0.0f);  // CV or unknown: a silent buffer
          lilv_instance_connect_port(inst, i, audioBuffers.back().data());
        }
      }
      lilv_instance_activate(inst);
      Timing t = TimeBlocks(voice.size(), rate, block, [&](size_t at, int32_t n) {
        for (size_t k : audioInputs) std::copy(voice.begin() + at, voice.begin() + at + n, audioBuffers[k].begin());
        if (automatedPort >= 0) {
          const auto i = static_cast<size_t>(automatedPort);
          controlValues[i] = LaneValue(at, rate, std::isnan(mins[i]) ? 0.0f : mins[i], std::isnan(maxs[i]) ? 1.0f : maxs[i]);
        }
        lilv_instance_run(inst, static_cast<uint32_t>(n));
      });
      float peak = 0.0f;
      for (size_t k : audioOutputs)
        for (float x : audioBuffers[k]) peak = std::max(peak, std::fabs(x));
      t.Silent = !(peak > 0.0f);
      lilv_instance_deactivate(inst);
      lilv_instance_free(inst);
      return t;
    });
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    lilv_node_free(atom);
    if (result->Realtime == 0) return std::nullopt;  // would not instantiate
    return result;
  }

  // The control inputs of a plugin: index and symbol.
  std::vector<std::pair<int32_t, std::string>> ControlInputs(const LilvPlugin* plugin) {
    std::vector<std::pair<int32_t, std::string>> out;
    if (plugin == nullptr) return out;
    LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      if (lilv_port_is_a(plugin, port, control) && lilv_port_is_a(plugin, port, input))
        out.emplace_back(static_cast<int32_t>(i), lilv_node_as_string(lilv_port_get_symbol(plugin, port)));
    }
    lilv_node_free(control);
    lilv_node_free(input);
    return out;
  }

  // The port of a plugin's control with this symbol, if it has one.
  std::optional<std::pair<float, float>> Range(const LilvPlugin* plugin, const char* symbol) {
    if (plugin == nullptr) return std::nullopt;
    LilvNode* s = lilv_new_string(world_, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
    lilv_node_free(s);
    if (port == nullptr) return std::nullopt;
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(ports), maxs(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), nullptr);
    const uint32_t i = lilv_port_get_index(plugin, port);
    return std::make_pair(mins[i], maxs[i]);
  }

 private:
  LilvWorld* world_;
};

#endif  // TW_HAVE_LILV

std::vector<PeerResult> TimeLv2Peers(const std::string& bundle, uint32_t rate, int32_t block) {
  std::vector<PeerResult> rows = {{"Throngwell LV2, default (16 clones)", 16, {}},
                                  {"Throngwell LV2, 8 clones", 8, {}},
                                  {"SWH Multivoice Chorus, 8 voices", 8, {}},
                                  {"Calf Multi Chorus, 8 voices", 8, {}}};
#if TW_HAVE_LILV
  Lv2Host host;
  const LilvPlugin* ours = host.FromBundle(bundle);
  rows[0].Result = host.Time(ours, rate, block, {});
  // Eight clones, in whichever scale the bundle gives the clone count.
  if (const auto range = host.Range(ours, "clones")) {
    const float eight = range->second > 1.5f ? 8.0f : 7.0f / 31.0f;
    rows[1].Result = host.Time(ours, rate, block, {{"clones", eight}});
  }
  rows[2].Result = host.Time(host.ByUri("http://plugin.org.uk/swh-plugins/multivoiceChorus"), rate, block,
                             {{"voices", 8.0f}});
  rows[3].Result = host.Time(host.ByUri("http://calf.sourceforge.net/plugins/MultiChorus"), rate, block,
                             {{"voices", 8.0f}});
#else
  (void)bundle;
  (void)rate;
  (void)block;
#endif
  return rows;
}

// --- under automation ------------------------------------------------------------

// One control automated against the same run without changes: the mean
// block's cost (the ratio of the runs' real-time figures) and the 99.9th
// percentile block against the still run's median block.
struct AutomationRow {
  std::string What;
  double MeanRatio = 0, TailOverStillMedian = 0;
};

AutomationRow CompareWithStill(std::string what, const Timing& still, const Timing& moving) {
  AutomationRow r;
  r.What = std::move(what);
  if (still.Realtime <= 0 || moving.Realtime <= 0) return r;
  r.MeanRatio = still.Realtime / moving.Realtime;
  const double median = Quantile(still.Fastest, 0.5);
  r.TailOverStillMedian = median > 0 ? Quantile(moving.Fastest, 0.999) / median : 0;
  return r;
}

// Every control input of an LV2 plugin in turn, automated every block: the
// worst mean ratio and the worst tail, and which controls they were.
struct PeerAutomation {
  std::string Name;
  bool Missing = true;
  AutomationRow WorstMean, WorstTail;
  int32_t Controls = 0;
};

PeerAutomation AutomateLv2Peer(const char* name, const char* uri, const std::string& bundle, uint32_t rate,
                               int32_t block) {
  PeerAutomation p;
  p.Name = name;
#if TW_HAVE_LILV
  Lv2Host host;
  const LilvPlugin* plugin = uri ? host.ByUri(uri) : host.FromBundle(bundle);
  if (!host.Time(plugin, rate, block, {})) return p;
  p.Missing = false;
  for (const auto& [port, symbol] : host.ControlInputs(plugin)) {
    // As for the effect's own rows: a lane that adds voices or switches
    // sections on is measured against the still run at the heaviest value
    // it visits, here the slowest of the default and the two ends of the
    // control's range (run next to the automated one).
    std::optional<Timing> still = host.Time(plugin, rate, block, {});
    if (const auto range = host.Range(plugin, symbol.c_str())) {
      for (const float v : {range->first, range->second}) {
        if (!std::isfinite(v)) continue;
        std::optional<Timing> end = host.Time(plugin, rate, block, {{symbol, v}});
        if (end && still && end->Realtime < still->Realtime) still = std::move(end);
      }
    }
    const std::optional<Timing> moving = host.Time(plugin, rate, block, {}, port);
    if (!still) continue;
    if (!moving) continue;
    const AutomationRow r = CompareWithStill(symbol, *still, *moving);
    ++p.Controls;
    if (r.MeanRatio > p.WorstMean.MeanRatio) p.WorstMean = r;
    if (r.TailOverStillMedian > p.WorstTail.TailOverStillMedian) p.WorstTail = r;
  }
#else
  (void)uri;
  (void)bundle;
  (void)rate;
  (void)block;
#endif
  return p;
}

// --- Rubber Band ----------------------------------------------------------------

std::optional<Timing> TimeRubberBand(uint32_t rate, int32_t block, bool finer) {
#if TW_HAVE_RUBBERBAND
  using RubberBand::RubberBandStretcher;
  const std::vector<float> voice = Voice(rate);
  std::vector<float> out(static_cast<size_t>(block) * 4);
  return Best([&] {
    RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime |
                                           RubberBandStretcher::OptionFormantPreserved |
                                           (finer ? RubberBandStretcher::OptionEngineFiner
                                                  : RubberBandStretcher::OptionEngineFaster);
    RubberBandStretcher stretcher(rate, 1, options, 1.0, 0.5);
    stretcher.setMaxProcessSize(static_cast<size_t>(block));
    float peak = 0.0f;
    Timing t = TimeBlocks(voice.size(), rate, block, [&](size_t at, int32_t n) {
      const float* in = voice.data() + at;
      stretcher.process(&in, static_cast<size_t>(n), false);
      for (int avail = stretcher.available(); avail > 0; avail = stretcher.available()) {
        float* o = out.data();
        const size_t got = stretcher.retrieve(&o, std::min<size_t>(static_cast<size_t>(avail), out.size()));
        for (size_t i = 0; i < got; ++i) peak = std::max(peak, std::fabs(out[i]));
      }
    });
    t.Silent = !(peak > 0.0f);
    return t;
  });
#else
  (void)rate;
  (void)block;
  (void)finer;
  return std::nullopt;
#endif
}

// --- printing --------------------------------------------------------------------

std::string Machine() {
  std::string model = "unknown CPU";
  std::ifstream cpu("/proc/cpuinfo");
  for (std::string line; std::getline(cpu, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " logical cores";
}

std::string Ratio(double x) {
  char s[32];
  std::snprintf(s, sizeof s, x >= 100 ? "%.0f" : "%.1f", x);
  return s;
}

void PrintPeerRow(const char* name, int32_t block, int32_t voices, const std::optional<Timing>& t) {
  if (!t) {
    std::printf("| %-48s | %5d | %6d | %12s | %18s | %12s |\n", name, block, voices, "missing", "missing", "missing");
    return;
  }
  const std::string label = std::string(name) + (t->Silent ? " (SILENT OUTPUT)" : "");
  std::printf("| %-48s | %5d | %6d | %12s | %18s | %12s |\n", label.c_str(), block, voices, Ratio(t->Realtime).c_str(),
              Ratio(t->Realtime * voices).c_str(), Ratio(t->WorstOverMedian).c_str());
}

// The still run an automated one is measured against: the same setting, but
// for a lane that switches sections on or adds voices (clones, split, the
// unison formants leaving their bypass), held at the most expensive value the
// lane visits, so that the ratio measures the automation and not the sections
// or voices. Empty when the setting itself is that run.
struct HeaviestStill {
  std::string Label;  // what the still run holds, for the row
  Setting Still;
};

std::optional<HeaviestStill> HeaviestStillFor(const Setting& s, int32_t index) {
  float value;
  const char* label;
  switch (index) {
    case 0: value = 1.0f, label = "32 clones"; break;
    case 5: value = 1.0f, label = "split B:U:A"; break;
    case 18: value = 0.8f, label = "unison shifted"; break;
    default: return std::nullopt;
  }
  for (const auto& [i, v] : s.Params)
    if (i == index && v == value) return std::nullopt;
  HeaviestStill h{label, s};
  h.Still.Params.emplace_back(index, value);
  return h;
}

// Prints the rows under automation; returns the worst mean ratio and the
// worst tail of our own rows, each with where it was.
std::pair<std::pair<double, std::string>, std::pair<double, std::string>> PrintAutomation(const std::string& bundle) {
  // Automation: every parameter in turn gets a new value before every
  // 64-frame block, against the same run without changes.
  const char* kParamNames[21] = {"clones",         "timing",       "vibrato depth", "vibrato rate",  "vibrato random",
                                 "split",          "bass formants", "bass level",   "alto formants", "alto level",
                                 "section",        "focus",        "balance",       "mix",           "dry delay",
                                 "dynamics depth", "dynamics rate", "dynamics random", "unison formants",
                                 "unison level",   "gain"};
  std::printf("Under automation: one parameter gets a new value before every 64-frame block (a triangle over its "
              "range every 2 s),\nagainst the same run without changes: mean block cost, and the 99.9th percentile "
              "block against the still run's median block.\nA lane that adds voices or switches sections on is "
              "measured against the still run at the heaviest value it visits\n(named in the row); the last two "
              "columns keep the comparison with the still run at the setting's own value.\n\n");
  std::printf("| %-30s | %6s | %-42s | %11s | %17s | %13s | %19s |\n", "setting", "rate", "parameter (still run)",
              "mean/still", "p99.9/still median", "mean/own still", "p99.9/own median");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(32, '-').c_str(), std::string(8, '-').c_str(),
              std::string(44, '-').c_str(), std::string(13, '-').c_str(), std::string(19, '-').c_str(),
              std::string(15, '-').c_str(), std::string(21, '-').c_str());
  std::pair<double, std::string> worstMean{0, ""}, worstTail{0, ""};
  for (const Setting* s : {&kDefault, &kBua}) {
    for (uint32_t rate : {44100u, 96000u}) {
      for (int32_t index = 0; index <= 20; ++index) {
        // The still run next to each automated one, in turns with it (still,
        // automated, still, ...): a shared machine's load changes from
        // second to second.
        const std::optional<HeaviestStill> heaviest = HeaviestStillFor(*s, index);
        const std::vector<float> voice = Voice(rate);
        std::vector<std::function<Timing()>> runs = {[&] { return RunEffect(*s, rate, 64, -1, voice); },
                                                     [&] { return RunEffect(*s, rate, 64, index, voice); }};
        if (heaviest) runs.push_back([&] { return RunEffect(heaviest->Still, rate, 64, -1, voice); });
        const std::vector<Timing> timed = BestInTurns(runs);
        const Timing& still = timed[0];
        const Timing& moving = timed[1];
        AutomationRow r = CompareWithStill(kParamNames[index], still, moving);
        std::string own = "", ownTail = "";
        if (heaviest) {
          const AutomationRow o = r;
          r = CompareWithStill(kParamNames[index], timed[2], moving);
          own = Ratio(o.MeanRatio) + "x";
          ownTail = Ratio(o.TailOverStillMedian) + "x";
        }
        const std::string label = r.What + (heaviest ? " (vs still at " + heaviest->Label + ")" : "");
        std::printf("| %-30s | %6u | %-42s | %10sx | %16sx | %14s | %20s |\n", s->Name, rate, label.c_str(),
                    Ratio(r.MeanRatio).c_str(), Ratio(r.TailOverStillMedian).c_str(), own.c_str(), ownTail.c_str());
        const std::string where = r.What + ", " + std::to_string(rate / 1000) + " kHz, " + std::to_string(s->Voices);
        if (r.MeanRatio > worstMean.first) worstMean = {r.MeanRatio, where};
        if (r.TailOverStillMedian > worstTail.first) worstTail = {r.TailOverStillMedian, where};
      }
      std::fflush(stdout);
    }
  }
  std::printf(
      "\nThe same through lilv at 44100 Hz, 64-frame blocks: every control input in turn (against the still run "
      "at the slowest of its default and its range's ends), the worst one\n\n");
  std::printf("| %-36s | %8s | %-26s | %-26s |\n", "plugin", "controls", "worst mean/still", "worst p99.9/still median");
  std::printf("|%s|%s|%s|%s|\n", std::string(38, '-').c_str(), std::string(10, '-').c_str(),
              std::string(28, '-').c_str(), std::string(28, '-').c_str());
  for (const PeerAutomation& p :
       {AutomateLv2Peer("Throngwell LV2, default (16 clones)", nullptr, bundle, 44100, 64),
        AutomateLv2Peer("SWH Multivoice Chorus", "http://plugin.org.uk/swh-plugins/multivoiceChorus", bundle, 44100, 64),
        AutomateLv2Peer("Calf Multi Chorus", "http://calf.sourceforge.net/plugins/MultiChorus", bundle, 44100, 64)}) {
    if (p.Missing) {
      std::printf("| %-36s | %8s | %-26s | %-26s |\n", p.Name.c_str(), "missing", "missing", "missing");
      continue;
    }
    const std::string mean = Ratio(p.WorstMean.MeanRatio) + "x (" + p.WorstMean.What + ")";
    const std::string tail = Ratio(p.WorstTail.TailOverStillMedian) + "x (" + p.WorstTail.What + ")";
    std::printf("| %-36s | %8d | %-26s | %-26s |\n", p.Name.c_str(), p.Controls, mean.c_str(), tail.c_str());
    std::fflush(stdout);
  }
  std::printf("\n");
  return {worstMean, worstTail};

}

// The worst block against the median on a sung voice, in both trackings:
// the pitch engine's per-cycle work as a singer brings it. Returns the worst.
double PrintSungRows() {
  std::printf("\nOn a sung voice (a 147 Hz /a/ with vibrato, jitter and pauses), 64-frame blocks\n\n");
  std::printf("| %-40s | %6s | %11s | %12s |\n", "setting", "rate", "x real time", "worst/median");
  std::printf("|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(8, '-').c_str(),
              std::string(13, '-').c_str(), std::string(14, '-').c_str());
  double sungWorst = 0;
  for (const Setting* s : {&kBua, &kBuaRefined}) {
    for (uint32_t rate : {44100u, 96000u}) {
      const Timing t = TimeEffect(*s, rate, 64, -1, true);
      sungWorst = std::max(sungWorst, t.WorstOverMedian);
      const std::string label = std::string(s->Name) + (t.Silent ? " (SILENT OUTPUT)" : "");
      std::printf("| %-40s | %6u | %11s | %12s |\n", label.c_str(), rate, Ratio(t.Realtime).c_str(),
                  Ratio(t.WorstOverMedian).c_str());
      std::fflush(stdout);
    }
  }
  return sungWorst;
}

// --- the speed goals -------------------------------------------------------------

// The processor's time-stamp counter. The virtual machines we share expose no
// performance counters (perf_event_open finds no cycle event), so cycles are
// counted by the TSC, which ticks at the processor's nominal rate whatever
// the core's clock does at the moment.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHaveTsc = true;
uint64_t Ticks() { return __rdtsc(); }
#else
constexpr bool kHaveTsc = false;
uint64_t Ticks() { return 0; }
#endif

// TSC ticks per second, against the steady clock over a busy tenth of a second.
double TicksPerSecond() {
  const auto t0 = Clock::now();
  const uint64_t c0 = Ticks();
  while (Clock::now() - t0 < std::chrono::milliseconds(100)) {
  }
  const uint64_t c1 = Ticks();
  return static_cast<double>(c1 - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// TSC ticks per frame of the effect's blocks (the calls alone), the best of
// the runs.
double TicksPerFrame(const Setting& s, uint32_t rate, int32_t block, const std::vector<float>& voice) {
  std::vector<float> frames(2 * voice.size());
  double best = 0;
  for (int r = 0; r < kRepeats; ++r) {
    for (size_t i = 0; i < voice.size(); ++i) frames[2 * i] = voice[i], frames[2 * i + 1] = 0.0f;
    DDXHandle h = NewEffect(s, rate);
    uint64_t ticks = 0;
    for (size_t at = 0; at < voice.size(); at += static_cast<size_t>(block)) {
      const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), voice.size() - at));
      const uint64_t c0 = Ticks();
      DelphiTransformInPlace(h, frames.data() + 2 * at, n);
      ticks += Ticks() - c0;
    }
    DelphiStopTransform(h);
    DelphiFreeEffect(h);
    const double perFrame = static_cast<double>(ticks) / static_cast<double>(voice.size());
    if (r == 0 || perFrame < best) best = perFrame;
  }
  return best;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// What one running instance adds to a fresh process: the child this report
// starts with --instance-memory measures it before anything else ran in it.
struct InstanceMemory {
  double ResidentMiB = 0, HeapMiB = 0;
  double SecondResidentMiB = 0;  // a second instance beside the first
  bool Measured = false;
};

// The child's side: one instance at 48 kHz with 32 clones B:U:A in one
// tracking mode (0 Classic, 1 Refined), two seconds of audio behind it (so
// that every buffer it uses has been touched), still alive when it measures;
// then a second one beside it, which no longer pays for what the process
// sets up once (the library's code pages, the transform's tables). Prints
// the growth of the resident set and of the heap in use for each, in bytes.
int InstanceMemoryChild(float tracking) {
  const uint32_t rate = 48000;
  const std::vector<float> voice = Voice(rate);
  std::vector<float> frames(2 * 512, 0.0f);
  const auto heap = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  DDXHandle live[2] = {};
  for (DDXHandle& h : live) {
    const size_t residentBefore = ResidentBytes(), heapBefore = heap();
    h = NewEffect(kBua, rate);
    DelphiSetParameter(h, 21, tracking);
    for (int second = 0; second < 2; ++second) {
      for (uint32_t at = 0; at + 512 <= rate; at += 512) {
        for (uint32_t i = 0; i < 512; ++i) frames[2 * i] = voice[(at + i) % voice.size()];
        DelphiTransformInPlace(h, frames.data(), 512);
      }
    }
    std::printf("%zu %zu ", ResidentBytes() - residentBefore, heap() - heapBefore);
  }
  std::printf("\n");
  for (DDXHandle h : live) {
    DelphiStopTransform(h);
    DelphiFreeEffect(h);
  }
  return 0;
}

InstanceMemory MeasureInstanceInFreshProcess(bool refined) {
  InstanceMemory m;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return m;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  char self[] = "/proc/self/exe";
  char flag[] = "--instance-memory";
  char mode[] = "0";
  mode[0] = refined ? '1' : '0';
  char* args[] = {self, flag, mode, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  if (spawned != 0) return m;
  int status = 0;
  waitpid(child, &status, 0);
  unsigned long long resident = 0, heap = 0, secondResident = 0, secondHeap = 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(text.c_str(), "%llu %llu %llu %llu", &resident, &heap, &secondResident, &secondHeap) == 4) {
    constexpr double kMiB = 1024.0 * 1024.0;
    m.ResidentMiB = static_cast<double>(resident) / kMiB;
    m.HeapMiB = static_cast<double>(heap) / kMiB;
    m.SecondResidentMiB = static_cast<double>(secondResident) / kMiB;
    m.Measured = true;
  }
  return m;
}

// The speed goals' rows, each measured here in three rounds that take their
// runs in turns (so that a ratio compares runs that met the same load on a
// shared machine); each figure is the median of its rounds.
void PrintSpeedGoals(const std::string& bundle) {
  constexpr int kRounds = 5;
  constexpr uint32_t kRate = 44100;
  std::vector<double> per16vsSwh[2], per8vsCalf[2], buaVsSwh[2], cost16, cost64, cyclesPerClone, cyclesPerFrame16;
  const double tscHz = TicksPerSecond();
  const std::vector<float> voice = Voice(kRate);
  const Setting default32{"32 clones, unison", 32, {{0, 1.0f}}};
#if TW_HAVE_LILV
  Lv2Host host;
  const LilvPlugin* ours = host.FromBundle(bundle);
  const LilvPlugin* swh = host.ByUri("http://plugin.org.uk/swh-plugins/multivoiceChorus");
  const LilvPlugin* calf = host.ByUri("http://calf.sourceforge.net/plugins/MultiChorus");
  // The port units of the hosts' table: 32 clones, split 5 (B:U:A), unison
  // formants 1.18 (stored 0.8), in each tracking (the hosts' default is
  // Refined, the effect's own Classic).
  const std::map<std::string, float> bua[2] = {
      {{"clones", 32.0f}, {"split", 5.0f}, {"unison_formants", 1.18f}, {"tracking", 0.0f}},
      {{"clones", 32.0f}, {"split", 5.0f}, {"unison_formants", 1.18f}, {"tracking", 1.0f}}};
  const auto voicesPerSecond = [](const std::optional<Timing>& t, int32_t voices) {
    return t ? t->Realtime * voices : 0.0;
  };
#else
  (void)bundle;
#endif
  for (int round = 0; round < kRounds; ++round) {
#if TW_HAVE_LILV
    for (int b = 0; b < 2; ++b) {
      const int32_t block = b == 0 ? 512 : 64;
      const double ours16 = voicesPerSecond(host.Time(ours, kRate, block, {}), 16);
      const double ours8 = voicesPerSecond(host.Time(ours, kRate, block, {{"clones", 8.0f}}), 8);
      const double swh8 = voicesPerSecond(host.Time(swh, kRate, block, {{"voices", 8.0f}}), 8);
      const double calf8 = voicesPerSecond(host.Time(calf, kRate, block, {{"voices", 8.0f}}), 8);
      if (swh8 > 0) per16vsSwh[b].push_back(ours16 / swh8);
      if (calf8 > 0) per8vsCalf[b].push_back(ours8 / calf8);
      for (int mode = 0; mode < 2 && block == 512 && swh8 > 0; ++mode)
        buaVsSwh[mode].push_back(voicesPerSecond(host.Time(ours, kRate, block, bua[mode]), 1) / (swh8 / 8));
    }
#endif
    const double rt512 = TimeEffect(kDefault, kRate, 512).Realtime;
    const double rt64 = TimeEffect(kDefault, kRate, 64).Realtime;
    const double rt16 = TimeEffect(kDefault, kRate, 16).Realtime;
    if (rt16 > 0 && rt64 > 0) cost16.push_back(rt512 / rt16), cost64.push_back(rt512 / rt64);
    if (kHaveTsc) {
      const double t16 = TicksPerFrame(kDefault, kRate, 512, voice);
      const double t32 = TicksPerFrame(default32, kRate, 512, voice);
      cyclesPerClone.push_back((t32 - t16) / 16);
      cyclesPerFrame16.push_back(t16 / 16);
    }
  }
  const InstanceMemory memory[2] = {MeasureInstanceInFreshProcess(false), MeasureInstanceInFreshProcess(true)};

  struct Row {
    std::string Figure, Now, Goal;
    bool Met;
  };
  const auto times = [](const std::vector<double>& v) {
    if (v.empty()) return std::string("missing");
    char s[32];
    std::snprintf(s, sizeof s, "%.2fx", Median(v));
    return std::string(s);
  };
  const auto both = [&](const std::vector<double>& a, const std::vector<double>& b) {
    return times(a) + " / " + times(b);
  };
  const auto atLeast = [](const std::vector<double>& v, double goal) { return !v.empty() && Median(v) >= goal; };
  const auto atMost = [](const std::vector<double>& v, double goal) { return !v.empty() && Median(v) <= goal; };
  char cycles[96] = "missing";
  if (!cyclesPerClone.empty()) {
    std::snprintf(cycles, sizeof cycles, "%.2f (16 clones whole: %.2f per clone-frame; TSC %.2f GHz)",
                  Median(cyclesPerClone), Median(cyclesPerFrame16), tscHz / 1e9);
  }
  char mem[160] = "missing";
  if (memory[0].Measured && memory[1].Measured) {
    std::snprintf(mem, sizeof mem, "%.2f / %.2f MiB resident (heap %.2f / %.2f; a second instance %.2f / %.2f)",
                  memory[0].ResidentMiB, memory[1].ResidentMiB, memory[0].HeapMiB, memory[1].HeapMiB,
                  memory[0].SecondResidentMiB, memory[1].SecondResidentMiB);
  }
  const std::vector<Row> rows = {
      {"per voice, 16 clones, against SWH Multivoice Chorus (8 voices), 512 frames", times(per16vsSwh[0]), ">= 3.5x",
       atLeast(per16vsSwh[0], 3.5)},
      {"the same, 64-frame blocks", times(per16vsSwh[1]), ">= 3x", atLeast(per16vsSwh[1], 3.0)},
      {"per voice, 8 clones, against Calf Multi Chorus (8 voices), 512 / 64 frames", both(per8vsCalf[0], per8vsCalf[1]),
       ">= 9x / >= 8x", atLeast(per8vsCalf[0], 9.0) && atLeast(per8vsCalf[1], 8.0)},
      {"cost per frame in 16- and 64-frame blocks against 512-frame blocks", both(cost16, cost64), "<= 1.3x / <= 1.1x",
       atMost(cost16, 1.3) && atMost(cost64, 1.1)},
      {"32 clones B:U:A (unison shifted) against SWH's 8 voices, 512 frames, Classic", times(buaVsSwh[0]), ">= 0.4x",
       atLeast(buaVsSwh[0], 0.4)},
      {"the same in Refined tracking (the LV2 bundle's default)", times(buaVsSwh[1]), ">= 0.4x",
       atLeast(buaVsSwh[1], 0.4)},
      {"the clone kernel, TSC cycles per clone-frame (default setting)", cycles, "<= 2", atMost(cyclesPerClone, 2.0)},
      {"memory per running instance at 48 kHz, fresh process, B:U:A Classic / Refined", mem, "<= 3 MiB",
       memory[0].Measured && memory[1].Measured && std::max(memory[0].ResidentMiB, memory[1].ResidentMiB) <= 3.0},
  };
  std::printf(
      "\nSpeed goals (44.1 kHz; through lilv beside SWH and Calf, the rest through the exports; each figure "
      "the median of %d rounds\nof runs taken in turns; the kernel's cycles are the time-stamp counter's over "
      "the blocks of 32 clones less those of 16, per added clone and frame)\n\n",
      kRounds);
  std::printf("| %-78s | %-74s | %-18s | %-3s |\n", "figure", "now", "goal", "met");
  std::printf("|%s|%s|%s|%s|\n", std::string(80, '-').c_str(), std::string(76, '-').c_str(),
              std::string(20, '-').c_str(), std::string(5, '-').c_str());
  for (const Row& r : rows)
    std::printf("| %-78s | %-74s | %-18s | %-3s |\n", r.Figure.c_str(), r.Now.c_str(), r.Goal.c_str(),
                r.Met ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--instance-memory") == 0)
    return InstanceMemoryChild(std::atof(argv[2]) > 0.5 ? 1.0f : 0.0f);
  // Every row on the one processor this run starts on: the scheduler moving
  // the run between cores (or a virtual machine's cores of unequal speed)
  // would otherwise make rows of one table incomparable.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(std::max(sched_getcpu(), 0), &one);
  sched_setaffinity(0, sizeof one, &one);

  std::string bundle = "build/throngwell.lv2";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--lv2-bundle") == 0) bundle = argv[i + 1];
    if (std::strcmp(argv[i], "--seconds") == 0) g_seconds = std::max(0.5, std::atof(argv[i + 1]));
  }
  bool automationOnly = false;  // --automation-only: just the rows under automation
  bool sungOnly = false;        // --sung-only: just the rows on the sung voice
  bool goalsOnly = false;       // --speed-goals-only: just the speed goals' table
  for (int i = 1; i < argc; ++i) {
    automationOnly = automationOnly || std::strcmp(argv[i], "--automation-only") == 0;
    sungOnly = sungOnly || std::strcmp(argv[i], "--sung-only") == 0;
    goalsOnly = goalsOnly || std::strcmp(argv[i], "--speed-goals-only") == 0;
  }
  if (bundle[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) bundle = std::string(cwd) + "/" + bundle;
  }

  std::printf("Throngwell performance report: %s\n", Machine().c_str());
  std::printf("Input: a 200 Hz sawtooth voice with a 5 Hz vibrato, %.1f s of it per run; each number is the best "
              "of %d runs.\nx real time = audio time / processing time (higher is faster).\n\n",
              g_seconds, kRepeats);

  // One unmeasured run first, so that the first row does not pay for the
  // processor waking up and the library's pages coming in.
  TimeEffect(kDefault, 44100, 512);

  if (automationOnly) {
    PrintAutomation(bundle);
    return 0;
  }
  if (sungOnly) {
    PrintSungRows();
    return 0;
  }
  if (goalsOnly) {
    PrintSpeedGoals(bundle);
    return 0;
  }
  std::printf("The effect through its exports\n\n");
  std::printf("| %-34s | %6s | %5s | %11s | %12s |\n", "setting", "rate", "block", "x real time", "worst/median");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(8, '-').c_str(),
              std::string(7, '-').c_str(), std::string(13, '-').c_str(), std::string(14, '-').c_str());
  std::map<const Setting*, double> at44k512;
  double worstOverMedian64 = 0;
  for (const Setting* s : {&kDefault, &kBua, &kRandom}) {
    for (uint32_t rate : {44100u, 96000u}) {
      for (int32_t block : {64, 512}) {
        const Timing t = TimeEffect(*s, rate, block);
        if (rate == 44100 && block == 512) at44k512[s] = t.Realtime;
        if (block == 64) worstOverMedian64 = std::max(worstOverMedian64, t.WorstOverMedian);
        const std::string label = std::string(s->Name) + (t.Silent ? " (SILENT OUTPUT)" : "");
        std::printf("| %-34s | %6u | %5d | %11s | %12s |\n", label.c_str(), rate, block, Ratio(t.Realtime).c_str(),
                    Ratio(t.WorstOverMedian).c_str());
        std::fflush(stdout);
      }
    }
  }
  const double sungWorst = PrintSungRows();
  const double memory = MebibytesPerInstance();
  std::printf("\nMemory per running instance at 48 kHz: %.1f MiB\n\n", memory);
  const auto [changeMs, changeIndex] = SlowestParameterChange();
  std::printf("One DelphiSetParameter, 32 clones, 48 kHz: slowest parameter %d, median of 1000 changes %.3f ms\n\n",
              changeIndex, changeMs);

  const auto [worstMean, worstTail] = PrintAutomation(bundle);
  const std::string worstMeanWhat = worstMean.second, worstTailWhat = worstTail.second;

  constexpr uint32_t kRate = 44100;
  const auto header = [](const char* first) {
    std::printf("| %-48s | %5s | %6s | %12s | %18s | %12s |\n", first, "block", "voices", "x real time",
                "voices x real time", "worst/median");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(50, '-').c_str(), std::string(7, '-').c_str(),
                std::string(8, '-').c_str(), std::string(14, '-').c_str(), std::string(20, '-').c_str(),
                std::string(14, '-').c_str());
  };
  std::printf("Side by side at %u Hz, through lilv (voices x real time: the figure per voice)\n\n", kRate);
  header("effect");
  double ours8 = 0, swh8 = 0;
  for (int32_t block : {64, 512}) {
    for (const PeerResult& r : TimeLv2Peers(bundle, kRate, block)) {
      PrintPeerRow(r.Name.c_str(), block, r.Voices, r.Result);
      if (block == 512 && r.Result && r.Name.find("8 clones") != std::string::npos)
        ours8 = r.Result->Realtime * r.Voices;
      if (block == 512 && r.Result && r.Name.find("SWH") != std::string::npos) swh8 = r.Result->Realtime * r.Voices;
    }
    std::fflush(stdout);
  }

  std::printf("\nOne octave down with formants kept, %u Hz\n\n", kRate);
  header("shifter");
  for (int32_t block : {64, 512}) {
    PrintPeerRow("Rubber Band R2 (faster engine), real-time mode", block, 1, TimeRubberBand(kRate, block, false));
    PrintPeerRow("Rubber Band R3 (finer engine), real-time mode", block, 1, TimeRubberBand(kRate, block, true));
    for (const Setting* s : {&kBassAlone, &kEngine})
      PrintPeerRow(s->Name, block, s->Voices, TimeEffect(*s, kRate, block));
    std::fflush(stdout);
  }

  // The goals, against what this run measured.
  struct Goal {
    const char* What;
    const char* Target;
    std::string Measured;
    bool Met;
  };
  char change[64];
  std::snprintf(change, sizeof change, "%.3f ms (parameter %d)", changeMs, changeIndex);
  char mem[32];
  std::snprintf(mem, sizeof mem, "%.1f MiB", memory);
  const std::vector<Goal> goals = {
      {"default, 16 clones (44.1 kHz, 512)", ">= 850x", Ratio(at44k512[&kDefault]) + "x", at44k512[&kDefault] >= 850},
      {"per voice through lilv against SWH, 8 voices each", ">= 2x",
       swh8 > 0 ? Ratio(ours8 / swh8) + "x" : std::string("missing"), swh8 > 0 && ours8 >= 2 * swh8},
      {"32 clones B:U:A, unison shifted (44.1 kHz, 512)", ">= 250x", Ratio(at44k512[&kBua]) + "x", at44k512[&kBua] >= 250},
      {"32 clones, both random modes (44.1 kHz, 512)", ">= 400x", Ratio(at44k512[&kRandom]) + "x",
       at44k512[&kRandom] >= 400},
      {"worst block / median, 64 frames, every setting, 44.1 and 96 kHz", "<= 3", Ratio(worstOverMedian64),
       worstOverMedian64 <= 3},
      {"worst block / median on a sung voice, B:U:A, both trackings, 64 frames", "<= 3", Ratio(sungWorst),
       sungWorst <= 3},
      {"one DelphiSetParameter, 32 clones, 48 kHz (median, slowest parameter)", "<= 0.2 ms", change, changeMs <= 0.2},
      {"memory per running instance, 48 kHz", "<= 4 MiB", mem, memory <= 4.0},
      {"automation every 64 frames: mean block / still (worst parameter)", "<= 1.5x",
       Ratio(worstMean.first) + "x (" + worstMeanWhat + ")", worstMean.first <= 1.5},
      {"automation every 64 frames: p99.9 block / still median (worst)", "<= 3x",
       Ratio(worstTail.first) + "x (" + worstTailWhat + ")", worstTail.first <= 3.0},
  };
  std::printf("\nGoals\n\n| %-70s | %-9s | %-40s | %-3s |\n", "goal", "target", "measured", "met");
  std::printf("|%s|%s|%s|%s|\n", std::string(72, '-').c_str(), std::string(11, '-').c_str(),
              std::string(42, '-').c_str(), std::string(5, '-').c_str());
  for (const Goal& g : goals)
    std::printf("| %-70s | %-9s | %-40s | %-3s |\n", g.What, g.Target, g.Measured.c_str(), g.Met ? "yes" : "no");
  std::fflush(stdout);
  PrintSpeedGoals(bundle);
  return 0;
}
