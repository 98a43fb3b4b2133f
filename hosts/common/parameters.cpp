/*
 * Converts parameter settings between the text a user writes and the stored 0..1 values. An
 * assignment goes through ApplyAssignment, which finds the table entry, and ParseValue, which
 * checks the text and calls the entry's ToStored; the result lands in the StoredValues slot given
 * by the entry's Index. FormatUser takes the way back through ToUser. Factory presets and preset
 * files are lists of the same assignments, so they follow the same rules as the command line. The
 * tables are constant, callers own the values, and bad input comes back as an error text.
 */
#include "parameters.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace throngwell::host {
namespace {

// Continuous values land on a millionth of the knob's travel (see ToStored).
float Snap(double v) { return static_cast<float>(std::nearbyint(v * 1e6) / 1e6); }

// The clamp is done on the double because converting an out-of-range or NaN double to int is
// undefined; NaN and infinities give lo. Halves go to the even neighbour in the default rounding
// mode, so 15.5 becomes 16 and 2.5 becomes 2.
int RoundToInt(double v, int lo, int hi) {
  if (!std::isfinite(v)) return lo;
  return static_cast<int>(std::clamp(std::nearbyint(v), static_cast<double>(lo), static_cast<double>(hi)));
}

// --- mappings: value in the unit <-> stored 0..1 ---------------------------

// Clones N = Round(31 v) + 1.
float ClonesToStored(double n) { return static_cast<float>((RoundToInt(n, 1, 32) - 1) / 31.0); }
// 16 clones are stored as 15/31, about 0.484, and come back as 15 + 1. Knob position 0.5 gives
// 15.5, which rounds to 16, so 17 clones.
double ClonesToUser(float v) { return RoundToInt(31.0 * v, 0, 31) + 1; }

// The longest clone delay: 1 ms + 9 ms * (29 v + 1), 10..271 ms.
float TimingToStored(double ms) { return Snap((ms - 10.0) / 261.0); }
// 1 + 9 * (29 v + 1) is 10 + 261 v. 60 ms is stored as 50/261, snapped to 0.191571, and reads back
// as 60.00003 ms, so snapping does not show in the printed decimal.
double TimingToUser(float v) { return 10.0 + 261.0 * v; }

// Percent of the knob: vibrato depth, focus, mix, dynamics depth.
float PercentToStored(double pc) { return Snap(pc / 100.0); }
double PercentToUser(float v) { return 100.0 * v; }

// Vibrato rate 1.1 * (8/1.1)^v Hz.
const double kVibratoSpan = std::log(8.0 / 1.1);
// Zero and below have no logarithm, so they give -1, a value outside the stored range, instead of
// an infinity or NaN. 4 Hz gives log(4/1.1) / log(8/1.1), about 0.651.
float VibratoRateToStored(double hz) { return Snap(hz > 0.0 ? std::log(hz / 1.1) / kVibratoSpan : -1.0); }
// Equal knob steps multiply the rate by equal factors: the middle is the geometric mean of 1.1 and
// 8, about 2.97 Hz, not 4.55.
double VibratoRateToUser(float v) { return 1.1 * std::exp(kVibratoSpan * v); }

float ToggleToStored(double on) { return on >= 0.5 ? 1.0f : 0.0f; }
// Tracking uses this pair too, where the 0 or 1 it returns is the index into kTrackingNames.
double ToggleToUser(float v) { return v >= 0.5f ? 1.0 : 0.0; }

// Split mode Round(5 v), stored as mode/5.
float SplitToStored(double mode) { return static_cast<float>(RoundToInt(mode, 0, 5) / 5.0); }
// Positions between steps go to the nearest mode: 0.5 gives 2.5, rounds to the even 2 and so means
// Alto.
double SplitToUser(float v) { return RoundToInt(5.0 * v, 0, 5); }

// Section Round(3.99 v + 0.5) modulo 4, stored as section/4.
float SectionToStored(double s) { return static_cast<float>(RoundToInt(s, 0, 3) / 4.0); }
// Dividing by 4 on the way in fits this formula: D is stored as 0.75, which gives 3.4925 and
// rounds to 3. Position 0 gives exactly 0.5, which goes to the even 0, so A. The top of the knob
// gives 4.49, rounds to 4 and wraps to A as well.
double SectionToUser(float v) {
  const double s = std::nearbyint(3.99 * v + 0.5);
  // The finite test and fabs keep the result within 0..3 even for an odd stored value, so it can
  // serve as an index.
  return std::isfinite(s) ? std::fmod(std::fabs(s), 4.0) : 0.0;
}

// Bass formant factor 2.0 - 0.6 v.
float BassFormantsToStored(double f) { return Snap((2.0 - f) / 0.6); }
// The mapping falls: a higher stored value is a lower factor. 1.6 is stored as 0.4/0.6, snapped to
// 0.666667.
double BassFormantsToUser(float v) { return 2.0 - 0.6 * v; }

// Alto formant factor 0.5 + 0.175 v.
float AltoFormantsToStored(double f) { return Snap((f - 0.5) / 0.175); }
// The whole travel covers only 0.5..0.675; a factor of 0.6 is stored as 0.1/0.175, snapped to
// 0.571429.
double AltoFormantsToUser(float v) { return 0.5 + 0.175 * v; }

// Unison formant factor: 0.85..1.0 on the lower half of the knob, 1.0..1.3 on
// the upper half.
float UnisonFormantsToStored(double f) { return Snap(f < 1.0 ? (f - 0.85) / 0.3 : 0.5 + (f - 1.0) / 0.6); }
// Both halves meet at 1.0 for v = 0.5, and the upper one is twice as steep. The inverse has to
// split at the same point: 0.925 is stored as 0.25 and 1.15 as 0.75.
double UnisonFormantsToUser(float v) { return v < 0.5f ? 0.85 + 2.0 * v * 0.15 : 1.0 + 2.0 * (v - 0.5) * 0.3; }

// Section levels: 10^((v - 0.5) * 20 / 20), -10..+10 dB.
float LevelToStored(double db) { return Snap(0.5 + db / 20.0); }
// The middle of the knob is 0 dB, and +3 dB is stored as 0.65.
double LevelToUser(float v) { return (v - 0.5) * 20.0; }

// Balance: 0 left, 0.5 even, 1 right, shown as -100..+100 %.
float BalanceToStored(double pc) { return Snap(0.5 + pc / 200.0); }
// -50 % is stored as 0.25 and +50 % as 0.75.
double BalanceToUser(float v) { return (v - 0.5) * 200.0; }

// Dry delay Round(0.25 v rate) samples: 0..250 ms.
float DryDelayToStored(double ms) { return Snap(ms / 250.0); }
// Works in milliseconds, so the stored value does not depend on the sample rate: 120 ms is 0.48.
double DryDelayToUser(float v) { return 250.0 * v; }

// Dynamics: each swing up or down lasts 0.1 + 1.9 (1 - v) seconds, so the
// rise-and-fall rate is 1 / (2 * that): 0.25..5 Hz.
float DynamicsRateToStored(double hz) { return Snap(hz > 0.0 ? 1.0 - (0.5 / hz - 0.1) / 1.9 : -1.0); }
double DynamicsRateToUser(float v) { return 0.5 / (0.1 + 1.9 * (1.0 - v)); }

// Output gain 10^((v - 0.5) * 40 / 20), -20..+20 dB.
float GainToStored(double db) { return Snap(0.5 + db / 40.0); }
// -6 dB is stored as 0.35.
double GainToUser(float v) { return (v - 0.5) * 40.0; }

// The position in the array is the mode number that SplitToStored divides by 5, so reordering the
// names changes what stored values mean.
constexpr std::string_view kSplitNames[] = {"Unison", "Bass", "Alto", "B:U", "U:A", "B:U:A"};
// Indexed by the 0..3 that SectionToUser returns, so the order is fixed here too.
constexpr std::string_view kSectionNames[] = {"A", "B", "C", "D"};
constexpr std::string_view kTrackingNames[] = {"Classic", "Refined"};
// For parameters that are not choices. A Choice entry must not use it: FormatUser clamps its index
// to size - 1 and needs at least one name.
constexpr std::span<const std::string_view> kNoChoices{};

// An entry of the table: the effect's facts of the parameter and what the
// hosts add, the names, the meaning, the choices and the mappings. The hosts
// default to Refined tracking where the effect keeps Classic.
constexpr float kRefined = 1.0f;
// A negative hostDefault stands for "use the effect's default"; it cannot be mistaken for a real
// one, as stored values lie in 0..1. The kind, unit, label and range come from kParameterFacts by
// index, so the mappings passed in must agree with the range held there.
constexpr Parameter Entry(ParameterIndex index, std::string_view name, std::string_view symbol,
                          std::string_view meaning, std::span<const std::string_view> choices,
                          float (*toStored)(double), double (*toUser)(float), float hostDefault = -1.0f) {
  const throngwell::ParameterFacts& f = throngwell::kParameterFacts[index];
  return {index,   name,     symbol,    f.Label,   meaning,
          f.Kind,  f.Unit,   f.Minimum, f.Maximum, hostDefault >= 0.0f ? hostDefault : f.StoredDefault,
          choices, toStored, toUser};
}

// Constant-initialised: hosts read it from their own static initialisers.
constexpr std::array<Parameter, kParameterCount> kParameters = {{
    Entry(kClones, "clones", "clones", "Number of clone voices in the ensemble.", kNoChoices, ClonesToStored,
          ClonesToUser),
    Entry(kTiming, "timing", "timing",
          "Timing spread: how far behind the solo the latest clone sings (the earliest follows after 1 ms).",
          kNoChoices, TimingToStored, TimingToUser),
    Entry(kVibratoDepth, "vibrato-depth", "vibrato_depth", "Depth of each clone's pitch vibrato.", kNoChoices,
          PercentToStored, PercentToUser),
    Entry(kVibratoRate, "vibrato-rate", "vibrato_rate",
          "Centre speed of the vibrato; each clone sings a little faster or slower. With 1 to 3 clones and random "
          "vibrato off the same setting spans 0.75..12 Hz instead, so the default 5.38 Hz is heard at about 7 Hz.",
          kNoChoices, VibratoRateToStored, VibratoRateToUser),
    Entry(kVibratoRandom, "vibrato-random", "vibrato_random",
          "Each vibrato swing borrows the shape of a random clone, scaled at random.", kNoChoices, ToggleToStored,
          ToggleToUser),
    Entry(kSplit, "split", "split",
          "Which sections sing: Unison, Bass (an octave down), Alto (an octave up), or a mix of them.", kSplitNames,
          SplitToStored, SplitToUser),
    Entry(kBassFormants, "bass-formants", "bass_formants",
          "Formant factor of the bass section: 2.0 keeps the solo's vowel colour, lower is darker and bigger.",
          kNoChoices, BassFormantsToStored, BassFormantsToUser),
    Entry(kBassLevel, "bass-level", "bass_level", "Level of the bass section.", kNoChoices, LevelToStored, LevelToUser),
    Entry(kAltoFormants, "alto-formants", "alto_formants",
          "Formant factor of the alto section: 0.5 keeps the solo's vowel colour, higher is brighter and smaller.",
          kNoChoices, AltoFormantsToStored, AltoFormantsToUser),
    Entry(kAltoLevel, "alto-level", "alto_level", "Level of the alto section.", kNoChoices, LevelToStored, LevelToUser),
    Entry(kSection, "section", "section",
          "Seating of the clones (A to D): which clone gets which delay and stereo place.", kSectionNames,
          SectionToStored, SectionToUser),
    Entry(kFocus, "focus", "focus", "Width of the stereo spread: 0 % puts every clone in the middle.", kNoChoices,
          PercentToStored, PercentToUser),
    Entry(kBalance, "balance", "balance", "Position of the spread: -100 % left, 0 even, +100 % right.", kNoChoices,
          BalanceToStored, BalanceToUser),
    Entry(kMix, "mix", "mix", "Share of the ensemble in the output; the rest is the dry solo.", kNoChoices,
          PercentToStored, PercentToUser),
    Entry(kDryDelay, "dry-delay", "dry_delay", "Delay of the dry solo in the mix.", kNoChoices, DryDelayToStored,
          DryDelayToUser),
    Entry(kDynamicsDepth, "dynamics-depth", "dynamics_depth", "How far each clone's loudness swings (off below 2 %).",
          kNoChoices, PercentToStored, PercentToUser),
    Entry(kDynamicsRate, "dynamics-rate", "dynamics_rate",
          "Speed of the loudness swing, one rise and fall per period (each clone varies around it).", kNoChoices,
          DynamicsRateToStored, DynamicsRateToUser),
    Entry(kDynamicsRandom, "dynamics-random", "dynamics_random", "Each loudness swing takes a random length and depth.",
          kNoChoices, ToggleToStored, ToggleToUser),
    Entry(kUnisonFormants, "unison-formants", "unison_formants",
          "Formant factor of the unison section; 1.0 leaves the unison voices unshifted.", kNoChoices,
          UnisonFormantsToStored, UnisonFormantsToUser),
    Entry(kUnisonLevel, "unison-level", "unison_level", "Level of the unison section and of the dry solo.", kNoChoices,
          LevelToStored, LevelToUser),
    Entry(kGain, "gain", "gain", "Output gain.", kNoChoices, GainToStored, GainToUser),
    Entry(kTracking, "tracking", "tracking",
          "How the bass and alto sections follow the pitch: Classic as the Windows effect, or Refined.", kTrackingNames,
          ToggleToStored, ToggleToUser, kRefined),
}};

// --- presets ----------------------------------------------------------------

// Each preset's gain leaves at least 1 dB of headroom below the input's peak:
// the clones add up, most of all where sections an octave apart meet, so a
// full-scale sawtooth anywhere from 65 Hz to 1 kHz comes out at -1 dBFS or
// below (measured, with half a decibel to spare). The default's gain is the
// effect's own.

constexpr std::string_view kDefault[] = {"clones=16"};
// Parameters that a preset does not list stay at DefaultValues, so changing a default changes the
// presets that leave it out. The strings are parsed like user input, units included.
constexpr std::string_view kSmall[] = {"clones=4",  "timing=60ms",        "vibrato-depth=35%",
                                       "focus=60%", "dynamics-depth=20%", "gain=-2dB"};
// timing=240ms is stored as 230/261, about 0.881, and section=B as 0.25.
constexpr std::string_view kBig[] = {"clones=32",          "timing=240ms", "vibrato-depth=50%", "focus=100%",
                                     "dynamics-depth=35%", "section=B",    "gain=-6dB"};
// Values are in the parameter's unit: 4Hz lands at about 0.651 of the vibrato knob and -7dB at
// 0.325 of the gain knob.
constexpr std::string_view kMonks[] = {"split=Bass",         "clones=12",       "timing=120ms",
                                       "bass-formants=1.6x", "bass-level=+3dB", "vibrato-depth=25%",
                                       "vibrato-rate=4Hz",   "focus=80%",       "gain=-7dB"};
// split=Alto is choice 2, stored as 0.4.
constexpr std::string_view kChildren[] = {"split=Alto",         "clones=12",       "timing=100ms",
                                          "alto-formants=0.6x", "alto-level=+2dB", "vibrato-depth=40%",
                                          "vibrato-rate=6Hz",   "focus=90%",       "gain=-8dB"};
// The colons in B:U:A are harmless, since an assignment is split at '=' only; the name is choice
// 5, stored as 1.0.
constexpr std::string_view kFull[] = {"split=B:U:A",       "clones=24",          "timing=180ms",
                                      "bass-level=+2dB",   "alto-level=0dB",     "section=C",
                                      "vibrato-depth=45%", "dynamics-depth=30%", "gain=-7dB"};
// mix=60% leaves 40 % of the dry solo in the output, and 20ms is stored as 10/261, about 0.038.
constexpr std::string_view kDoubler[] = {"clones=2", "timing=20ms", "vibrato-depth=15%", "focus=70%",
                                         "mix=60%",  "dynamics-depth=10%", "dynamics-random=off"};

// FindPreset returns the first entry whose name matches with case, spaces, dashes and underscores
// ignored, so new names must differ in more than these.
const Preset kPresets[] = {
    {"Default", "The effect's own settings: 16 unison clones.", kDefault},
    {"Small ensemble", "Four voices close together, a narrow stage.", kSmall},
    {"Big choir", "All 32 clones, spread wide and late.", kBig},
    {"Monks", "Twelve voices an octave below the solo, dark and slow.", kMonks},
    {"Children", "Twelve voices an octave above the solo, light and quick.", kChildren},
    {"Full choir", "Bass, unison and alto sections together, 24 voices.", kFull},
    {"Doubler", "Two clones, 1 ms and 20 ms behind the solo, mixed with the dry take.", kDoubler},
};

// --- text helpers -----------------------------------------------------------

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Comparing the sizes first keeps std::equal from reading past the end of b. The casts are
  // needed because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The result is a view into the caller's text, valid only as long as that text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A decimal number at the start of s (an optional sign, digits, a point, an
// exponent); the rest of s is left in rest. Fails on no number or a
// non-finite one.
bool ReadNumber(std::string_view s, double& out, std::string_view& rest) {
  // The sign is taken off by hand because from_chars accepts a leading minus but not a plus.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Without this test a second sign would reach from_chars, and "+-5" would pass as -5.
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  // from_chars also reads "inf" and "nan", hence the finite test. out may already hold such a
  // value on failure, so callers use it only after true.
  if (ec != std::errc() || !std::isfinite(out)) return false;
  if (negative) out = -out;
  // For "6Hz" the rest is "Hz"; the caller decides whether a suffix is allowed.
  rest = s.substr(static_cast<size_t>(end - s.data()));
  return true;
}

std::string Number(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

int DecimalsFor(const Parameter& p) {
  switch (p.Unit) {
    case Unit::Hertz: return 2;
    case Unit::Factor: return 3;
    default: return 1;
  }
}

std::string RangeText(const Parameter& p) {
  const int d = p.Unit == Unit::Factor ? 2 : (p.Unit == Unit::Hertz ? 2 : 0);
  std::string s = Number(p.Minimum, d) + ".." + Number(p.Maximum, d);
  if (p.Unit == Unit::Factor) return s + " (factor, write e.g. " + Number(p.Maximum, 2) + "x)";
  if (p.Unit == Unit::None) return s;
  return s + " " + std::string(UnitSuffix(p.Unit));
}

// The text must be longer than the prefix, so a lone "knob:" is not taken as a knob position and
// ends in the error of the parameter's own kind.
bool HasPrefix(std::string_view text, std::string_view prefix) {
  return text.size() > prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// The stored 0 is only a filler and, on its own, looks like a valid setting; test Ok before using
// Stored.
Parsed Fail(std::string msg) { return Parsed{false, 0.0f, std::move(msg)}; }
Parsed Good(float v) { return Parsed{true, v, {}}; }

// "Full choir", "full-choir" and "FULL_CHOIR" all become "fullchoir".
std::string SlugKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

}  // namespace

// Used for printing and for checking input alike, so a changed suffix also changes what ParseValue
// accepts.
std::string_view UnitSuffix(Unit unit) {
  switch (unit) {
    case Unit::Milliseconds: return "ms";
    case Unit::Percent: return "%";
    case Unit::Hertz: return "Hz";
    case Unit::Decibel: return "dB";
    case Unit::Factor: return "x";
    case Unit::None: break;
  }
  return "";
}

std::span<const Parameter, kParameterCount> Parameters() { return kParameters; }

// Matches either spelling, dry-delay or dry_delay, whatever the case. The pointer refers to the
// constant table and needs no freeing; an unknown name gives nullptr.
const Parameter* FindParameter(std::string_view name) {
  for (const Parameter& p : kParameters) {
    if (EqualNoCase(name, p.Name) || EqualNoCase(name, p.Symbol)) return &p;
  }
  return nullptr;
}

// Converts through ToUser first, so a position between two steps prints as the step it rounds to.
std::string FormatUser(const Parameter& p, float stored) {
  const double u = p.ToUser(stored);
  switch (p.Kind) {
    case Kind::Count: return Number(u, 0);
    case Kind::Toggle: return u >= 0.5 ? "on" : "off";
    // The clamp keeps the index inside Choices whatever the mapping returns.
    case Kind::Choice: return std::string(p.Choices[static_cast<size_t>(std::clamp(static_cast<int>(u), 0,
                                                                                    static_cast<int>(p.Choices.size()) - 1))]);
    case Kind::Continuous: break;
  }
  std::string s = Number(u, DecimalsFor(p));
  // Zero and above get a plus: a level stored as 0.65 prints as "+3.0 dB" and 0.5 as "+0.0 dB".
  if (p.Unit == Unit::Decibel && u >= 0.0) s = "+" + s;
  if (p.Unit == Unit::Factor) return s + "x";
  return s + " " + std::string(UnitSuffix(p.Unit));
}

// Each default is written through the entry's Index, so the result does not rely on the order of
// the table.
StoredValues DefaultValues() {
  StoredValues v{};
  for (const Parameter& p : kParameters) v[static_cast<size_t>(p.Index)] = p.StoredDefault;
  return v;
}

// The prefixes raw: and knob: are tried first and work for any kind of parameter; after that the
// kind decides how the text is read. Checks come before ToStored because most mappings do not
// limit their result themselves.
Parsed ParseValue(const Parameter& p, std::string_view text) {
  text = Trim(text);
  const std::string shown = std::string(p.Name) + "=" + std::string(text);
  if (text.empty()) return Fail(std::string(p.Name) + ": missing value");

  double v = 0.0;
  std::string_view rest;
  if (HasPrefix(text, "raw:")) {
    if (!ReadNumber(text.substr(4), v, rest) || !Trim(rest).empty())
      return Fail(shown + ": raw: must be followed by a number");
    if (v < 0.0 || v > 1.0) return Fail(shown + " is out of range (raw values are 0..1)");
    // Neither snapped nor moved to a step: split=raw:0.5 stays 0.5, while split=knob:0.5 becomes
    // mode 2 and is stored as 0.4.
    return Good(static_cast<float>(v));
  }
  if (HasPrefix(text, "knob:")) {
    if (!ReadNumber(text.substr(5), v, rest) || !Trim(rest).empty())
      return Fail(shown + ": knob: must be followed by a number");
    if (v < 0.0 || v > 1.0) return Fail(shown + " is out of range (knob positions are 0..1)");
    // A discrete parameter's knob position lands on its nearest step, as the
    // effect's own mapping rounds it.
    return Good(p.Kind == Kind::Continuous ? Snap(v) : p.ToStored(p.ToUser(static_cast<float>(v))));
  }

  switch (p.Kind) {
    case Kind::Count:
      // Text after the number is refused, since a count has no unit. The test is on the value, so
      // 24.0 passes and 24.5 does not.
      if (!ReadNumber(text, v, rest) || !rest.empty() || v != std::floor(v))
        return Fail(shown + ": expected a whole number " + RangeText(p));
      if (v < p.Minimum || v > p.Maximum) return Fail(shown + " is out of range (" + RangeText(p) + ")");
      return Good(p.ToStored(v));
    // Only the listed words count: a number such as 0.5 is refused rather than rounded to on or
    // off.
    case Kind::Toggle:
      for (std::string_view on : {"on", "true", "yes", "1"})
        if (EqualNoCase(text, on)) return Good(1.0f);
      for (std::string_view off : {"off", "false", "no", "0"})
        if (EqualNoCase(text, off)) return Good(0.0f);
      return Fail(shown + ": expected on or off");
    // Names are tried before numbers, so a choice whose name is itself a number would win over the
    // index. section=D and section=3 both store 0.75.
    case Kind::Choice: {
      for (size_t i = 0; i < p.Choices.size(); ++i)
        if (EqualNoCase(text, p.Choices[i])) return Good(p.ToStored(static_cast<double>(i)));
      // The choice's number, as an LV2 port carries it (split=5 is B:U:A).
      if (ReadNumber(text, v, rest) && rest.empty() && v == std::floor(v) && v >= p.Minimum && v <= p.Maximum)
        return Good(p.ToStored(v));
      std::string names;
      for (std::string_view c : p.Choices) names += (names.empty() ? "" : ", ") + std::string(c);
      return Fail(shown + ": unknown " + std::string(p.Name) + " (one of " + names + ", or their numbers 0.." +
                  Number(p.Maximum, 0) + ")");
    }
    case Kind::Continuous: break;
  }

  // A number, with or without its unit, is the value in the unit.
  if (!ReadNumber(text, v, rest)) return Fail(shown + ": expected a number");
  // Trimming allows a space between number and unit, so "6 Hz" and "6Hz" are the same.
  rest = Trim(rest);
  if (!rest.empty() && !EqualNoCase(rest, UnitSuffix(p.Unit)))
    return Fail(shown + ": wrong unit '" + std::string(rest) + "' (" + RangeText(p) + ")");
  // Accept what rounds onto the ends of the range in the last printed digit.
  const double slack = 1e-6 * (p.Maximum - p.Minimum);
  // The slack is a millionth of the range: on 0..100 it is 0.0001, so 100.00005 passes and 100.001
  // is refused.
  if (v < p.Minimum - slack || v > p.Maximum + slack)
    return Fail(shown + " is out of range (" + RangeText(p) + "; knob:V sets the knob position 0..1)");
  // The LV2 port carries the value as a float: round it the same way here.
  return Good(p.ToStored(static_cast<float>(v)));
}

// Splits at the first '=' and returns an empty string on success. values is written in the last
// step only, so a refused assignment leaves it unchanged.
std::string ApplyAssignment(std::string_view assignment, StoredValues& values) {
  const size_t eq = assignment.find('=');
  // (Appended piece by piece: GCC 12 warns falsely about prepending to a
  // temporary string here.)
  if (eq == std::string_view::npos) return std::string("'").append(assignment).append("': expected NAME=VALUE");
  const std::string_view name = Trim(assignment.substr(0, eq));
  const Parameter* p = FindParameter(name);
  if (!p) return "unknown parameter '" + std::string(name) + "' (see 'throngwell params')";
  const Parsed r = ParseValue(*p, assignment.substr(eq + 1));
  if (!r.Ok) return r.Error;
  values[static_cast<size_t>(p->Index)] = r.Stored;
  return {};
}

std::span<const Preset> FactoryPresets() { return kPresets; }

const Preset* FindPreset(std::string_view name) {
  // A name made only of spaces, dashes or underscores gives an empty key, which the loop refuses
  // to match.
  const std::string key = SlugKey(name);
  for (const Preset& p : kPresets)
    if (!key.empty() && SlugKey(p.Name) == key) return &p;
  return nullptr;
}

// Starts from the defaults, not from the caller's current settings, so the result is the same
// whatever was set before.
StoredValues PresetValues(const Preset& preset) {
  StoredValues v = DefaultValues();
  for (std::string_view s : preset.Settings) {
    // Factory settings are checked by the tests; a bad one would be a build
    // fault, not a user error, so it is simply not applied.
    (void)ApplyAssignment(s, v);
  }
  return v;
}

// All or nothing: the lines are applied to a copy, and values is assigned only after the whole
// file has been read without error. Parameters that the file does not name keep the caller's
// values.
std::string ApplyPresetFile(const std::string& path, StoredValues& values) {
  std::ifstream in(path, std::ios::binary);
  // ApplyPreset recognises read failures by the opening words "cannot read" here and at the end of
  // the function.
  if (!in) return "cannot read preset file '" + path + "': " + std::strerror(errno);
  std::string line;
  int number = 0;
  StoredValues v = values;
  while (std::getline(in, line)) {
    ++number;
    std::string_view s = line;
    // The file is opened in binary mode, so the '\r' of a Windows line ending is still there and
    // would fail the control character test below.
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    // Runs before comments are cut, so control characters inside a comment are refused too; tabs
    // are allowed.
    if (std::any_of(s.begin(), s.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) && c != '\t'; }))
      return "'" + path + "' is not a preset file (line " + std::to_string(number) +
             " holds binary data; a preset file holds NAME=VALUE lines)";
    // A '#' starts a comment anywhere in the line, so "gain=-6dB # quieter" works and no value can
    // contain one.
    if (const size_t hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
    s = Trim(s);
    if (s.empty()) continue;
    // The first bad line ends the reading, with the path and line number put before the reason.
    if (std::string e = ApplyAssignment(s, v); !e.empty()) return path + ":" + std::to_string(number) + ": " + e;
  }
  // getline stops at the end of the file and on a read error alike; bad() tells them apart, so a
  // partly read file is not applied.
  if (in.bad()) return "cannot read preset file '" + path + "'";
  values = v;
  return {};
}

// Unlike SlugKey this keeps the word breaks: "Full choir" becomes "full-choir". FindPreset accepts
// the result, since it ignores dashes. A run of other characters gives one dash, and none is left
// at either end.
std::string PresetSlug(std::string_view name) {
  std::string slug;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!slug.empty() && slug.back() != '-')
      slug += '-';
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace throngwell::host
