// Host calls from other threads against an editor that lives on its own
// (GUI) thread: a parameter storm while editors are created, connected,
// focused and destroyed; user changes while a host pushes; and queued pushes
// that must not write stale values back into the effect. Meant to run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "common/throngwell_inspector.h"
#include "editor/editor_link.h"
#include "effect/throngwell.h"
#include "platform/numeric.h"

namespace tw {
namespace {

// What a connected form shows against what the effect stores.
void ExpectFormShowsEffect(tThrongwellEditForm& form, tThrongwell& e) {
  const tThrongwellEditForm::TControlValues& v = form.ControlValues();
  for (int32_t i = 0; i < kThrongwellParamCount; ++i) {
    if (i == kVibratoRandom || i == kSplit || i == kSection || i == kDynamicsRandom || i == kClones) continue;
    EXPECT_EQ(v.Knob[i], e.GetParameter(i)) << "parameter " << i;
  }
  EXPECT_EQ(RoundClamped(31.0 * v.Knob[kClones], 0, 31) + 1, e.GetCloneCount());
  EXPECT_EQ(v.VibratoRandom, e.GetVibratoRandom());
  EXPECT_EQ(v.DynamicsRandom, e.GetDynamicsRandom());
  EXPECT_EQ(v.Split, e.GetSplitMode());
  EXPECT_EQ(v.Section, e.GetSection());
}

// Runs body on a thread of its own and waits for it.
template <typename F>
void OnAnotherThread(F body) {
  std::thread t(body);
  t.join();
}

// Mouse clicks on a knob's form point (press and release there).
void Click(tThrongwellEditForm& form, int32_t x, int32_t y) {
  form.HandleMouseDown(TMouseButton::mbLeft, 0, x, y);
  form.HandleMouseUp(TMouseButton::mbLeft, 0, x, y);
}
constexpr int32_t kMixX = 516 + 52, kMixY = 295 + 52;

TEST(EditorThreads, AParameterStormWhileEditorsComeAndGo) {
  tThrongwell effect;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> storms{0};
  std::thread host([&] {
    uint32_t k = 0;
    while (!stop.load()) {
      const int32_t index = static_cast<int32_t>(k % kThrongwellParamCount);
      effect.SetParameter(index, static_cast<float>((k * 37u) % 101u) / 100.0f);
      ++k;
      storms.store(k);
    }
  });
  // This thread is the editors' GUI thread: each editor is made, connected,
  // drained, focused and destroyed here as the exports do it.
  for (int round = 0; round < 12; ++round) {
    auto editor = std::make_unique<tThrongwellEditorLink>();
    effect.ConnectEditor(editor.get());
    for (int drain = 0; drain < 5; ++drain) {
      editor->RunPendingJobs();
      effect.FocusEditor();
      std::this_thread::yield();
    }
    editor->RunPendingJobs();
    effect.ConnectEditor(nullptr);  // DelphiDestroyEditor: disconnect first
    editor->SetEnabled(false);
    editor->SetVisible(false);
    editor.reset();
  }
  stop.store(true);
  host.join();
  EXPECT_GT(storms.load(), 0u);

  // Once the storm is over, a new editor shows exactly what the effect holds.
  tThrongwellEditorLink editor;
  effect.ConnectEditor(&editor);
  editor.RunPendingJobs();
  ExpectFormShowsEffect(editor.Form(), effect);
  effect.ConnectEditor(nullptr);
}

TEST(EditorThreads, AConnectionFromAnotherThreadIsShownWhenTheGuiThreadDrains) {
  tThrongwell effect;
  effect.SetParameter(kGain, 0.75f);
  effect.SetParameter(kSplit, 1.0f);
  tThrongwellEditorLink editor;
  OnAnotherThread([&] { effect.ConnectEditor(&editor); });
  EXPECT_TRUE(editor.HasPendingJobs());
  EXPECT_NE(editor.Form().ControlValues().Knob[kGain], 0.75f) << "the form was touched off its thread";
  editor.RunPendingJobs();
  EXPECT_FALSE(editor.HasPendingJobs());
  ExpectFormShowsEffect(editor.Form(), effect);
  EXPECT_EQ(editor.Form().Effect, &effect);
  OnAnotherThread([&] { effect.ConnectEditor(nullptr); });
}

TEST(EditorThreads, ApplyingQueuedPushesWritesNothingBack) {
  tThrongwell effect;
  tThrongwellEditorLink editor;
  effect.ConnectEditor(&editor);
  OnAnotherThread([&] {
    effect.SetParameter(kGain, 0.9f);
    effect.SetParameter(kMix, 0.4f);
    effect.SetParameter(kSplit, 0.8f);
    effect.SetParameter(kGain, 0.7f);  // coalesces with the first
  });
  const uint64_t configures = Inspect(effect).ConfigureCount();
  effect.SetParamsDirty(0);
  editor.RunPendingJobs();
  EXPECT_EQ(Inspect(effect).ConfigureCount(), configures) << "the drain made the effect read the editor";
  EXPECT_EQ(effect.GetParamsDirty(), 0);
  EXPECT_EQ(effect.GetParameter(kGain), 0.7f);
  EXPECT_EQ(effect.GetParameter(kMix), 0.4f);
  EXPECT_EQ(effect.GetSplitMode(), 4);
  ExpectFormShowsEffect(editor.Form(), effect);
  effect.ConnectEditor(nullptr);
}

// A user change while a host push of another parameter waits in the queue:
// the user's value is taken, and the host's value is not overwritten with
// the form's older one.
TEST(EditorThreads, AUserChangeKeepsTheHostsQueuedValues) {
  tThrongwell effect;
  tThrongwellEditorLink editor;
  effect.ConnectEditor(&editor);
  editor.Form().PaintRect(editor.Form().ClientRect());
  OnAnotherThread([&] {
    effect.SetParameter(kGain, 0.9f);
    effect.SetParameter(kSection, 0.5f);
    effect.SetParameter(kDynamicsRandom, 0.0f);
  });
  ASSERT_TRUE(editor.HasPendingJobs());
  Click(editor.Form(), kMixX - 40, kMixY);  // Mix to about 0.21
  const float mix = editor.Form().Knob("rkMix")->Value();
  EXPECT_NEAR(mix, 0.2083f, 1e-3f);
  EXPECT_EQ(effect.GetParameter(kMix), mix);
  EXPECT_EQ(effect.GetParameter(kGain), 0.9f);
  EXPECT_EQ(effect.GetSection(), 2);
  EXPECT_FALSE(effect.GetDynamicsRandom());
  editor.RunPendingJobs();
  ExpectFormShowsEffect(editor.Form(), effect);
  effect.ConnectEditor(nullptr);
}

// Two user changes, each with a newer host push of another parameter
// waiting: the second must not take the first's read of the queue for a
// user change of that parameter.
TEST(EditorThreads, EveryUserChangeKeepsTheNewestQueuedValue) {
  tThrongwell effect;
  tThrongwellEditorLink editor;
  effect.ConnectEditor(&editor);
  editor.Form().PaintRect(editor.Form().ClientRect());
  OnAnotherThread([&] { effect.SetParameter(kGain, 0.25f); });
  Click(editor.Form(), kMixX - 40, kMixY);
  EXPECT_EQ(effect.GetParameter(kGain), 0.25f);
  OnAnotherThread([&] { effect.SetParameter(kGain, 0.3125f); });
  Click(editor.Form(), kMixX, kMixY - 40);
  EXPECT_EQ(effect.GetParameter(kGain), 0.3125f);
  EXPECT_FLOAT_EQ(effect.GetParameter(kMix), 0.5f);
  editor.RunPendingJobs();
  ExpectFormShowsEffect(editor.Form(), effect);
  effect.ConnectEditor(nullptr);
}

// The user's change of a parameter whose older host push still waits: the
// user came later, so the user's value stays, in the effect and on the form.
TEST(EditorThreads, AUserChangeOverridesAnOlderQueuedPushOfTheSameParameter) {
  tThrongwell effect;
  tThrongwellEditorLink editor;
  effect.ConnectEditor(&editor);
  editor.Form().PaintRect(editor.Form().ClientRect());
  OnAnotherThread([&] { effect.SetParameter(kMix, 0.9f); });
  Click(editor.Form(), kMixX - 40, kMixY);
  const float mix = editor.Form().Knob("rkMix")->Value();
  EXPECT_EQ(effect.GetParameter(kMix), mix);
  editor.RunPendingJobs();
  EXPECT_EQ(effect.GetParameter(kMix), mix);
  EXPECT_EQ(editor.Form().Knob("rkMix")->Value(), mix);
  ExpectFormShowsEffect(editor.Form(), effect);
  // A host push after the user's change wins, as any later change does.
  OnAnotherThread([&] { effect.SetParameter(kMix, 0.6f); });
  editor.RunPendingJobs();
  EXPECT_EQ(editor.Form().Knob("rkMix")->Value(), 0.6f);
  EXPECT_EQ(effect.GetParameter(kMix), 0.6f);
  effect.ConnectEditor(nullptr);
}

// The user keeps turning Mix while a host automates Gain on another thread:
// no user change is dropped, and the host's gain is never undone.
TEST(EditorThreads, UserChangesWhileAHostPushesAreNotDropped) {
  tThrongwell effect;
  tThrongwellEditorLink editor;
  effect.ConnectEditor(&editor);
  editor.Form().PaintRect(editor.Form().ClientRect());
  std::atomic<bool> stop{false};
  std::atomic<int> pushes{0};
  constexpr float kLastGain = 0.3125f;
  std::thread host([&] {
    for (int k = 0; !stop.load() || k < 200; ++k) {
      effect.SetParameter(kGain, (k % 2) ? 0.25f : 0.75f);
      pushes.store(k + 1);
    }
    effect.SetParameter(kGain, kLastGain);
  });
  const int32_t points[][2] = {{kMixX - 40, kMixY}, {kMixX, kMixY - 40}, {kMixX + 40, kMixY}};
  for (int k = 0; k < 60; ++k) {
    const auto& p = points[k % 3];
    Click(editor.Form(), p[0], p[1]);
    EXPECT_EQ(effect.GetParameter(kMix), editor.Form().Knob("rkMix")->Value()) << "click " << k;
    if (k % 4 == 0) editor.RunPendingJobs();
  }
  stop.store(true);
  host.join();
  EXPECT_GT(pushes.load(), 0);
  // One more user change with the host's last push still queued.
  Click(editor.Form(), kMixX - 40, kMixY);
  EXPECT_EQ(effect.GetParameter(kGain), kLastGain);
  editor.RunPendingJobs();
  EXPECT_EQ(editor.Form().ControlValues().Knob[kGain], kLastGain);
  ExpectFormShowsEffect(editor.Form(), effect);
  effect.ConnectEditor(nullptr);
}

}  // namespace
}  // namespace tw
