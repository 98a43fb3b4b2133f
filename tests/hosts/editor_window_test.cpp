// The editor in a real X11 window, as a host gets it from the library's
// exports: a host window of the test's own under a private Xvfb, the editor
// created in it, real pointer input through XTest, and the window's pixels
// compared with the editor's headless picture of the same values.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>

#include "common/xvfb.h"
#include "editor_reference.h"
#include "throngwell/ddx.h"

#include "common/x11_probe.h"

namespace {

using namespace hosttest;
using testx::Eventually;
using testx::Pixels;

constexpr int32_t kMix = 13;
// The Mix knob's centre on the form.
constexpr tw::TPoint kMixCentre{516 + 52, 295 + 52};

// Every parameter the hosts know (the headless picture is drawn from all of
// them).
throngwell::host::StoredValues Values(DDXHandle effect) {
  throngwell::host::StoredValues v{};
  for (int32_t i = 0; i < throngwell::host::kParameterCount; ++i)
    v[static_cast<size_t>(i)] = DelphiGetParameter(effect, i);
  return v;
}

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    host_ = testx::HostWindow(display_, 30, 20, 900, 480, 0xFFFFFF);
    baseThreads_ = testx::BaselineThreads();
    baseFiles_ = testx::OpenFiles();
    effect_ = DelphiCreateEffect();
    ASSERT_NE(effect_, nullptr);
    int32_t w = 0, h = 0;
    DelphiGetEditorSize(&w, &h);
    EXPECT_EQ(w, 828);
    EXPECT_EQ(h, 423);
    void* object = nullptr;
    DelphiCreateEditor(effect_, reinterpret_cast<void*>(static_cast<uintptr_t>(host_)), &window_, &object);
    ASSERT_NE(window_, nullptr);
    ASSERT_NE(object, nullptr);
    DelphiConnectEditor(effect_, object);
    ASSERT_TRUE(Eventually([&] { return testx::MapState(display_, Editor()) == IsViewable; }));
  }
  void TearDown() override {
    if (effect_) {
      DelphiDestroyEditor(effect_);
      DelphiFreeEffect(effect_);
    }
    XDestroyWindow(display_, host_);
    XCloseDisplay(display_);
  }

  Window Editor() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(window_)); }

  // Whether the window comes to show the headless picture of the effect's
  // values.
  bool ShowsHeadlessPicture(const std::string& name) {
    return hosttest::ShowsHeadlessPicture(Values(effect_).data(), dir_, name,
                                          [&] { return testx::Grab(display_, Editor()); });
  }

  tw::TPoint OnScreen(tw::TPoint p) { return testx::OnRoot(display_, Editor(), p.X, p.Y); }

  Display* display_ = nullptr;
  Window host_ = 0;
  int baseThreads_ = 0, baseFiles_ = 0;
  DDXHandle effect_ = nullptr;
  void* window_ = nullptr;
  fs::path dir_ =
      Scratch("editor_window_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

// Drags the Mix knob with the real pointer from twelve o'clock to `end`
// (form coordinates), by way of a point far outside the window, where the
// server's grab keeps the drag going.
void DragMix(Display* d, Window editor, tw::TPoint end) {
  const auto at = [&](int32_t x, int32_t y) { return testx::OnRoot(d, editor, x, y); };
  testx::FakeMove(d, at(kMixCentre.X, kMixCentre.Y - 30));
  testx::FakeButton(d, 1, true);
  testx::FakeMove(d, at(kMixCentre.X + 3, kMixCentre.Y - 600));
  testx::FakeMove(d, at(end.X, end.Y));
  testx::FakeButton(d, 1, false);
  // Off the knobs, so that the read-out shows the split again.
  testx::FakeMove(d, at(12, 12));
}

// Dragging the Mix knob to nine o'clock lowers the effect's Mix below half,
// dragging it on to three o'clock raises it above; each time the window
// shows what the headless editor shows for the effect's values.
TEST_F(EditorWindow, DragOnTheMixKnobChangesTheParameter) {
  // What the comparisons leave out stays a small part of the editor.
  const std::vector<bool>& glints = GlintMask(828, 423);
  const auto masked = std::count(glints.begin(), glints.end(), true);
  EXPECT_GT(masked, 0);
  EXPECT_LT(masked, 828 * 423 / 50);
  EXPECT_TRUE(ShowsHeadlessPicture("defaults"));
  const float before = DelphiGetParameter(effect_, kMix);
  DragMix(display_, Editor(), {kMixCentre.X - 40, kMixCentre.Y});
  // The knob reports to the effect when the button is released.
  float left = before;
  EXPECT_TRUE(Eventually([&] { return (left = DelphiGetParameter(effect_, kMix)) != before; }));
  EXPECT_LT(left, 0.5f);
  EXPECT_GT(left, 0.0f);
  EXPECT_TRUE(ShowsHeadlessPicture("nine-o-clock"));

  DragMix(display_, Editor(), {kMixCentre.X + 40, kMixCentre.Y});
  float right = left;
  EXPECT_TRUE(Eventually([&] { return (right = DelphiGetParameter(effect_, kMix)) != left; }));
  EXPECT_GT(right, 0.5f);
  EXPECT_LT(right, 1.0f);
  EXPECT_NEAR(left + right, 1.0f, 0.02f);  // the dial is symmetric about twelve o'clock
  EXPECT_TRUE(ShowsHeadlessPicture("three-o-clock"));
}

// A host sets parameters from a thread of its own: the window follows.
TEST_F(EditorWindow, HostChangesFromAnotherThreadReachTheWindow) {
  const Pixels first = testx::Grab(display_, Editor());
  std::thread host([&] {
    DelphiSetParameter(effect_, 0, 1.0f);     // 32 clones
    DelphiSetParameter(effect_, kMix, 0.1f);  // mostly dry
    DelphiSetParameter(effect_, 5, 0.8f);     // another split
  });
  host.join();
  EXPECT_TRUE(ShowsHeadlessPicture("host-changes"));
  EXPECT_GT(Differences(testx::Grab(display_, Editor()), first), 0);
}

// Destroying the editor leaves no window, thread or connection behind.
TEST_F(EditorWindow, DestroyLeavesNothingBehind) {
  EXPECT_EQ(testx::Children(display_, host_).size(), 1u);
  EXPECT_GT(testx::Threads(), baseThreads_);
  DelphiDestroyEditor(effect_);
  XSync(display_, False);
  EXPECT_TRUE(testx::Children(display_, host_).empty());
  EXPECT_TRUE(testx::ThreadsBackTo(baseThreads_));
  EXPECT_EQ(testx::OpenFiles(), baseFiles_);
  DelphiFreeEffect(effect_);
  effect_ = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new testx::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
