#pragma once

#include <array>
#include <cstdint>

namespace tw {

// Each of the 32 clones has its own character: a stereo spread position that
// doubles as its rate factor, two start-phase tables, a vibrato depth factor
// and a timing offset (per mille of the timing spread). The four sections A..D
// are four seatings of the clones on the timing slots. The effect's set-up
// reads these and so does the editor's clone map.
inline constexpr int32_t kCloneCount = 32;
// Any index masked with this names a clone (the count is a power of two).
inline constexpr int32_t kCloneMask = kCloneCount - 1;
static_assert((kCloneCount & kCloneMask) == 0);

inline constexpr std::array<float, kCloneCount> CloneSpread = {
    0.65f, 0.65f, 0.65f, 0.53f, 0.53f, 0.53f, 0.8f, 0.8f, 0.49f, 0.49f, 0.9f,  0.9f,    0.41f, 0.56f, 0.75f, 1.0f,
    0.38f, 0.38f, 0.38f, 0.47f, 0.47f, 0.47f, 0.72f, 0.72f, 0.34f, 0.34f, 0.95f, 0.95f, 0.38f, 0.4f, 0.7777f, 0.92f};

inline constexpr std::array<float, kCloneCount> ClonePhaseA = {
    0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};

inline constexpr std::array<float, kCloneCount> ClonePhaseB = {
    0.3f, 0.3f, 0.3f, 0.5f, 0.5f, 0.5f, 0.7f, 0.7f, 0.2f, 0.2f, 0.6f, 0.6f, 0.9f, 0.7f, 0.5f, 0.3f,
    0.1f, 0.1f, 0.1f, 0.8f, 0.8f, 0.8f, 0.3f, 0.3f, 0.5f, 0.5f, 0.9f, 0.9f, 0.2f, 0.4f, 0.6f, 0.8f};

inline constexpr std::array<float, kCloneCount> CloneDepth = {
    1.0f,  1.0f,  1.0f,  1.1f, 1.1f, 1.1f, 0.9f,  0.9f,  1.05f, 1.05f, 0.95f, 0.95f, 0.85f, 0.8f,  0.95f, 0.9f,
    0.75f, 0.75f, 0.75f, 0.8f, 0.8f, 0.8f, 0.85f, 0.85f, 0.9f,  0.9f,  1.0f,  1.0f,  1.1f,  1.15f, 1.2f,  1.25f};

inline constexpr std::array<int32_t, kCloneCount> TimingTable = {
    0,  1000, 477, 337, 696, 146, 400, 890, 214, 530, 75, 789, 278, 431, 610, 375,
    20, 950,  497, 357, 716, 166, 420, 910, 234, 550, 95, 809, 298, 451, 630, 395};

// SectionOrder[s][i]: the timing slot that clone i takes in section s.
inline constexpr std::array<std::array<int32_t, kCloneCount>, 4> SectionOrder = [] {
  std::array<std::array<int32_t, kCloneCount>, 4> t{};
  for (int32_t i = 0; i < kCloneCount; ++i) {
    t[0][i] = i;                          // A: as they stand
    t[1][i] = 31 - i;                     // B: reversed
    t[2][i] = (i + 16) % 32;              // C: rotated by 16
    t[3][i] = i < 15 ? 14 - i : 46 - i;   // D: 14..0, then 31..15
  }
  return t;
}();

}  // namespace tw
