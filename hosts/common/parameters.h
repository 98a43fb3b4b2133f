#pragma once

// The parameters and the factory presets as the hosts present them.
//
// The effect stores every parameter as a float in 0..1 (its "knob
// position"). People think in clones, milliseconds, decibels and section
// names instead, so each entry here carries the parameter's name, its unit,
// its range in that unit and the two mappings between the unit and the stored
// value. The command-line renderer, the LV2 wrapper and the generator of the
// LV2 metadata all read this one table, so the hosts cannot disagree about
// what "gain=-6dB" means.
//
// Value syntax (command line, preset files and factory presets alike):
//   clones=24            a count, 1..32
//   split=B:U:A          a name: Unison, Bass, Alto, B:U, U:A, B:U:A
//   section=C            A, B, C or D
//   vibrato-random=on    on/off (also true/false, yes/no, 1/0)
//   gain=-6dB, gain=-6   a number, with or without the parameter's unit: the
//                        value in that unit
//   split=5, section=2   a choice's number
//   gain=knob:0.35       knob: followed by a number: the knob position 0..1
//   clones=raw:0.5       raw: followed by a number: the stored value 0..1 for
//                        any parameter, passed to the effect unchanged

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "throngwell/parameters.h"

namespace throngwell::host {

// The indices, kinds, units, ranges and defaults are the effect's own
// (throngwell/parameters.h); this table adds what the hosts need besides.
using throngwell::kBoundaryParameterCount;
using throngwell::kParameterCount;
using ParameterIndex = throngwell::ParameterIndex;
using enum throngwell::ParameterIndex;
using Kind = throngwell::Kind;
using Unit = throngwell::Unit;

// The suffix a value in this unit carries on the command line ("ms", "%",
// "Hz", "dB", "x"); empty for None.
std::string_view UnitSuffix(Unit unit);

struct Parameter {
  int Index;                 // slot in the effect's parameter table
  std::string_view Name;     // command-line name, e.g. "dry-delay"
  std::string_view Symbol;   // LV2 port symbol, e.g. "dry_delay"
  std::string_view Label;    // for people, e.g. "Dry delay"
  std::string_view Meaning;  // one sentence
  // Kind and Unit share their types' names, so the types are named in full.
  host::Kind Kind;
  host::Unit Unit;
  float Minimum;             // range in the unit (Choice: 0..choices-1)
  float Maximum;
  float StoredDefault;       // the effect's own default, 0..1
  std::span<const std::string_view> Choices;  // names of a Choice
  float (*ToStoredFn)(double user);
  double (*ToUserFn)(float stored);

  // The stored 0..1 value for a value in the unit. Discrete values are
  // rounded to the nearest step, and everything is clamped into the range
  // (hosts may send anything through a port). Continuous values land on a
  // millionth of the knob's travel, so that a value printed in its unit and
  // read back (as an LV2 host does with a port default) gives exactly the
  // stored value again.
  float ToStored(double user) const {
    const float v = ToStoredFn(user);
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;  // NaN becomes 0
  }
  // The value in the unit for a stored value.
  double ToUser(float stored) const { return ToUserFn(stored); }
  double DefaultUser() const { return ToUserFn(StoredDefault); }
};

// All parameters, in index order.
std::span<const Parameter, kParameterCount> Parameters();

// Looks a parameter up by its command-line name or LV2 symbol
// (case-insensitive); nullptr when there is none.
const Parameter* FindParameter(std::string_view name);

// A stored value written for people: "24", "B:U:A", "-6.0 dB", "on".
std::string FormatUser(const Parameter& p, float stored);

// The stored values of every parameter.
using StoredValues = std::array<float, kParameterCount>;
StoredValues DefaultValues();

// The stored value of one parameter.
inline float& ValueOf(StoredValues& values, ParameterIndex i) { return values[static_cast<size_t>(i)]; }
inline float ValueOf(const StoredValues& values, ParameterIndex i) { return values[static_cast<size_t>(i)]; }

// The outcome of reading one value or one assignment.
struct Parsed {
  bool Ok = false;
  float Stored = 0.0f;
  std::string Error;  // set when !ok: a sentence for the user
};

// Reads a value in the syntax above for one parameter.
Parsed ParseValue(const Parameter& p, std::string_view text);

// Reads "NAME=VALUE" and stores the value into values. Returns the error
// sentence, or an empty string on success.
std::string ApplyAssignment(std::string_view assignment, StoredValues& values);

struct Preset {
  std::string_view Name;         // "Full choir"
  std::string_view Description;  // one sentence
  std::span<const std::string_view> Settings;  // "NAME=VALUE" on top of the defaults
};

// The factory presets; the first is "Default".
std::span<const Preset> FactoryPresets();

// Finds a factory preset by its name, ignoring case, spaces, hyphens and
// underscores ("full-choir" finds "Full choir"); nullptr when there is none.
const Preset* FindPreset(std::string_view name);

// The stored values of a factory preset: the defaults with its settings on top.
StoredValues PresetValues(const Preset& preset);

// Reads a preset file: one NAME=VALUE per line, '#' starts a comment, blank
// lines are skipped. The assignments are applied on top of values. Returns
// the error sentence (naming the file and line), or an empty string.
std::string ApplyPresetFile(const std::string& path, StoredValues& values);

// A name for URIs and files: "Full choir" -> "full-choir".
std::string PresetSlug(std::string_view name);

}  // namespace throngwell::host
