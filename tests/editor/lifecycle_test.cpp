// The editor's life through the exports, with the real editor inside a thin
// wrapper that counts forms and watches what the effect still holds while a
// form goes: measured once, the spare lent to the first creation only, a
// connection pushes every value, focus repaints the controls, destruction
// disconnects first, a spare that was never lent goes at unload, and a
// pointer that was never handed out is not connected.
#include <atomic>
#include <memory>

#include "editor_fixture.h"
#include "framework/editor_host.h"
#include "framework/registration.h"
#include "throngwell/ddx.h"

namespace tw::edtest {
namespace {

// The real editor, forwarded to, counted and watched.
class TWatchedEditor final : public TEditorForm, public tThrongwellEditor {
 public:
  // Shared by the tests of this file and not reset to zero, so a test takes a count first and
  // compares the difference.
  static inline std::atomic<int> created{0};
  static inline std::atomic<int> destroyed{0};
  static inline std::atomic<int> destroyedWhileConnected{0};
  // Names of the Show calls in the order they arrived, from any watched editor; a test clears the
  // list before the step it looks at.
  static inline std::vector<std::string> shown;

  TWatchedEditor() { ++created; }
  ~TWatchedEditor() override {
    ++destroyed;
    // The effect is asked while this object is still whole. If it still names this editor as its
    // own, it was not disconnected first. A form with effect_ set must therefore go before that
    // effect is freed.
    if (effect_ != nullptr && effect_->GetEditor() == this) ++destroyedWhileConnected;
  }
  tThrongwellEditorLink& Inner() { return inner_; }

  int32_t ClientWidth() const override { return inner_.ClientWidth(); }
  int32_t ClientHeight() const override { return inner_.ClientHeight(); }
  void SetVisible(bool v) override { inner_.SetVisible(v); }
  void SetEnabled(bool e) override { inner_.SetEnabled(e); }
  void SetParentWindow(void* p) override { inner_.SetParentWindow(p); }
  void SetTopLeft(int32_t t, int32_t l) override { inner_.SetTopLeft(t, l); }
  void* WindowHandle() const override { return inner_.WindowHandle(); }
  int32_t ControlCount() const override { return inner_.ControlCount(); }
  void InvalidateControl(int32_t i) override { inner_.InvalidateControl(i); }

  // The wrapper is what the effect knows as its editor; the inner link gets the same effect, so
  // that the form inside has it too.
  void SetEffect(tThrongwell* e) override {
    effect_ = e;
    inner_.SetEffect(e);
  }
// The name is recorded before the call goes on, and #Name makes the text from the method itself,
// so list and method cannot differ.
#define TW_FORWARD(Name, T)          \
  void Name(T v) override {          \
    shown.push_back(#Name);          \
    inner_.Name(v);                  \
  }
  TW_FORWARD(ShowClones, float)
  TW_FORWARD(ShowTiming, float)
  TW_FORWARD(ShowVibratoDepth, float)
  TW_FORWARD(ShowVibratoRate, float)
  TW_FORWARD(ShowVibratoRandom, bool)
  TW_FORWARD(ShowSplit, int32_t)
  TW_FORWARD(ShowBassFormants, float)
  TW_FORWARD(ShowBassLevel, float)
  TW_FORWARD(ShowAltoFormants, float)
  TW_FORWARD(ShowAltoLevel, float)
  TW_FORWARD(ShowSection, int32_t)
  TW_FORWARD(ShowFocus, float)
  TW_FORWARD(ShowBalance, float)
  TW_FORWARD(ShowMix, float)
  TW_FORWARD(ShowDryDelay, float)
  TW_FORWARD(ShowDynamicsDepth, float)
  TW_FORWARD(ShowDynamicsRate, float)
  TW_FORWARD(ShowDynamicsRandom, bool)
  TW_FORWARD(ShowUnisonFormants, float)
  TW_FORWARD(ShowUnisonLevel, float)
  TW_FORWARD(ShowGain, float)
#undef TW_FORWARD
  ControlValues Values() const override { return inner_.Values(); }

 private:
  tThrongwellEditorLink inner_;
  tThrongwell* effect_ = nullptr;
};

TEditorForm* MakeWatched() { return new TWatchedEditor(); }
TDelphiDirectXPluginBase* MakeEffect() { return new tThrongwell(); }

// The pointer must have started as a TEditorForm*. With two base classes the way back goes through
// that same base, so that the compiler can adjust the address; a direct cast from void* would skip
// that.
TWatchedEditor& Watched(void* object) {
  return *static_cast<TWatchedEditor*>(static_cast<TEditorForm*>(object));
}

// The control values of a form against the effect's stored parameters.
void ExpectShowsTheEffect(tThrongwellEditForm& form, tThrongwell& e) {
  const tThrongwellEditForm::TControlValues& v = form.ControlValues();
  for (int32_t i = 0; i < kThrongwellParamCount; ++i) {
    // These four have fields of their own and are compared after the loop in converted form: the
    // split parameter 1.0 as mode 5, for example.
    if (i == kVibratoRandom || i == kSplit || i == kSection || i == kDynamicsRandom) continue;
    EXPECT_EQ(v.Knob[i], e.GetParameter(i)) << "parameter " << i;
  }
  EXPECT_EQ(v.VibratoRandom, e.GetVibratoRandom());
  EXPECT_EQ(v.DynamicsRandom, e.GetDynamicsRandom());
  EXPECT_EQ(v.Split, e.GetSplitMode());
  EXPECT_EQ(v.Section, e.GetSection());
}

class EditorExports : public ::testing::Test {
 protected:
  // Runs once, before the first test of this suite, and puts the watched editor and a real effect
  // behind the exports.
  static void SetUpTestSuite() {
    RegisterEffect("Throngwell 4", "Throngwell 4", "Throngwell.htm", "Throngwell_MkII_Settings",
                   "{00000000-0000-0000-0000-000000000001}", "{00000000-0000-0000-0000-000000000002}", &MakeEffect,
                   &MakeWatched);
  }
};

TEST_F(EditorExports, LiveThroughMeasureCreateConnectFocusAndDestroy) {
  const int created = TWatchedEditor::created;
  int32_t w = 0, h = 0;
  EXPECT_EQ(DelphiGetEditorSize(&w, &h), 0);
  EXPECT_EQ(w, 828);
  EXPECT_EQ(h, 423);
  // Cleared so that the second call has to write the size again; the count below shows that it did
  // so without making another form.
  w = h = 0;
  DelphiGetEditorSize(&w, &h);
  EXPECT_EQ(w, 828);
  EXPECT_EQ(h, 423);
  EXPECT_EQ(TWatchedEditor::created - created, 1) << "measured more than once";

  DDXHandle effect = DelphiCreateEffect();
  auto* fx = static_cast<tThrongwell*>(reinterpret_cast<TDelphiDirectXPluginBase*>(effect));
  // Set before any form is connected, so the form can only learn these values from the push at
  // connection.
  DelphiSetParameter(effect, kGain, 0.8f);
  DelphiSetParameter(effect, kSplit, 1.0f);
  DelphiSetParameter(effect, kSection, 0.5f);
  DelphiSetParameter(effect, kVibratoRandom, 1.0f);

  void* window = nullptr;
  void* first = nullptr;
  void* second = nullptr;
  // The form made for measuring is handed out here, so the count stays at 1; the next creation has
  // no spare left and raises it to 2.
  EXPECT_EQ(DelphiCreateEditor(effect, nullptr, &window, &first), 0);
  EXPECT_EQ(TWatchedEditor::created - created, 1) << "the spare was not lent";
  EXPECT_EQ(DelphiCreateEditor(effect, nullptr, &window, &second), 0);
  EXPECT_EQ(TWatchedEditor::created - created, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);

  // Connecting pushes all 21 values, in the effect's order.
  TWatchedEditor::shown.clear();
  EXPECT_EQ(DelphiConnectEditor(effect, first), 0);
  // The order matters as well as the set: ShowDynamicsRandom comes after ShowDynamicsDepth, so the
  // switch ends in its stored state even with the depth at 0.
  EXPECT_EQ(TWatchedEditor::shown,
            (std::vector<std::string>{"ShowClones", "ShowTiming", "ShowVibratoDepth", "ShowVibratoRate",
                                      "ShowVibratoRandom", "ShowDynamicsDepth", "ShowDynamicsRate",
                                      "ShowDynamicsRandom", "ShowSplit", "ShowBassFormants", "ShowBassLevel",
                                      "ShowUnisonFormants", "ShowUnisonLevel", "ShowAltoFormants", "ShowAltoLevel",
                                      "ShowSection", "ShowFocus", "ShowBalance", "ShowMix", "ShowDryDelay",
                                      "ShowGain"}));
  tThrongwellEditForm& form = Watched(first).Inner().Form();
  ExpectShowsTheEffect(form, *fx);
  EXPECT_EQ(form.Effect, fx);
  EXPECT_EQ(form.Knob("rkGain")->Value(), 0.8f);

  // Focus repaints the form's controls.
  form.PaintRect(form.ClientRect());
  // Painting has emptied the invalid area, so what is invalid after the focus call comes from that
  // call alone.
  ASSERT_TRUE(form.InvalidRect().Empty());
  EXPECT_EQ(DelphiFocusEditor(effect), 0);
  EXPECT_EQ(form.InvalidRect(), form.ClientRect());

  // Destruction: the effect lets go of the form before it goes.
  const int destroyed = TWatchedEditor::destroyed;
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  EXPECT_EQ(TWatchedEditor::destroyed - destroyed, 1);
  EXPECT_EQ(TWatchedEditor::destroyedWhileConnected, 0);
  EXPECT_EQ(fx->GetEditor(), nullptr);
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);  // nothing left to destroy
  EXPECT_EQ(TWatchedEditor::destroyed - destroyed, 1);
  // A later host change reaches no form.
  EXPECT_EQ(DelphiSetParameter(effect, kGain, 0.1f), 0);

  // A pointer that was never handed out (or is gone) is not connected.
  int notAForm = 0;
  EXPECT_EQ(DelphiConnectEditor(effect, &notAForm), 0);
  EXPECT_EQ(fx->GetEditor(), nullptr);
  // The form behind this pointer is gone, so its address must be turned down like that of a
  // stranger.
  EXPECT_EQ(DelphiConnectEditor(effect, first), 0);
  EXPECT_EQ(fx->GetEditor(), nullptr);
  DelphiSetParameter(effect, kMix, 0.3f);
  EXPECT_EQ(DelphiFocusEditor(effect), 0);

  // The second form works the same way.
  EXPECT_EQ(DelphiConnectEditor(effect, second), 0);
  // This form was made before the later changes of gain and mix and saw neither; the connection
  // brings it up to date.
  ExpectShowsTheEffect(Watched(second).Inner().Form(), *fx);
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  EXPECT_EQ(TWatchedEditor::destroyed - destroyed, 2);
  EXPECT_EQ(TWatchedEditor::destroyedWhileConnected, 0);
  // Freed last, since the watched editor's destructor asks its effect for the current editor.
  DelphiFreeEffect(effect);
}

TEST(EditorHostUnload, FreesASpareThatWasNeverLent) {
  TEffectRegistration r;
  r.EditorClass = &MakeWatched;
  const int destroyed = TWatchedEditor::destroyed;
  {
    // The block ends the host's life before the count is read.
    TEditorHost host(r);
    const EditorSize size = host.MeasureEditor();
    EXPECT_EQ(size.Width, 828);
    EXPECT_EQ(size.Height, 423);
    EXPECT_TRUE(host.HasSpare());
  }
  EXPECT_EQ(TWatchedEditor::destroyed - destroyed, 1);
}

TEST(EditorHostUnload, DoesNotFreeALentSpareAgain) {
  TEffectRegistration r;
  r.EditorClass = &MakeWatched;
  const int destroyed = TWatchedEditor::destroyed;
  {
    TEditorHost host(r);
    host.MeasureEditor();
    TEditorForm* form = host.CreateEditor(nullptr);
    EXPECT_FALSE(host.HasSpare());
    host.DestroyEditor(form);
  }
  // One from DestroyEditor and none from the host's own end; freeing the lent form again would
  // make it 2.
  EXPECT_EQ(TWatchedEditor::destroyed - destroyed, 1);
}

TEST(EditorHostUnload, WithoutMeasuringEveryCreationIsANewForm) {
  TEffectRegistration r;
  r.EditorClass = &MakeWatched;
  TEditorHost host(r);
  const int created = TWatchedEditor::created;
  // No measurement has left a spare, so both calls have to make a form of their own.
  TEditorForm* a = host.CreateEditor(nullptr);
  TEditorForm* b = host.CreateEditor(nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(TWatchedEditor::created - created, 2);
  host.DestroyEditor(a);
  host.DestroyEditor(b);
}

}  // namespace
}  // namespace tw::edtest
