#pragma once

// The ensemble's parameters, once for every layer: the effect takes its
// indices and its editor's push order from here, the editor and the hosts
// their names, units, ranges and defaults. Each value is stored as a float,
// normally 0..1 (its knob position); the range says what the two ends mean
// in the unit, and the hosts (hosts/common/parameters.h) map between the
// two. Header only: nothing here is exported.

#include <cstdint>
#include <string_view>

#include "throngwell/ddx.h"

namespace throngwell {

// The slots of the effect's parameter table, by name.
enum ParameterIndex : int32_t {
  kClones = DDX_PARAM_CLONES,
  kTiming = DDX_PARAM_TIMING,
  kVibratoDepth = DDX_PARAM_VIBRATO_DEPTH,
  kVibratoRate = DDX_PARAM_VIBRATO_RATE,
  kVibratoRandom = DDX_PARAM_VIBRATO_RANDOM,
  kSplit = DDX_PARAM_SPLIT,
  kBassFormants = DDX_PARAM_BASS_FORMANTS,
  kBassLevel = DDX_PARAM_BASS_LEVEL,
  kAltoFormants = DDX_PARAM_ALTO_FORMANTS,
  kAltoLevel = DDX_PARAM_ALTO_LEVEL,
  kSection = DDX_PARAM_SECTION,
  kFocus = DDX_PARAM_FOCUS,
  kBalance = DDX_PARAM_BALANCE,
  kMix = DDX_PARAM_MIX,
  kDryDelay = DDX_PARAM_DRY_DELAY,
  kDynamicsDepth = DDX_PARAM_DYNAMICS_DEPTH,
  kDynamicsRate = DDX_PARAM_DYNAMICS_RATE,
  kDynamicsRandom = DDX_PARAM_DYNAMICS_RANDOM,
  kUnisonFormants = DDX_PARAM_UNISON_FORMANTS,
  kUnisonLevel = DDX_PARAM_UNISON_LEVEL,
  kGain = DDX_PARAM_GAIN,
  // The spare slot beyond the boundary's 21: the octave sections' tracking.
  kTracking = DDX_PARAM_TRACKING,
};

// The parameters that the Windows boundary carries, and all of them with the
// tracking slot.
inline constexpr int32_t kBoundaryParameterCount = DDX_PARAM_COUNT;
inline constexpr int32_t kParameterCount = kTracking + 1;

enum class Kind {
  Continuous,  // a real quantity in a unit
  Count,       // an integer
  Choice,      // one of a few names, numbered from 0
  Toggle,      // off (0) or on (1)
};

enum class Unit { None, Milliseconds, Percent, Hertz, Decibel, Factor };

struct ParameterFacts {
  ParameterIndex Index;
  std::string_view Label;  // for people, e.g. "Dry delay"
  // Kind and Unit share their types' names, so the types are named in full.
  throngwell::Kind Kind;
  throngwell::Unit Unit;
  float Minimum;  // the range in the unit (Choice: 0..choices - 1)
  float Maximum;
  float StoredDefault;  // the effect's own default, 0..1
};

// In index order. The effect stores these defaults when it is made; the
// tracking slot stays 0 (Classic) unless a host sets it.
inline constexpr ParameterFacts kParameterFacts[kParameterCount] = {
    {kClones, "Clones", Kind::Count, Unit::None, 1, 32, static_cast<float>(15 / 31.0)},
    {kTiming, "Timing", Kind::Continuous, Unit::Milliseconds, 10, 271, 0.5f},
    {kVibratoDepth, "Vibrato depth", Kind::Continuous, Unit::Percent, 0, 100, 0.45f},
    {kVibratoRate, "Vibrato rate", Kind::Continuous, Unit::Hertz, 1.1f, 8, 0.8f},
    {kVibratoRandom, "Vibrato random", Kind::Toggle, Unit::None, 0, 1, 0.0f},
    {kSplit, "Split", Kind::Choice, Unit::None, 0, 5, 0.0f},
    {kBassFormants, "Bass formants", Kind::Continuous, Unit::Factor, 1.4f, 2.0f, 0.4f},
    {kBassLevel, "Bass level", Kind::Continuous, Unit::Decibel, -10, 10, 0.45f},
    {kAltoFormants, "Alto formants", Kind::Continuous, Unit::Factor, 0.5f, 0.675f, 0.4f},
    {kAltoLevel, "Alto level", Kind::Continuous, Unit::Decibel, -10, 10, 0.4f},
    {kSection, "Section", Kind::Choice, Unit::None, 0, 3, 0.0f},
    {kFocus, "Focus", Kind::Continuous, Unit::Percent, 0, 100, 1.0f},
    {kBalance, "Balance", Kind::Continuous, Unit::Percent, -100, 100, 0.5f},
    {kMix, "Mix", Kind::Continuous, Unit::Percent, 0, 100, 1.0f},
    {kDryDelay, "Dry delay", Kind::Continuous, Unit::Milliseconds, 0, 250, 0.0f},
    {kDynamicsDepth, "Dynamics depth", Kind::Continuous, Unit::Percent, 0, 100, 0.25f},
    {kDynamicsRate, "Dynamics rate", Kind::Continuous, Unit::Hertz, 0.25f, 5, 0.5f},
    {kDynamicsRandom, "Dynamics random", Kind::Toggle, Unit::None, 0, 1, 1.0f},
    {kUnisonFormants, "Unison formants", Kind::Continuous, Unit::Factor, 0.85f, 1.3f, 0.5f},
    {kUnisonLevel, "Unison level", Kind::Continuous, Unit::Decibel, -10, 10, 0.5f},
    {kGain, "Gain", Kind::Continuous, Unit::Decibel, -20, 20, 0.5f},
    {kTracking, "Tracking", Kind::Choice, Unit::None, 0, 1, 0.0f},
};

// The order in which the effect shows every value on a newly connected
// editor, and in which the editor takes queued values: dynamics depth comes
// before dynamics random, so that the switch of switched-off dynamics shows
// its lit disabled picture.
inline constexpr ParameterIndex kPushOrder[kBoundaryParameterCount] = {
    kClones,       kTiming,         kVibratoDepth, kVibratoRate,  kVibratoRandom, kDynamicsDepth,
    kDynamicsRate, kDynamicsRandom, kSplit,        kBassFormants, kBassLevel,     kUnisonFormants,
    kUnisonLevel,  kAltoFormants,   kAltoLevel,    kSection,      kFocus,         kBalance,
    kMix,          kDryDelay,       kGain,
};

constexpr bool FactsAreInIndexOrder() {
  for (int32_t i = 0; i < kParameterCount; ++i)
    if (kParameterFacts[i].Index != i) return false;
  return true;
}
static_assert(FactsAreInIndexOrder());

constexpr bool PushOrderHasEveryParameterOnce() {
  for (int32_t i = 0; i < kBoundaryParameterCount; ++i) {
    int32_t seen = 0;
    for (ParameterIndex p : kPushOrder) seen += p == i;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(PushOrderHasEveryParameterOnce());

}  // namespace throngwell
