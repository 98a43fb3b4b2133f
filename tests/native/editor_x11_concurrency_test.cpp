// The real editor in real X11 windows while a host thread sets parameters
// as fast as it can: the windows' own threads paint the form and take real
// pointer drags (so the form writes back into the effect from there), and
// the editors are made, connected, disconnected and destroyed on this
// thread as the exports do it. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "common/xvfb.h"
#include "editor/editor_link.h"
#include "effect/throngwell.h"
#include "platform/numeric.h"

#include "common/x11_probe.h"

namespace tw {
namespace {

constexpr TPoint kMixCentre{516 + 52, 295 + 52};

TEST(EditorX11Threads, AParameterStormWhileEditorWindowsComeAndGoAndTheMouseDrags) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window host = testx::HostWindow(d, 0, 0, 900, 480, 0xFFFFFF);

  tThrongwell effect;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> storms{0};
  std::thread storm([&] {
    uint32_t k = 0;
    while (!stop.load()) {
      const int32_t index = static_cast<int32_t>(k % kThrongwellParamCount);
      if (index != kMix) effect.SetParameter(index, static_cast<float>((k * 37u) % 101u) / 100.0f);
      storms.store(++k);
    }
  });
  // This thread and the storm (and whatever a sanitizer runs by now).
  const int baseThreads = testx::BaselineThreads();
  float lastMix = effect.GetParameter(kMix);
  for (int round = 0; round < 6; ++round) {
    auto editor = std::make_unique<tThrongwellEditorLink>();
    editor->SetParentWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(host)));
    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(editor->WindowHandle()));
    ASSERT_NE(window, 0u);
    editor->SetTopLeft(0, 0);
    editor->SetVisible(true);
    effect.ConnectEditor(editor.get());
    ASSERT_TRUE(testx::Eventually([&] { return testx::MapState(d, window) == IsViewable; }));
    // A drag on Mix, ending alternately left and right of twelve o'clock.
    const int32_t side = round % 2 == 0 ? -40 : 40;
    testx::FakeMove(d, testx::OnRoot(d, window, kMixCentre.X, kMixCentre.Y - 30));
    testx::FakeButton(d, 1, true);
    testx::FakeMove(d, testx::OnRoot(d, window, kMixCentre.X + side / 2, kMixCentre.Y - 20));
    testx::FakeMove(d, testx::OnRoot(d, window, kMixCentre.X + side, kMixCentre.Y));
    testx::FakeButton(d, 1, false);
    // The release reaches the effect from the window's thread.
    EXPECT_TRUE(testx::Eventually([&] { return effect.GetParameter(kMix) != lastMix; })) << "round " << round;
    lastMix = effect.GetParameter(kMix);
    EXPECT_EQ(lastMix < 0.5f, side < 0);
    effect.FocusEditor();
    effect.ConnectEditor(nullptr);  // DelphiDestroyEditor: disconnect first
    editor->SetEnabled(false);
    editor->SetVisible(false);
    editor.reset();
    XSync(d, False);
    EXPECT_TRUE(testx::Children(d, host).empty());
    EXPECT_TRUE(testx::ThreadsBackTo(baseThreads));
  }
  stop.store(true);
  storm.join();
  EXPECT_GT(storms.load(), 0u);

  // Once the storm is over, an editor window shows exactly what the effect
  // holds; with its window gone the form is this thread's again.
  tThrongwellEditorLink editor;
  editor.SetParentWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(host)));
  editor.SetVisible(true);
  effect.ConnectEditor(&editor);
  effect.ConnectEditor(nullptr);
  editor.SetParentWindow(nullptr);
  editor.RunPendingJobs();
  const tThrongwellEditForm::TControlValues& v = editor.Form().ControlValues();
  EXPECT_EQ(v.Knob[kMix], effect.GetParameter(kMix));
  EXPECT_EQ(v.Knob[kGain], effect.GetParameter(kGain));
  EXPECT_EQ(v.Split, effect.GetSplitMode());
  EXPECT_EQ(v.Section, effect.GetSection());

  XDestroyWindow(d, host);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace tw

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new testx::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
