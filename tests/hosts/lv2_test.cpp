// The LV2 bundle in real hosts: lv2apply (which offers no features and runs
// one frame at a time, and renders no tail) and a small lilv host of our own
// that offers the worker, URID map and block-length options, loads the
// bundle's presets and changes ports while audio runs. Both must give what
// `throngwell render` gives for the same settings.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/eventually.h"
#include "common/heap_counter.h"
#include "common/lilv_host.h"
#include "common/urid_map.h"
#include "host_test_util.h"
#include "instance.h"
#include "lv2_ids.h"
#include "parameters.h"

// Heap use on the audio thread while the plugin runs is counted
// (tests/common/heap_counter): the thread counts inside each run() call.
namespace {
bool gCountRuns = false;
}  // namespace

namespace {

using namespace hosttest;
namespace th = throngwell::host;

const std::string kCli = THRONGWELL_CLI;
const std::string kVoice = EXAMPLE_VOICE;

std::string UserText(const th::Parameter& p, float stored) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(static_cast<float>(p.ToUser(stored))));
  return buf;
}

// The example voice as 32-bit float mono: lv2apply writes its output in the
// input's sample format, and the comparison needs floats.
fs::path FloatVoice(const fs::path& dir) {
  const fs::path path = dir / "voice-float.wav";
  EXPECT_TRUE(WriteMonoFloat(path.string(), FirstChannel(ReadAudio(kVoice)), ReadAudio(kVoice).Rate));
  return path;
}

float WorstDifference(const Audio& a, const Audio& b, long frames) {
  float worst = 0.0f;
  for (long i = 0; i < frames; ++i)
    for (int ch = 0; ch < 2; ++ch) worst = std::max(worst, std::fabs(a.At(i, ch) - b.At(i, ch)));
  return worst;
}

// lv2apply with the port defaults, and with the "Full choir" values set port
// by port in their units, renders what the CLI renders one frame per call.
TEST(Lv2Apply, RendersWhatTheCliRenders) {
#ifdef TW_INSTRUMENTED_PLUGIN
  GTEST_SKIP() << "lv2apply has no sanitizer runtime to load an instrumented plugin into";
#endif
  const fs::path dir = Scratch("lv2apply");
  const fs::path voice = FloatVoice(dir);
  for (const char* preset : {"Default", "Full choir"}) {
    SCOPED_TRACE(preset);
    std::vector<std::string> lv2{"lv2apply", "-i", voice.string(), "-o", "lv2.wav"};
    const th::StoredValues values = th::PresetValues(*th::FindPreset(preset));
    for (const th::Parameter& p : th::Parameters()) {
      if (values[static_cast<size_t>(p.Index)] == p.StoredDefault) continue;
      lv2.insert(lv2.end(), {"-c", std::string(p.Symbol), UserText(p, values[static_cast<size_t>(p.Index)])});
    }
    lv2.push_back(th::kPluginUri);
    const Outcome l = RunProgram(lv2, dir);
    ASSERT_EQ(l.ExitCode, 0) << l.Err;
    const Outcome c =
        RunProgram({kCli, "render", voice.string(), "cli.wav", "--quiet", "--block", "1", "--preset", preset}, dir);
    ASSERT_EQ(c.ExitCode, 0) << c.Err;

    const Audio in = ReadAudio(voice.string());
    const Audio a = ReadAudio((dir / "lv2.wav").string());
    const Audio b = ReadAudio((dir / "cli.wav").string());
    ASSERT_EQ(a.Channels, 2);
    ASSERT_EQ(a.Frames(), in.Frames());  // lv2apply stops at the input's end
    ASSERT_GT(b.Frames(), a.Frames());
    EXPECT_LE(WorstDifference(a, b, a.Frames()), 1e-6f);
    EXPECT_GT(Peak(a.Samples), 0.05f);
  }
}

// --- a small lilv host -------------------------------------------------------

// In random modes the clones draw from one random sequence per process,
// which starts when the effect library is loaded. A render that is to equal
// the CLI's (a fresh process) therefore runs in a fresh child process; the
// child reports one number back.
double InFreshProcess(const std::function<double()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return -100.0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double v = body();
    const ssize_t w = write(fds[1], &v, sizeof v);
    _exit(w == sizeof v ? 0 : 1);
  }
  close(fds[1]);
  double v = -100.0;
  if (read(fds[0], &v, sizeof v) != sizeof v) v = -100.0;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return v;
}

// The Worker feature: synchronous (the work runs inside schedule_work) or
// on a thread of its own, with responses delivered between runs.
class Worker {
 public:
  explicit Worker(bool threaded) : threaded_(threaded) {}
  ~Worker() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Attach(const LV2_Worker_Interface* iface, LV2_Handle handle) {
    iface_ = iface;
    handle_ = handle;
    if (threaded_) thread_ = std::thread([this] { Loop(); });
  }
  LV2_Worker_Schedule* Feature() { return &schedule_; }
  // Audio thread, after run(): hands the responses to the plugin. Returns
  // how many there were.
  int Deliver() {
    std::deque<std::vector<uint8_t>> ready;
    {
      std::lock_guard lock(m_);
      ready.swap(responses_);
    }
    for (auto& r : ready) iface_->work_response(handle_, static_cast<uint32_t>(r.size()), r.data());
    delivered_ += static_cast<int>(ready.size());
    return static_cast<int>(ready.size());
  }
  // Waits (up to a minute, so that a lost answer fails instead of hanging)
  // until count answers have been delivered.
  bool WaitForAnswers(int count) {
    for (int i = 0; i < 60000 && delivered_ < count; ++i) {
      {
        std::unique_lock lock(m_);
        answered_.wait_for(lock, std::chrono::milliseconds(1), [this] { return !responses_.empty(); });
      }
      Deliver();
    }
    return delivered_ >= count;
  }
  int Scheduled() const { return scheduled_; }

 private:
  static LV2_Worker_Status ScheduleFn(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
    Worker* w = static_cast<Worker*>(h);
    ++w->scheduled_;
    // The host's own queueing is not the plugin's allocation.
    const tw::test::HeapCountingScope hostsOwn(false);
    if (!w->threaded_) return w->iface_->work(w->handle_, RespondFn, w, size, data);
    {
      std::lock_guard lock(w->m_);
      w->jobs_.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    w->cv_.notify_all();
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status RespondFn(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
    Worker* w = static_cast<Worker*>(h);
    std::lock_guard lock(w->m_);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    w->responses_.emplace_back(bytes, bytes + (data ? size : 0));
    w->answered_.notify_all();
    return LV2_WORKER_SUCCESS;
  }
  void Loop() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      std::vector<uint8_t> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      iface_->work(handle_, RespondFn, this, static_cast<uint32_t>(job.size()), job.data());
      lock.lock();
    }
  }

  bool threaded_;
  const LV2_Worker_Interface* iface_ = nullptr;
  LV2_Handle handle_ = nullptr;
  LV2_Worker_Schedule schedule_{this, ScheduleFn};
  std::mutex m_;
  std::condition_variable cv_, answered_;
  std::deque<std::vector<uint8_t>> jobs_, responses_;
  std::thread thread_;
  bool stop_ = false;
  int scheduled_ = 0;
  int delivered_ = 0;
};

class Lv2Host : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(plugin_, nullptr) << "the bundle is not on LV2_PATH"; }

  struct Session {
    std::unique_ptr<testx::tLilvInstance> Plugin;
    float* Controls = nullptr;  // the instance's control ports
  };

  // Instantiates the plugin with the features asked for; the controls start
  // at the port defaults.
  std::unique_ptr<Session> Open(Worker* worker, int32_t maxBlock) {
    auto s = std::make_unique<Session>();
    s->Plugin =
        std::make_unique<testx::tLilvInstance>(plugin_, urids_, 44100.0,
                                               testx::tLilvFeatures{maxBlock, worker ? worker->Feature() : nullptr});
    if (!s->Plugin->Ok()) return nullptr;
    s->Controls = s->Plugin->Controls;
    if (worker) {
      const auto* iface = static_cast<const LV2_Worker_Interface*>(s->Plugin->Extension(LV2_WORKER__interface));
      EXPECT_NE(iface, nullptr);
      worker->Attach(iface, s->Plugin->Handle());
    }
    s->Plugin->Activate();
    return s;
  }

  // Sets the controls from one of the bundle's presets, found by its label.
  bool LoadPreset(Session& s, const std::string& label) {
    LilvNode* presetClass = lilv_new_uri(world_, LV2_PRESETS__Preset);
    LilvNode* labelPred = lilv_new_uri(world_, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin_, presetClass);
    bool found = false;
    LILV_FOREACH (nodes, i, presets) {
      const LilvNode* preset = lilv_nodes_get(presets, i);
      lilv_world_load_resource(world_, preset);
      LilvNode* name = lilv_world_get(world_, preset, labelPred, nullptr);
      if (name && label == lilv_node_as_string(name)) {
        LilvState* state = lilv_state_new_from_world(world_, urids_.Mapper(), preset);
        if (state) {
          struct Ctx {
            Session* S;
            testx::UridMap* Urids;
          } ctx{&s, &urids_};
          lilv_state_emit_port_values(
              state,
              [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
                auto* c = static_cast<Ctx*>(user);
                const th::Parameter* p = th::FindParameter(symbol);
                if (!p) return;
                if (type == c->Urids->Id(LV2_ATOM__Float) && size == 4)
                  c->S->Controls[p->Index] = *static_cast<const float*>(value);
                else if (type == c->Urids->Id(LV2_ATOM__Double) && size == 8)
                  c->S->Controls[p->Index] = static_cast<float>(*static_cast<const double*>(value));
                else if (type == c->Urids->Id(LV2_ATOM__Int) && size == 4)
                  c->S->Controls[p->Index] = static_cast<float>(*static_cast<const int32_t*>(value));
              },
              &ctx);
          lilv_state_free(state);
          found = true;
        }
      }
      lilv_node_free(name);
    }
    lilv_nodes_free(presets);
    lilv_node_free(labelPred);
    lilv_node_free(presetClass);
    return found;
  }

  // Runs the mono input (then silence up to frames) through the session in
  // blocks; before block number changeAt, change() is called.
  static Audio Render(Session& s, const std::vector<float>& in, long frames, uint32_t block, Worker* worker,
                      long changeAt = -1, const std::function<void()>& change = {}) {
    Audio out;
    out.Channels = 2;
    out.Rate = 44100;
    out.Samples.resize(static_cast<size_t>(2 * frames));
    std::vector<float> src(block), left(block), right(block);
    s.Plugin->ConnectAudio(src.data(), left.data(), right.data());
    long number = 0;
    for (long at = 0; at < frames; at += block, ++number) {
      const uint32_t n = static_cast<uint32_t>(std::min<long>(block, frames - at));
      for (uint32_t i = 0; i < n; ++i) src[i] = at + i < static_cast<long>(in.size()) ? in[static_cast<size_t>(at + i)] : 0.0f;
      if (number == changeAt && change) change();
      {
        const tw::test::HeapCountingScope audioThread(gCountRuns);
        s.Plugin->Run(n);
      }
      if (worker) worker->Deliver();
      for (uint32_t i = 0; i < n; ++i) {
        out.Samples[static_cast<size_t>(2 * (at + i))] = left[i];
        out.Samples[static_cast<size_t>(2 * (at + i) + 1)] = right[i];
      }
    }
    return out;
  }

  Audio CliRender(const fs::path& dir, const std::string& preset, int block) {
    const Outcome c = RunProgram(
        {kCli, "render", kVoice, "cli.wav", "--quiet", "--block", std::to_string(block), "--preset", preset}, dir);
    EXPECT_EQ(c.ExitCode, 0) << c.Err;
    return ReadAudio((dir / "cli.wav").string());
  }

  testx::tLilvBundle bundle_;
  LilvWorld* world_ = bundle_.World();
  const LilvPlugin* plugin_ = bundle_.Plugin();
  testx::UridMap urids_;
};

// Every LV2 preset, applied through the worker, sounds like the CLI's preset
// of the same name, tail included. (-1: not instantiated, -2: preset not
// found, -3: the worker was not used.)
// What a host shows: the clone count is a number, not a 32-item menu; the
// choices are menus; every value with a unit carries the standard LV2 unit,
// which hosts know by its URI.
std::string StandardUnitUri(th::Unit u) {
  const std::string ns = "http://lv2plug.in/ns/extensions/units#";
  switch (u) {
    case th::Unit::Milliseconds: return ns + "ms";
    case th::Unit::Percent: return ns + "pc";
    case th::Unit::Hertz: return ns + "hz";
    case th::Unit::Decibel: return ns + "db";
    case th::Unit::Factor: return ns + "coef";
    case th::Unit::None: break;
  }
  return "";
}

TEST_F(Lv2Host, PortsCarryTheirKindAndTheStandardUnit) {
  const auto node = [&](const char* uri) { return lilv_new_uri(world_, uri); };
  LilvNode* integer = node(LV2_CORE__integer);
  LilvNode* enumeration = node(LV2_CORE__enumeration);
  LilvNode* toggled = node(LV2_CORE__toggled);
  LilvNode* unit = node("http://lv2plug.in/ns/extensions/units#unit");
  for (const th::Parameter& p : th::Parameters()) {
    SCOPED_TRACE(std::string(p.Symbol));
    LilvNode* symbol = lilv_new_string(world_, std::string(p.Symbol).c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, symbol);
    lilv_node_free(symbol);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(lilv_port_has_property(plugin_, port, integer), p.Kind == th::Kind::Count || p.Kind == th::Kind::Choice);
    EXPECT_EQ(lilv_port_has_property(plugin_, port, enumeration), p.Kind == th::Kind::Choice);
    EXPECT_EQ(lilv_port_has_property(plugin_, port, toggled), p.Kind == th::Kind::Toggle);
    LilvScalePoints* points = lilv_port_get_scale_points(plugin_, port);
    EXPECT_EQ(points ? lilv_scale_points_size(points) : 0u, p.Kind == th::Kind::Choice ? p.Choices.size() : 0u);
    lilv_scale_points_free(points);

    LilvNodes* units = lilv_port_get_value(plugin_, port, unit);
    ASSERT_EQ(units != nullptr && lilv_nodes_size(units) == 1, p.Unit != th::Unit::None);
    if (units) {
      const LilvNode* u = lilv_nodes_get_first(units);
      ASSERT_TRUE(lilv_node_is_uri(u));
      EXPECT_EQ(std::string(lilv_node_as_uri(u)), StandardUnitUri(p.Unit));
    }
    lilv_nodes_free(units);
  }
  for (LilvNode* n : {integer, enumeration, toggled, unit}) lilv_node_free(n);
}

// What Ardour's window title and plugin manager show: the maker's name, and
// the licence and version a plugin manager lists.
TEST_F(Lv2Host, MetadataNamesTheMakerLicenceAndVersion) {
  LilvNode* author = lilv_plugin_get_author_name(plugin_);
  ASSERT_NE(author, nullptr);
  EXPECT_EQ(std::string(lilv_node_as_string(author)), "Throngwell developers");
  lilv_node_free(author);
  LilvNode* mail = lilv_plugin_get_author_email(plugin_);
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(std::string(lilv_node_as_uri(mail)).rfind("mailto:", 0), 0u);
  lilv_node_free(mail);

  const auto valueOf = [&](const char* predicate) {
    LilvNode* pred = lilv_new_uri(world_, predicate);
    LilvNodes* values = lilv_plugin_get_value(plugin_, pred);
    lilv_node_free(pred);
    std::string text = values && lilv_nodes_size(values) == 1 ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
    lilv_nodes_free(values);
    return text;
  };
  EXPECT_EQ(valueOf("http://usefulinc.com/ns/doap#license"), "http://spdx.org/licenses/MIT");
  EXPECT_EQ(valueOf(LV2_CORE__minorVersion), "2");
  EXPECT_EQ(valueOf(LV2_CORE__microVersion), "0");
}

TEST_F(Lv2Host, PresetsThroughTheWorkerMatchTheCli) {
  const fs::path dir = Scratch("lv2host_presets");
  const std::vector<float> voice = FirstChannel(ReadAudio(kVoice));
  for (const th::Preset& preset : th::FactoryPresets()) {
    SCOPED_TRACE(std::string(preset.Name));
    const Audio expected = CliRender(dir, std::string(preset.Name), 64);
    const double worst = InFreshProcess([&]() -> double {
      Worker worker(false);
      auto s = Open(&worker, 64);
      if (!s) return -1.0;
      if (!LoadPreset(*s, std::string(preset.Name))) return -2.0;
      const Audio got = Render(*s, voice, expected.Frames(), 64, &worker);
      if (worker.Scheduled() < 1) return -3.0;
      return WorstDifference(got, expected, expected.Frames());
    });
    EXPECT_GE(worst, 0.0);
    EXPECT_LE(worst, 1e-6);
  }
}

// A host without features that runs blocks longer than the wrapper's
// scratch buffer: the wrapper processes them in pieces, with the same result.
TEST_F(Lv2Host, LongBlocksWithoutFeatures) {
  const fs::path dir = Scratch("lv2host_long");
  const Audio expected = CliRender(dir, "Default", 512);
  const double worst = InFreshProcess([&]() -> double {
    auto s = Open(nullptr, 0);
    if (!s) return -1.0;
    const Audio got = Render(*s, FirstChannel(ReadAudio(kVoice)), expected.Frames(), 10000, nullptr);
    return WorstDifference(got, expected, expected.Frames());
  });
  EXPECT_GE(worst, 0.0);
  EXPECT_LE(worst, 1e-6);
}

// Finite in, finite out through the plugin's ports: samples at the float
// limit, either sign, with the defaults and with every section on.
TEST_F(Lv2Host, FiniteInputAtTheFloatLimitGivesFiniteOutput) {
  for (const bool sections : {false, true})
    for (const float level : {3e38f, -3e38f}) {
      SCOPED_TRACE(std::string(sections ? "every section" : "defaults") + (level > 0 ? ", +3e38" : ", -3e38"));
      Worker worker(false);
      auto s = Open(&worker, 512);
      ASSERT_NE(s, nullptr);
      if (sections) s->Controls[th::FindParameter("split")->Index] = 5;
      Render(*s, std::vector<float>(512, 0.0f), 512, 512, &worker);  // the split goes through the worker
      std::vector<float> in(4000, level);
      for (int i = 0; i < 22050; ++i) in.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / 44100)));
      const Audio out = Render(*s, in, static_cast<long>(in.size()), 512, &worker);
      EXPECT_EQ(std::count_if(out.Samples.begin(), out.Samples.end(), [](float v) { return !std::isfinite(v); }), 0);
    }
}

// A port moved while audio runs reaches the effect through the worker
// thread: once the worker has answered, the output is 20 dB down.
TEST_F(Lv2Host, PortChangeReachesTheEffectThroughTheWorkerThread) {
  const std::vector<float> voice = FirstChannel(ReadAudio(kVoice));
  const uint32_t block = 256;
  const long at = static_cast<long>(voice.size() / block / 3) * block;

  Audio reference;
  {
    Worker worker(true);
    auto s = Open(&worker, block);
    ASSERT_NE(s, nullptr);
    reference = Render(*s, voice, static_cast<long>(voice.size()), block, &worker);
  }
  Worker worker(true);
  auto s = Open(&worker, block);
  ASSERT_NE(s, nullptr);
  Render(*s, std::vector<float>(voice.begin(), voice.begin() + at), at, block, &worker);
  ASSERT_TRUE(worker.WaitForAnswers(worker.Scheduled()));  // the first settings
  const int before = worker.Scheduled();

  // The run after the change hands the new gain to the worker; the host goes
  // on once the worker has answered.
  s->Controls[th::FindParameter("gain")->Index] = -20.0f;
  const std::vector<float> rest(voice.begin() + at, voice.end());
  const Audio first = Render(*s, std::vector<float>(rest.begin(), rest.begin() + block), block, block, &worker);
  EXPECT_EQ(worker.Scheduled(), before + 1);
  ASSERT_TRUE(worker.WaitForAnswers(worker.Scheduled()));
  const Audio after = Render(*s, std::vector<float>(rest.begin() + block, rest.end()),
                             static_cast<long>(rest.size()) - block, block, &worker);

  double sum = 0.0, sumRef = 0.0;
  for (long i = 0; i < after.Frames(); ++i) {
    sum += static_cast<double>(after.At(i, 0)) * after.At(i, 0);
    sumRef += static_cast<double>(reference.At(at + block + i, 0)) * reference.At(at + block + i, 0);
  }
  ASSERT_GT(sumRef, 0.0);
  EXPECT_NEAR(10.0 * std::log10(sum / sumRef), -20.0, 3.0);
}

// run() hands every port change on and touches no heap, in any of the
// configurations the changes lead through: with the host's worker taking the
// changes, and without one (the wrapper's own setter thread takes them).
TEST_F(Lv2Host, RunAllocatesNothingWithOrWithoutAWorker) {
  const std::vector<float> voice = FirstChannel(ReadAudio(kVoice));
  for (const bool withWorker : {true, false}) {
    SCOPED_TRACE(withWorker ? "with a worker" : "without a worker");
    const double allocations = InFreshProcess([&]() -> double {
      Worker worker(true);
      auto s = Open(withWorker ? &worker : nullptr, 256);
      if (!s) return -1.0;
      const th::Instance* self = s->Plugin->Self();
      // Every change has been set on the effect.
      auto taken = [&] {
        if (withWorker) return worker.WaitForAnswers(worker.Scheduled());
        return testx::Eventually([&] { return self->AppliedSerial.load() == self->HandOffSerial.load(); });
      };
      const std::pair<const char*, float> changes[] = {
          {"clones", 32},          {"split", 5},    {"timing", 271}, {"unison_formants", 1.2f}, {"section", 3},
          {"vibrato_random", 1},   {"gain", -6},    {"split", 1},    {"dry_delay", 250},        {"split", 2},
          {"dynamics_random", 0},  {"clones", 1},   {"vibrato_rate", 0.2f},
      };
      {
        // The counter is live on a counting thread: an allocation and a free.
        const long probe = tw::test::HeapCounter::Operations();
        const tw::test::HeapCountingScope on;
        delete new volatile int(1);
        if (tw::test::HeapCounter::Operations() - probe != 2) return -3.0;
      }
      gCountRuns = true;
      const long before = tw::test::HeapCounter::Operations();
      const long step = static_cast<long>(voice.size()) / static_cast<long>(std::size(changes) + 1);
      for (size_t k = 0; k <= std::size(changes); ++k) {
        const std::vector<float> part(voice.begin() + static_cast<long>(k) * step,
                                      voice.begin() + static_cast<long>(k + 1) * step);
        Render(*s, part, step, 256, withWorker ? &worker : nullptr);
        if (k < std::size(changes)) s->Controls[th::FindParameter(changes[k].first)->Index] = changes[k].second;
        Render(*s, std::vector<float>(256, 0.1f), 256, 256, withWorker ? &worker : nullptr);  // hands the change on
        if (!taken()) return -2.0;
      }
      gCountRuns = false;
      return static_cast<double>(tw::test::HeapCounter::Operations() - before);
    });
    EXPECT_EQ(allocations, 0.0);
  }
}

}  // namespace
