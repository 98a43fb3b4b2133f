#pragma once

#include <array>
#include <cstdint>

#include "platform/numeric.h"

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

// The rules the set-up, the block and the editor's clone map share.

// A clone's spread position doubles as its rate factor on the vibrato rate
// and the dynamics length: 1 at the spread's middle (0.65), the slowest
// 0.69 and the fastest 1.35.
inline constexpr float kRateFactorCentre = 0.65f;
inline float CloneRateFactor(int32_t i) noexcept {
  return 1.0f + (CloneSpread[static_cast<size_t>(i & kCloneMask)] - kRateFactorCentre);
}
inline constexpr float kSlowestRateFactor = [] {
  float lowest = CloneSpread[0];
  for (float s : CloneSpread) lowest = s < lowest ? s : lowest;
  return 1.0f + (lowest - kRateFactorCentre);
}();

// The sections that sing in a split mode (0 "Unison", 1 "Bass", 2 "Alto",
// 3 "B:U", 4 "U:A", 5 "B:U:A"); any other mode sings none.
struct tSingingSections {
  bool Bass, Unison, Alto;
};
inline tSingingSections SectionsOf(int32_t splitMode) noexcept {
  const int32_t m = splitMode;
  return {m == 1 || m == 3 || m == 5, m == 0 || m == 3 || m == 4 || m == 5, m == 2 || m == 4 || m == 5};
}

// The section clone i reads in a split mode: 0 the unison, 1 the bass, 2 the
// alto; `otherwise` for a mode outside 0..5.
inline int32_t CloneSection(int32_t splitMode, int32_t i, int32_t otherwise) noexcept {
  constexpr int32_t kUnison = 0, kBass = 1, kAlto = 2;
  switch (splitMode) {
    case 0: return kUnison;
    case 1: return kBass;
    case 2: return kAlto;
    case 3: return i % 2 == 0 ? kBass : kUnison;
    case 4: return i % 2 == 0 ? kUnison : kAlto;
    case 5: return i % 3 == 0 ? kBass : (i % 3 == 1 ? kUnison : kAlto);
    default: return otherwise;
  }
}

// The spread's ends for the focus and the balance (within 0..1).
struct tSpread {
  float Low, High;
};
inline tSpread SpreadOf(float focus, float balance) noexcept {
  float low = (1.0f - balance) - 0.5f * focus;
  float high = (1.0f - balance) + 0.5f * focus;
  if (low < 0.0f) low = 0.0f;
  if (high > 1.0f) high = 1.0f;
  return {low, high};
}
// The spread's centre, where the dry signal sits.
inline float SpreadCentre(float focus, float balance) noexcept {
  const tSpread s = SpreadOf(focus, balance);
  return s.Low + 0.5f * (s.High - s.Low);
}

// Where clone i of n sits in the full stereo width (1 left, 0 right) in
// section s (0..3), before the focus and the balance narrow and move it. The
// clones' places move round by a quarter per section, and with more than two
// clones the odd ones take the mirrored side.
inline float ClonePlace(int32_t i, int32_t n, int32_t section) noexcept {
  const float q =
      static_cast<float>((RoundToInt(100.0f * CloneSpread[static_cast<size_t>(i & kCloneMask)]) + 25 * section) % 100) *
      0.01f;
  return (n > 2 && (i % 2) == 1) ? q : 1.0f - q;
}

// Where clone i of n sits in the stereo spread (1 fully left, 0 fully right)
// in section s (0..3), for the focus (the spread's width) and the balance
// (its place).
inline float ClonePosition(int32_t i, int32_t n, int32_t section, float focus, float balance) noexcept {
  const auto [low, high] = SpreadOf(focus, balance);
  const float pos = (ClonePlace(i, n, section) - 0.5f) * focus + 0.5f;
  return pos * (high - low) + low;
}

// The focus and the balance move every clone's position along one line:
// position = Scale * place + Offset (ClonePosition, up to rounding).
struct tSpreadLine {
  float Scale, Offset;
};
inline tSpreadLine SpreadLineOf(float focus, float balance) noexcept {
  const auto [low, high] = SpreadOf(focus, balance);
  return {focus * (high - low), (0.5f - 0.5f * focus) * (high - low) + low};
}

}  // namespace tw
