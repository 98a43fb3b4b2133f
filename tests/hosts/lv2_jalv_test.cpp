// The bundle in a real LV2 host with its UI: jalv.gtk3 (which offers
// instance-access) on a JACK server with the dummy backend, under a private
// Xvfb. The editor appears embedded in jalv's window and equals the
// headless picture; a drag on the Mix knob with the real pointer changes the
// Mix control port, which jalv's own "Save Preset" writes out; a preset
// chosen in jalv's menu shows on the editor; and each time the editor shows
// what the headless editor shows for the saved values.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include "common/xvfb.h"
#include "editor_reference.h"
#include "lv2_ids.h"
#include "parameters.h"

#include "common/x11_probe.h"

namespace {

using namespace hosttest;
namespace th = throngwell::host;
using testx::Eventually;
using testx::Pixels;

constexpr tw::TPoint kMixCentre{516 + 52, 295 + 52};  // on the editor

// A child process with some environment changes, ended at destruction.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
        const fs::path& log) {
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() { Stop(); }
  // Asks the process to end, and makes it end if it has not after a few
  // seconds (jalv does not quit while a dialog of its own is open).
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    if (!Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::string WindowName(Display* d, Window w) {
  char* name = nullptr;
  std::string s;
  if (XFetchName(d, w, &name) && name) s = name;
  if (name) XFree(name);
  return s;
}

// The first window below `from` (depth first) for which `match` holds.
Window FindWindow(Display* d, Window from, const std::function<bool(Window)>& match) {
  for (Window w : testx::Children(d, from)) {
    if (match(w)) return w;
    if (Window inner = FindWindow(d, w, match)) return inner;
  }
  return 0;
}

bool Viewable(Display* d, Window w, int32_t width = -1, int32_t height = -1) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  return (width < 0 || a.width == width) && (height < 0 || a.height == height);
}

// The value of one port in a saved preset's Turtle text.
bool PresetValue(const fs::path& file, const std::string& symbol, float& value) {
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex entry("lv2:symbol \"" + symbol + "\" ;\\s*pset:value ([-+0-9.eE]+)");
  std::smatch m;
  if (!std::regex_search(text, m, entry)) return false;
  value = std::stof(m[1].str());
  return true;
}

// Every port of a saved preset, as stored values.
bool SavedPorts(const fs::path& file, th::StoredValues& out) {
  if (file.empty()) return false;
  for (const th::Parameter& p : th::Parameters()) {
    float v = 0.0f;
    if (!PresetValue(file, std::string(p.Symbol), v)) {
      ADD_FAILURE() << "no " << p.Symbol << " in " << file;
      return false;
    }
    out[static_cast<size_t>(p.Index)] = p.ToStored(v);
  }
  return true;
}

class Jalv : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = Scratch("jalv");
    home_ = dir_ / "home";
    fs::create_directories(home_);
    server_ = "throngwell-test-" + std::to_string(getpid());
    const std::vector<std::pair<std::string, std::string>> env{
        {"JACK_DEFAULT_SERVER", server_}, {"JACK_NO_AUDIO_RESERVATION", "1"}, {"JACK_NO_START_SERVER", "1"},
        {"HOME", home_.string()},          {"GSETTINGS_BACKEND", "memory"},   {"NO_AT_BRIDGE", "1"}};
    jack_ = std::make_unique<Child>(
        std::vector<std::string>{"jackd", "--no-realtime", "-n", server_, "-d", "dummy", "-r", "44100", "-p", "256"},
        env, dir_ / "jackd.log");
    ASSERT_EQ(RunProgram({"jack_wait", "-s", server_, "-w", "-t", "20"}, dir_).ExitCode, 0)
        << "the JACK server did not start";
    jalv_ = std::make_unique<Child>(std::vector<std::string>{"jalv.gtk3", "--jack-name", server_ + "-jalv", th::kPluginUri},
                                    env, dir_ / "jalv.log");
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // jalv's menus and dialogs come and go while the test looks at them: a
    // request about a window that has just gone fails, and that only means
    // it is not there (Xlib's default handler would end the test program).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window root = DefaultRootWindow(display_);
    ASSERT_TRUE(Eventually(
        [&] {
          top_ = FindWindow(display_, root, [&](Window w) { return WindowName(display_, w) == "Throngwell"; });
          if (!top_ || !Viewable(display_, top_)) return false;
          // The editor: the innermost window of the editor's size.
          editor_ = FindWindow(display_, top_, [&](Window w) {
            return Viewable(display_, w, 828, 423) && testx::Children(display_, w).empty();
          });
          return editor_ != 0;
        },
        60))
        << "no editor in jalv's window; see " << (dir_ / "jalv.log");
  }
  void TearDown() override {
    jalv_.reset();
    jack_.reset();
    if (display_) XCloseDisplay(display_);
  }

  bool ShowsHeadlessPicture(const th::StoredValues& stored, const std::string& name) {
    return hosttest::ShowsHeadlessPicture(stored.data(), dir_, name, [&] { return testx::Grab(display_, editor_); });
  }

  // A click as a person makes it: GTK wants to see the pointer arrive and
  // the press before the release.
  void Click(Window w, int32_t x, int32_t y) {
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    testx::FakeMove(display_, testx::OnRoot(display_, w, x, y));
    pause();
    testx::FakeButton(display_, 1, true);
    pause();
    testx::FakeButton(display_, 1, false);
  }

  // The viewable windows on the root.
  std::set<Window> TopLevels() {
    std::set<Window> out;
    for (Window w : testx::Children(display_, DefaultRootWindow(display_)))
      if (Viewable(display_, w)) out.insert(w);
    return out;
  }

  // Clicks the item at (x, y) of jalv's window in its Presets menu until
  // `done` holds. A menu shows before GTK is ready for it: a click too early
  // is lost, and nothing outside tells when it is ready, so the item is
  // clicked once the menu has drawn itself, and again (opening the menu
  // again where it closed) if nothing came of it.
  bool ChooseFromPresetsMenu(int32_t x, int32_t y, const std::function<bool()>& done) {
    const std::set<Window> closed = TopLevels();
    for (int attempt = 0; attempt < 4; ++attempt) {
      Window menu = 0;
      const auto open = [&] {
        for (Window w : TopLevels())
          if (!closed.count(w)) menu = w;
        return menu != 0;
      };
      if (!open()) {
        Click(top_, 70, 12);
        if (!Eventually(open)) continue;
      }
      // Drawn: more than its background colour.
      Eventually([&] {
        const Pixels p = testx::Grab(display_, menu);
        return !p.Px.empty() && std::any_of(p.Px.begin(), p.Px.end(), [&](tw::TColor c) { return c != p.Px[0]; });
      });
      Click(top_, x, y);
      if (Eventually(done, 10)) return true;
    }
    return false;
  }

  // jalv's Presets > Save Preset..., under `name`; returns the file written.
  fs::path SavePreset(const std::string& name) {
    Window dialog = 0;
    const auto shown = [&] {
      dialog = FindWindow(display_, DefaultRootWindow(display_),
                          [&](Window w) { return Viewable(display_, w) && WindowName(display_, w) == "Save Preset"; });
      return dialog != 0;
    };
    if (!ChooseFromPresetsMenu(110, 37, shown)) return Failed("no dialog");  // the menu's first item
    // The Save button, bottom right, is greyed out until a name is typed.
    // Keys that come before the dialog's name field takes the keyboard are
    // lost, and nothing outside the dialog tells when it has: type (over
    // whatever went in before) until the button lights up.
    XWindowAttributes a;
    XGetWindowAttributes(display_, dialog, &a);
    const tw::TPoint save{a.width - 50, a.height - 24};
    const auto button = [&] { return testx::Grab(display_, dialog, save.X - 30, save.Y - 8, 60, 16); };
    const Pixels greyed = button();
    bool named = false;
    for (int attempt = 0; attempt < 5 && !named; ++attempt) {
      if (RunProgram({"xdotool", "key", "ctrl+a"}, dir_).ExitCode != 0 ||
          RunProgram({"xdotool", "type", "--delay", "20", name}, dir_).ExitCode != 0)
        return Failed("xdotool failed");
      named = Eventually([&] { return Differences(button(), greyed) > 0; }, 5);
    }
    if (!named) return Failed("the name never reached the dialog");
    // Written whole once every port can be read from it. A click on the
    // button just lit may be lost as the menu's was: clicked again while the
    // dialog stays.
    fs::path saved;
    const auto written = [&] {
      for (const auto& e : fs::recursive_directory_iterator(home_))
        if (e.path().filename() == name + ".ttl") saved = e.path();
      return !saved.empty() && HoldsEveryPort(saved);
    };
    for (int attempt = 0; attempt < 4 && !written(); ++attempt) {
      if (Viewable(display_, dialog)) Click(dialog, save.X, save.Y);
      Eventually(written, 10);
    }
    return saved.empty() || !written() ? Failed("nothing saved") : saved;
  }

  static bool HoldsEveryPort(const fs::path& file) {
    for (const th::Parameter& p : th::Parameters()) {
      float v = 0.0f;
      if (!PresetValue(file, std::string(p.Symbol), v)) return false;
    }
    return true;
  }

  // Keeps the screen of a failed step for a look.
  fs::path Failed(const std::string& step) {
    testx::Grab(display_, DefaultRootWindow(display_)).SaveToPNG((dir_ / "save-preset-failed.png").string());
    ADD_FAILURE() << "saving a preset in jalv: " << step << "; the screen is in " << (dir_ / "save-preset-failed.png");
    return {};
  }

  fs::path dir_, home_;
  std::string server_;
  std::unique_ptr<Child> jack_, jalv_;
  Display* display_ = nullptr;
  Window top_ = 0, editor_ = 0;
};

TEST_F(Jalv, TheEditorWorksInJalv) {
  EXPECT_TRUE(ShowsHeadlessPicture(th::DefaultValues(), "defaults"));
  testx::Grab(display_, top_).SaveToPNG((dir_ / "editor-in-jalv.png").string());

  // The host sets every port from its Presets menu: the first preset in it
  // (jalv's order is its own), which the saved ports name.
  const std::set<Window> before = TopLevels();
  const Pixels defaults = testx::Grab(display_, editor_);
  // jalv sets every port of the preset at once and then shows them in the
  // editor: once the editor has changed, the ports hold the preset.
  ASSERT_TRUE(ChooseFromPresetsMenu(96, 88, [&] { return Differences(testx::Grab(display_, editor_), defaults) > 0; }))
      << "the preset did not reach the editor";
  ASSERT_TRUE(Eventually([&] { return TopLevels().size() == before.size(); })) << "the menu stays open";
  th::StoredValues chosen{};
  ASSERT_TRUE(SavedPorts(SavePreset("chosen"), chosen));
  const th::Preset* preset = nullptr;
  for (const th::Preset& p : th::FactoryPresets())
    if (th::PresetValues(p) == chosen) preset = &p;
  ASSERT_NE(preset, nullptr) << "the ports hold no factory preset";
  EXPECT_TRUE(ShowsHeadlessPicture(chosen, "preset")) << preset->Name;

  // Twelve o'clock, then nine o'clock: the Mix knob turned down.
  const Pixels shown = testx::Grab(display_, editor_);
  const auto at = [&](int32_t x, int32_t y) { return testx::OnRoot(display_, editor_, x, y); };
  testx::FakeMove(display_, at(kMixCentre.X, kMixCentre.Y - 30));
  testx::FakeButton(display_, 1, true);
  testx::FakeMove(display_, at(kMixCentre.X - 20, kMixCentre.Y - 20));
  testx::FakeMove(display_, at(kMixCentre.X - 40, kMixCentre.Y));
  testx::FakeButton(display_, 1, false);
  testx::FakeMove(display_, at(12, 12));  // off the knobs: the read-out shows the split again

  // Once the editor has changed, the ports are read back: Mix went down,
  // everything else kept the preset's value. The read-out shows the Mix
  // value from the moment the pointer is over the knob; once the row names
  // the split again the release has been handled.
  const auto sameRow = [&](const Pixels& a, const Pixels& b) {
    for (int32_t y = 145; y < 163; ++y)
      for (int32_t x = 35; x < 237; ++x)
        if (a.At(x, y) != b.At(x, y)) return false;
    return true;
  };
  ASSERT_TRUE(Eventually([&] {
    const Pixels now = testx::Grab(display_, editor_);
    return Differences(now, shown) > 0 && sameRow(now, shown);
  }));
  th::StoredValues after{};
  ASSERT_TRUE(SavedPorts(SavePreset("readback"), after));
  const th::Parameter& mix = *th::FindParameter("mix");
  const double percent = mix.ToUser(after[static_cast<size_t>(mix.Index)]);
  EXPECT_GT(percent, 1.0);
  EXPECT_LT(percent, 50.0);
  for (const th::Parameter& p : th::Parameters()) {
    if (p.Index == mix.Index) continue;
    EXPECT_EQ(after[static_cast<size_t>(p.Index)], chosen[static_cast<size_t>(p.Index)]) << p.Symbol;
  }
  EXPECT_TRUE(ShowsHeadlessPicture(after, "after-drag"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Large enough for jalv's file dialog.
  ::testing::AddGlobalTestEnvironment(new testx::XvfbEnvironment({}, "1600x1200x24"));
  return RUN_ALL_TESTS();
}
