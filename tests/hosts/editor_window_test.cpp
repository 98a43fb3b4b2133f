// The editor in a real X11 window, as a host gets it from the library's
// exports: a host window of the test's own under a private Xvfb, the editor
// created in it, real pointer input through XTest, and the window's pixels
// compared with the editor's headless picture of the same values.

#include <gtest/gtest.h>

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

std::array<float, 21> Values(DDXHandle effect) {
  std::array<float, 21> v{};
  for (int32_t i = 0; i < 21; ++i) v[static_cast<size_t>(i)] = DelphiGetParameter(effect, i);
  return v;
}

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    host_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 30, 20, 900, 480, 0, 0, 0xFFFFFF);
    XMapWindow(display_, host_);
    XSync(display_, False);
    baseThreads_ = testx::Threads();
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
  // values; the last screen is saved as NAME.png.
  bool ShowsHeadlessPicture(const std::string& name) {
    const auto values = Values(effect_);
    tw::TBitmap reference;
    if (!editorReference(values.data(), dir_, name + "-headless", reference)) return false;
    const Pixels expected(reference);
    Pixels screen;
    const bool same = Eventually([&] {
      screen = testx::Grab(display_, Editor());
      return Differences(screen, expected) == 0;
    });
    screen.SaveToPNG((dir_ / (name + ".png")).string());
    if (!same) ADD_FAILURE() << Differences(screen, expected) << " pixels differ from the headless picture";
    return same;
  }

  tw::TPoint OnScreen(tw::TPoint p) { return testx::OnRoot(display_, Editor(), p.x, p.y); }

  Display* display_ = nullptr;
  Window host_ = 0;
  int baseThreads_ = 0, baseFiles_ = 0;
  DDXHandle effect_ = nullptr;
  void* window_ = nullptr;
  fs::path dir_ = scratch("editor_window_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

// Dragging the Mix knob clockwise with the real pointer (ending far outside
// the window, where the server's grab keeps the drag going) raises the
// effect's Mix, and the window shows what the headless editor shows for the
// new values.
TEST_F(EditorWindow, DragOnTheMixKnobChangesTheParameter) {
  EXPECT_TRUE(ShowsHeadlessPicture("defaults"));
  const float before = DelphiGetParameter(effect_, kMix);
  testx::FakeMove(display_, OnScreen({kMixCentre.x, kMixCentre.y - 30}));  // twelve o'clock: half way
  testx::FakeButton(display_, 1, true);
  testx::FakeMove(display_, OnScreen({kMixCentre.x + 20, kMixCentre.y - 20}));
  testx::FakeMove(display_, OnScreen({kMixCentre.x + 400, kMixCentre.y - 10}));  // outside, nearly three o'clock
  testx::FakeButton(display_, 1, false);
  ASSERT_TRUE(Eventually([&] { return DelphiGetParameter(effect_, kMix) != before; }));
  // The knob reports to the effect at the release; wait for the final value.
  float after = 0.0f;
  EXPECT_TRUE(Eventually([&] {
    after = DelphiGetParameter(effect_, kMix);
    return after > 0.75f;
  })) << after;
  EXPECT_TRUE(ShowsHeadlessPicture("after-drag"));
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
  EXPECT_EQ(testx::Threads(), baseThreads_);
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
