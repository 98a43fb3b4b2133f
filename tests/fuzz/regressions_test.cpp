// The boundary fuzzer's programs in the normal suite: every seed of the
// committed corpus, and every finding that was fixed, played through the
// exports with the fuzzer's own invariant checks.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "boundary_ops.h"
#include "throngwell/parameters.h"

namespace tw::fuzz {
namespace {

using enum throngwell::ParameterIndex;

std::vector<std::string> failures;
void Record(const char* what) { failures.emplace_back(what); }

void ExpectClean(const std::string& name, const Writer& program) {
  failures.clear();
  size_t skipped = 0;
  RunProgram(program.Bytes().data(), program.Bytes().size(), &Record, &skipped);
  EXPECT_TRUE(failures.empty()) << name << ": " << (failures.empty() ? "" : failures.front());
  // A program that outgrew the fuzzer's work budget would be cut short.
  EXPECT_EQ(skipped, 0u) << name << ": calls beyond the work budget";
}

TEST(BoundaryPrograms, EverySeedKeepsTheInvariants) {
  const auto seeds = SeedPrograms();
  ASSERT_GE(seeds.size(), 10u);
  for (const auto& [name, program] : seeds) ExpectClean(name, program);
}

#ifdef TW_FUZZ_CORPUS_DIR
// The committed corpus is what the seed writer writes: a change of the byte
// language without a new corpus would leave the fuzzer starting from noise.
TEST(BoundaryPrograms, TheCommittedCorpusIsTheSeedWritersOutput) {
  for (const auto& [name, program] : SeedPrograms()) {
    std::ifstream file(std::string(TW_FUZZ_CORPUS_DIR) + "/" + name, std::ios::binary);
    ASSERT_TRUE(file) << name << " is missing from the corpus (run make_seeds tests/fuzz/corpus)";
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, program.Bytes()) << name << " is stale (run make_seeds tests/fuzz/corpus)";
  }
}
#endif

// Findings, each the shortest program that showed it. Most show as a
// sanitizer report, so they bite in the ASan+UBSan build.

// A huge timing, vibrato depth or dry delay made the clones' and the dry
// path's ring offsets as large as the int32 range, and adding the write
// position overflowed.
TEST(BoundaryFindings, HugeDelaysWrapTheRingIndexInsteadOfOverflowing) {
  Writer w;
  w.Create().SetFormat(0, 3, 2, 48000, 32).Start(0).Sine(0, 256, 20);
  w.SetKind(0, kTiming, vkHuge).Sine(0, 256, 20);
  w.Set(0, kMix, 0.5f).SetKind(0, kDryDelay, vkHuge).Sine(0, 256, 20);
  w.SetRaw(0, kDryDelay, -1e30f).SetRaw(0, kTiming, -1e30f).Sine(0, 256, 20);
  w.SetKind(0, kVibratoDepth, vkHuge).Set(0, kTiming, 0.5f).Sine(0, 256, 20);
  ExpectClean("huge delays", w);
}

// A stop that came while a change was still gliding left that block on the
// settings before the stop: a glide made the newest snapshot wait, and the
// stop only cancelled the glide afterwards, so legal settings set after the
// stop met a gain of infinity from before it.
TEST(BoundaryFindings, AStopTakesTheNewestSettingsAtOnce) {
  Writer w;
  w.Create().SetFormat(0, 3, 2, 48000, 32).Start(0).Sine(0, 256, 20);
  w.SetRaw(0, kFocus, 1e30f).SetRaw(0, kGain, 1e30f).Sine(0, 64, 20);
  w.Set(0, kFocus, 0.7f).Sine(0, 64, 20);  // a glide from the huge values begins
  w.Stop(0);
  for (int32_t i = 0; i <= 20; ++i) w.Set(0, i, 0.5f);
  w.Sine(0, 256, 20);
  ExpectClean("stop during a glide", w);
}

// Settings outside the range that outlived a stop, then legal ones: the
// change glided from the infinite gain and was heard as infinities.
TEST(BoundaryFindings, NoGlideFromSettingsOutsideTheRange) {
  Writer w;
  w.Create().SetFormat(0, 3, 2, 48000, 32).Start(0).Sine(0, 256, 20);
  w.SetRaw(0, kGain, std::numeric_limits<float>::infinity()).SetRaw(0, kVibratoDepth, -0.25f);
  w.Stop(0).Sine(0, 64, 20);
  for (int32_t i = 0; i <= 20; ++i) w.Set(0, i, 0.5f);
  w.Sine(0, 256, 20);
  ExpectClean("glide from outside the range", w);
}

// A clone not heard keeps the settings it was last set up with. Here an
// infinite dynamics depth reached clones that were not heard at the next
// dynamics change, and when more clones were heard later, they sang on with
// the infinite swing they kept: every sum was NaN, stop or no stop.
TEST(BoundaryFindings, ClonesHeardLaterTakeTheDynamicsInForce) {
  Writer w;
  w.Create().SetFormat(0, 3, 2, 48000, 32).Start(0).Sine(0, 256, 20).Sine(0, 256, 20);
  for (int32_t i = 0; i <= 20; ++i) {
    if (i == kDynamicsDepth) w.SetKind(0, i, vkPlusInf);
    else w.Set(0, i, 0.0f);
  }
  w.Sine(0, 256, 20).Sine(0, 256, 20);
  for (int32_t i = 0; i <= 20; ++i) w.Set(0, i, 0.250003815f);
  w.Sine(0, 256, 20).Sine(0, 256, 20);
  for (int32_t i = 0; i <= 11; ++i) w.Set(0, i, 0.500007629f);
  w.Set(0, kBalance, 0.0166018158f);
  for (int32_t i = 7; i <= 20; ++i) w.Set(0, i, 0.250003815f);
  w.Sine(0, 256, 20).Sine(0, 256, 20);
  for (int32_t i = 0; i <= 5; ++i) w.Set(0, i, 0.500007629f);
  w.Set(0, kBassFormants, 0.996108949f).Sing(0, 20);
  ExpectClean("clones heard later", w);
}

// Not a fault, a wrong check: a 1-channel float format with focus 0 and
// balance 1 puts every clone and the dry signal on the right, and a
// 1-channel buffer carries only the left output, so a tone after a stop
// rightly comes out silent there. (The fuzzer's own bytes, as it found them.)
TEST(BoundaryFindings, AOneChannelBufferMayRightlyStaySilent) {
  const std::vector<uint8_t> program{0x00, 0x03, 0x00, 0x03, 0x00, 0x01, 0x00, 0x60, 0xd0, 0x00, 0x00, 0x20, 0x6e,
                                     0x05, 0x00, 0x04, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x04, 0x00,
                                     0x0b, 0x00, 0x00, 0x00, 0x04, 0x00, 0x0c, 0x00, 0xff, 0xff, 0xff};
  failures.clear();
  size_t skipped = 0;
  RunProgram(program.data(), program.size(), &Record, &skipped);
  EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
}  // namespace tw::fuzz
