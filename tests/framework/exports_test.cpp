/*
 * Drives the plug-in's flat exported functions the way a host application would: register, query
 * identity and size, create an effect, then pass its handle to the per-instance calls.
 * Registration is process-wide state that has to exist before the other exports are used, so the
 * guard test checks its absence in fresh child processes while the fixture registers before each
 * of its own tests. Failures of the calls are mostly silent, since a return of 0 also comes back
 * for ignored handles and pointers; effects are therefore checked through buffers and the fake
 * form's fields and counters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/registration.h"
#include "test_support.h"
#include "throngwell/ddx.h"

namespace tw {
namespace {

using test::TFakeForm;
using test::WaveRecord;

constexpr const char* kEffectId = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
constexpr const char* kPageId = "{FEDCBA98-7654-3210-FEDC-BA9876543210}";

// Makes a new effect per call; the test that receives it as a handle gives it back through
// DelphiFreeEffect.
TDelphiDirectXPluginBase* MakeBare() { return new test::TBareEffect(); }

#if !defined(_WIN32)  // on Windows the guard shows a modal message box
TEST(RegistrationGuard, ExitsWithCodeOneWhenNothingIsRegistered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, registered by no other test
  // Each statement runs in its own child process, so the exit of one does not keep the next from
  // being checked.
  EXPECT_EXIT(DelphiEffectName(nullptr, 0), testing::ExitedWithCode(1), "You have not called RegisterEffect");
  EXPECT_EXIT(DelphiCreateEffect(), testing::ExitedWithCode(1), "You have not called RegisterEffect");
  int32_t w, h;
  EXPECT_EXIT(DelphiGetEditorSize(&w, &h), testing::ExitedWithCode(1), "You have not called RegisterEffect");
}
#endif

class Exports : public testing::Test {
 protected:
  void SetUp() override {
    RegisterEffect("Throngwell 4", "Throngwell 4", "Throngwell.htm", "Throngwell_MkII_Settings", kEffectId, kPageId,
                   &MakeBare, &test::MakeFakeForm);
  }
};

TEST_F(Exports, VersionIsFourHundredAtAnyTime) { EXPECT_EQ(DelphiDDXSDKVersion(), 400); }

TEST_F(Exports, IdentityTextsAreCutToTheMaximumLength) {
  struct Case {
    int32_t(DDX_CALL* Get)(char*, int32_t);
    int32_t Max;
    std::string Expected;
  };
  const Case cases[] = {
      {DelphiEffectName, 100, "Throngwell 4"},     {DelphiEffectName, 4, "Thro"},
      {DelphiEffectName, 0, ""},                   {DelphiEffectName, -7, ""},
      {DelphiEffectDesc, 100, "Throngwell 4"},     {DelphiEffectHelpFile, 100, "Throngwell.htm"},
      {DelphiPropertiesName, 100, "Throngwell_MkII_Settings"}, {DelphiPropertiesName, 10, "Throngwell"},
  };
  for (const Case& c : cases) {
    char buffer[128];
    // The filler makes an overrun visible. With a maximum of 4, "Thro" fills indices 0 to 3, the
    // NUL goes to 4, and index 5 must still be 'x'. The maximum therefore counts characters
    // without the NUL, and a buffer needs one byte more.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(c.Get(buffer, c.Max), 0);
    EXPECT_EQ(std::string(buffer), c.Expected);
    EXPECT_EQ(buffer[c.Expected.size() + 1], 'x') << "wrote past the NUL";
  }
  // A null buffer is tolerated even with a positive maximum.
  EXPECT_EQ(DelphiEffectName(nullptr, 10), 0);
}

TEST_F(Exports, ClassIdsComeInTheGuidLayout) {
  uint8_t effect[16], page[16];
  EXPECT_EQ(DelphiEffectCLSID(effect), 0);
  EXPECT_EQ(DelphiPropertiesCLSID(page), 0);
  // The first three groups of the text are stored as little-endian integers, so 01234567 becomes
  // 67 45 23 01 and 89AB becomes AB 89. The last eight bytes keep the order of the text.
  const uint8_t expectedEffect[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                      0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(std::memcmp(effect, expectedEffect, 16), 0);
  EXPECT_EQ(page[0], 0x98);
  EXPECT_EQ(page[15], 0x10);
}

TEST_F(Exports, PerInstanceCallsReachTheEffect) {
  DDXHandle h = DelphiCreateEffect();
  ASSERT_NE(h, nullptr);
  const auto stereo = WaveRecord(3, 2, 48000, 32);
  const auto mono = WaveRecord(3, 1, 48000, 32);
  EXPECT_EQ(DelphiCheckInputFormat(h, mono.data()), -1);  // the bare base accepts mono
  EXPECT_EQ(DelphiCheckInputFormat(h, stereo.data()), 0);
  EXPECT_EQ(DelphiSetInputFormat(h, stereo.data()), 0);
  EXPECT_EQ(DelphiSetParameter(h, 2, 0.75f), 0);
  EXPECT_EQ(DelphiGetParameter(h, 2), 0.75f);
  // Setting a parameter marks the instance dirty. The flag reads as -1, not 1, so callers should
  // compare it with 0.
  EXPECT_EQ(DelphiGetParamsDirty(h), -1);
  EXPECT_EQ(DelphiSetParamsDirty(h, 0), 0);
  EXPECT_EQ(DelphiGetParamsDirty(h), 0);
  float frames[4] = {1, 2, 3, 4};
  EXPECT_EQ(DelphiStartTransform(h), 0);
  // The count is in stereo frames, not samples: 2 covers all four floats, which is why the last
  // one, 4, comes back as 8.
  EXPECT_EQ(DelphiTransformInPlace(h, frames, 2), 0);
  EXPECT_EQ(frames[3], 8.0f);
  EXPECT_EQ(DelphiStopTransform(h), 0);
  EXPECT_EQ(DelphiFreeEffect(h), 0);
}

TEST_F(Exports, NullHandlesAreIgnored) {
  EXPECT_EQ(DelphiFreeEffect(nullptr), 0);
  EXPECT_EQ(DelphiSetParameter(nullptr, 0, 1.0f), 0);
  EXPECT_EQ(DelphiGetParameter(nullptr, 0), 0.0f);
  // The null buffer comes with a count of 10, so the handle has to be checked before any sample is
  // touched.
  EXPECT_EQ(DelphiTransformInPlace(nullptr, nullptr, 10), 0);
  EXPECT_EQ(DelphiDestroyEditor(nullptr), 0);
}

TEST_F(Exports, EditorIsMeasuredOnceAndTheSpareIsLentToTheFirstCreation) {
  const int before = TFakeForm::created;
  int32_t w = 0, h = 0;
  DelphiGetEditorSize(&w, &h);
  DelphiGetEditorSize(&w, &h);
  EXPECT_EQ(TFakeForm::created - before, 1);
  EXPECT_EQ(w, 828);
  EXPECT_EQ(h, 423);

  DDXHandle effect = DelphiCreateEffect();
  int parentWindow = 0;
  void* window = nullptr;
  void* first = nullptr;
  void* second = nullptr;
  DelphiCreateEditor(effect, &parentWindow, &window, &first);
  DelphiCreateEditor(effect, &parentWindow, &window, &second);
  EXPECT_EQ(TFakeForm::created - before, 2);  // the spare, then one new form
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  auto* form = static_cast<TFakeForm*>(first);
  EXPECT_TRUE(form->Visible);
  EXPECT_EQ(form->Parent, &parentWindow);
  EXPECT_EQ(form->Top, 0);
  EXPECT_EQ(form->Left, 0);

  int notAForm = 0;
  // The return value is 0 here as well as for a real form, so it cannot tell a caller whether the
  // connection was made.
  EXPECT_EQ(DelphiConnectEditor(effect, &notAForm), 0);  // a foreign pointer is not connected
  EXPECT_EQ(DelphiConnectEditor(effect, first), 0);
  EXPECT_EQ(DelphiFocusEditor(effect), 0);
  EXPECT_EQ(form->Invalidated.size(), 3u);

  const int destroyedBefore = TFakeForm::destroyed;
  // Destruction goes through the effect's connected editor, here the first form. The second form
  // stays alive until it has been connected in its turn, which is why the counter rises by one
  // each time.
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  EXPECT_EQ(TFakeForm::destroyed - destroyedBefore, 1);
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);  // no editor any more: nothing happens
  EXPECT_EQ(TFakeForm::destroyed - destroyedBefore, 1);
  EXPECT_EQ(DelphiConnectEditor(effect, second), 0);
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  EXPECT_EQ(TFakeForm::destroyed - destroyedBefore, 2);
  DelphiFreeEffect(effect);
}

}  // namespace
}  // namespace tw
