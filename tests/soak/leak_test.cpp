// A thousand effect lives through the exports, each with a format, a few
// blocks in a setting that wakes the parts that allocate (clones, engine,
// vibrato tables) and a free, must give back everything they took.
//
// Under AddressSanitizer the check is LeakSanitizer's own; in the plain build
// it is the allocator's count of bytes in use.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/wave_record.h"
#include "throngwell/ddx.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TW_LEAK_CHECK_LSAN 1
#else
#include "common/heap_counter.h"
#endif

namespace {

// One life of an effect; the settings vary with n so that the cycles cover
// rates of every ring size, both sample formats, every split mode and the
// random modes.
void Life(int n) {
  // Mostly the rate the effect starts at (a format at another rate rebuilds
  // every clone's vibrato table, the dearest part of a life); every tenth
  // life one of the other ring sizes.
  static const uint32_t kRates[] = {48000, 96000, 192000, 8000, 22050};
  const bool pcm = n % 3 == 0;
  const uint32_t rate = n % 10 == 0 ? kRates[(n / 10) % 5] : 44100;
  DDXHandle h = DelphiCreateEffect();
  ASSERT_NE(h, nullptr);
  const auto f = tw::test::StereoFormat(rate, pcm);
  DelphiSetInputFormat(h, f.data());
  if (n % 8 == 0) {
    // Now and then a setting that wakes the engine, the random modes and
    // longer vibrato tables (each change rebuilds the clones' tables, which
    // costs more than the rest of a life).
    DelphiSetParameter(h, 5, static_cast<float>((n / 8) % 6) / 5.0f);  // split
    DelphiSetParameter(h, 4, (n / 8) % 2 ? 1.0f : 0.0f);               // vibrato random
  }
  DelphiStartTransform(h);
  std::vector<float> f32(2 * 256);
  std::vector<int16_t> i16(2 * 256);
  for (int block = 0; block < 3; ++block) {
    for (int i = 0; i < 256; ++i) {
      const double s = std::sin(2 * 3.141592653589793 * 220.0 * (256 * block + i) / rate);
      f32[2 * i] = static_cast<float>(0.5 * s);
      i16[2 * i] = static_cast<int16_t>(12000 * s);
    }
    DelphiTransformInPlace(h, pcm ? static_cast<void*>(i16.data()) : static_cast<void*>(f32.data()), 256);
    if (block == 1 && n % 16 == 8) DelphiSetParameter(h, 3, 0.05f);  // a table that grows while blocks run
  }
  DelphiStopTransform(h);
  DelphiFreeEffect(h);
}

TEST(EffectLives, AThousandCyclesLeaveNothingBehind) {
  // The first lives create what lives for the whole process (the editor
  // host, the allocator's arenas); count from after them.
  for (int n = 0; n < 10; ++n) Life(n);
#if !defined(TW_LEAK_CHECK_LSAN)
  const size_t before = tw::test::HeapBytesInUse();
#endif
  for (int n = 10; n < 1000; ++n) {
    Life(n);
    if (HasFatalFailure()) return;
  }
#if defined(TW_LEAK_CHECK_LSAN)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (see its report above)";
#else
  const size_t after = tw::test::HeapBytesInUse();
  // One leaked allocation per life would be 990 blocks of at least 16 bytes.
  EXPECT_LT(after, before + 8192) << "bytes in use grew from " << before << " to " << after;
#endif
}

// Editor lives as a host runs them: measure (the first makes the spare),
// create, connect, push, focus, destroy. The editor's text caches fill over
// a few hundred forms and then stay, so bytes in use say nothing here; this
// runs where LeakSanitizer checks what is unreachable.
TEST(EffectLives, EditorLivesLeaveNothingBehind) {
#if !defined(TW_LEAK_CHECK_LSAN)
  GTEST_SKIP() << "needs LeakSanitizer (the asan build)";
#else
  DDXHandle h = DelphiCreateEffect();
  int32_t w = 0, height = 0;
  DelphiGetEditorSize(&w, &height);
  ASSERT_EQ(w, 828);
  for (int n = 0; n < 20; ++n) {
    void* window = nullptr;
    void* editor = nullptr;
    DelphiCreateEditor(h, nullptr, &window, &editor);
    ASSERT_NE(editor, nullptr);
    DelphiConnectEditor(h, editor);
    DelphiSetParameter(h, 13, 0.05f * n);
    DelphiFocusEditor(h);
    DelphiDestroyEditor(h);
  }
  DelphiFreeEffect(h);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (see its report above)";
#endif
}

}  // namespace
