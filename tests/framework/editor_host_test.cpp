/*
 * Checks who owns the editor forms a host creates, by comparing the fake form's static created and
 * destroyed counters before and after each step. The counters outlive a single test, so only
 * differences are meaningful. Measuring leaves a spare form behind, the next creation hands it
 * out, and the host's destructor disposes of a spare that is still waiting.
 */
#include <gtest/gtest.h>

#include "framework/editor_host.h"
#include "test_support.h"

namespace tw {
namespace {

using test::TFakeForm;

TEffectRegistration WithEditor() {
  TEffectRegistration r;
  r.EditorClass = &test::MakeFakeForm;
  return r;
}

TEST(EditorHost, WithoutMeasuringEveryCreationMakesANewForm) {
  const TEffectRegistration r = WithEditor();
  TEditorHost host(r);
  const int before = TFakeForm::created;
  TEditorForm* a = host.CreateEditor(nullptr);
  TEditorForm* b = host.CreateEditor(nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(TFakeForm::created - before, 2);
  host.DestroyEditor(a);
  host.DestroyEditor(b);
}

TEST(EditorHost, UnloadDestroysASpareThatWasNeverHandedOut) {
  const TEffectRegistration r = WithEditor();
  const int destroyedBefore = TFakeForm::destroyed;
  {
    // The inner scope ends the host's life before the counter is read, so the destruction counted
    // below comes from its destructor.
    TEditorHost host(r);
    host.MeasureEditor();
    EXPECT_TRUE(host.HasSpare());
  }
  EXPECT_EQ(TFakeForm::destroyed - destroyedBefore, 1);
}

TEST(EditorHost, AHandedOutSpareIsDestroyedOnlyOnce) {
  const TEffectRegistration r = WithEditor();
  const int destroyedBefore = TFakeForm::destroyed;
  {
    TEditorHost host(r);
    host.MeasureEditor();
    TEditorForm* form = host.CreateEditor(nullptr);
    EXPECT_FALSE(host.HasSpare());
    host.DestroyEditor(form);
    // The pointer dangles here, so the host must recognise it without dereferencing it.
    host.DestroyEditor(form);  // already gone: ignored
  }
  EXPECT_EQ(TFakeForm::destroyed - destroyedBefore, 1);
}

TEST(EditorHost, NoEditorClassMeansNoWindow) {
  const TEffectRegistration r;  // an effect registered without an editor class
  TEditorHost host(r);
  const EditorSize size = host.MeasureEditor();
  EXPECT_EQ(size.Width, 0);
  EXPECT_EQ(size.Height, 0);
  EXPECT_EQ(host.CreateEditor(nullptr), nullptr);
  host.DestroyEditor(nullptr);
}

}  // namespace
}  // namespace tw
