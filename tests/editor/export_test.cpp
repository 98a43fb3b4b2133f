// The editor exports of the built library, as a host calls them and sees
// them: the size of the real editor, forms handed out, connection, pushes,
// focus, destruction, and a pointer the library never handed out. (What a
// connected form shows is checked against the effect in lifecycle_test.cpp,
// where the form can be looked into.)
#include <gtest/gtest.h>

#include <cstdint>

#include "throngwell/ddx.h"

namespace {

TEST(EditorExports, TheLibrarysEditorMeasuresCreatesConnectsAndGoes) {
  int32_t w = -1, h = -1;
  EXPECT_EQ(DelphiGetEditorSize(&w, &h), 0);
  EXPECT_EQ(w, 828);
  EXPECT_EQ(h, 423);
  w = h = -1;
  DelphiGetEditorSize(&w, &h);
  EXPECT_EQ(w, 828);
  EXPECT_EQ(h, 423);

  DDXHandle effect = DelphiCreateEffect();
  ASSERT_NE(effect, nullptr);
  // Some values away from the defaults, discrete ones included.
  const struct {
    int32_t Index;
    float Value;
  } sets[] = {{0, 1.0f}, {1, 0.25f}, {5, 0.6f}, {10, 0.75f}, {11, 0.3f}, {13, 0.5f}, {17, 0.0f}, {20, 0.9f}};
  for (const auto& s : sets) DelphiSetParameter(effect, s.Index, s.Value);

  void* window = nullptr;
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(DelphiCreateEditor(effect, nullptr, &window, &first), 0);
  EXPECT_EQ(DelphiCreateEditor(effect, nullptr, &window, &second), 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);

  EXPECT_EQ(DelphiConnectEditor(effect, first), 0);
  // Pushes into the connected form store, and are not echoed back as
  // changes of other values.
  DelphiSetParamsDirty(effect, 0);
  EXPECT_EQ(DelphiSetParameter(effect, 12, 0.125f), 0);
  EXPECT_EQ(DelphiGetParameter(effect, 12), 0.125f);
  for (const auto& s : sets) {
    const float expected = s.Index == 5 ? 0.6f : (s.Index == 10 ? 0.75f : s.Value);
    EXPECT_EQ(DelphiGetParameter(effect, s.Index), expected) << "parameter " << s.Index;
  }
  EXPECT_EQ(DelphiFocusEditor(effect), 0);

  // A pointer the library did not hand out is ignored: nothing is pushed
  // into it, and destroying finds no editor.
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  int notAForm[64] = {};
  EXPECT_EQ(DelphiConnectEditor(effect, notAForm), 0);
  for (int32_t i = 0; i < 21; ++i) DelphiSetParameter(effect, i, 0.5f);
  EXPECT_EQ(DelphiFocusEditor(effect), 0);
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  for (int x : notAForm) EXPECT_EQ(x, 0);

  EXPECT_EQ(DelphiConnectEditor(effect, second), 0);
  EXPECT_EQ(DelphiSetParameter(effect, 12, 0.25f), 0);
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  EXPECT_EQ(DelphiFreeEffect(effect), 0);
}

}  // namespace
