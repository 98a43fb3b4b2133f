// `throngwell params` and `throngwell presets`: the shared parameter and
// preset table, printed for people.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "parameters.h"

namespace throngwell::cli {
namespace {

// Both commands let OnlyHelp deal with their arguments first, then print rows from the host tables
// to standard output and return an exit status. CmdParams goes through the parameter table twice,
// once to measure the columns and once to print them, so both passes must format a cell the same
// way.
constexpr const char* kParamsHelp =
    "Usage: throngwell params\n"
    "List every parameter: its name, range in its unit, default and meaning.\n";

constexpr const char* kPresetsHelp =
    "Usage: throngwell presets\n"
    "List the factory presets and the settings each one makes on top of the\n"
    "defaults. Use them with 'throngwell render --preset NAME'.\n";

// The limits are held in the user's unit while FormatUser takes a stored value, so each goes
// through ToStored first and prints in the same form as the defaults.
std::string RangeOf(const host::Parameter& p) {
  if (p.Kind == host::Kind::Choice) {
    std::string s;
    for (std::string_view c : p.Choices) s += (s.empty() ? "" : " | ") + std::string(c);
    return s;
  }
  if (p.Kind == host::Kind::Toggle) return "on | off";
  const std::string lo = host::FormatUser(p, p.ToStored(p.Minimum));
  const std::string hi = host::FormatUser(p, p.ToStored(p.Maximum));
  // Limits that print as 1 and 8 give "1..8" for a count and "1 .. 8" for other kinds.
  return p.Kind == host::Kind::Count ? lo + ".." + hi : lo + " .. " + hi;
}

// Refuses any argument but --help; returns -1 to go on, else the exit status.
int OnlyHelp(Args args, const char* help, std::string_view command) {
  // The first argument decides, since both branches return: "--help x" prints the help and gives
  // 0, "x --help" is a usage error.
  for (std::string_view a : args) {
    if (IsHelp(a)) return std::fputs(help, stdout), 0;
    return UsageError(std::string(command) + ": unexpected argument '" + std::string(a) + "'", command);
  }
  return -1;
}

}  // namespace

int CmdParams(Args args) {
  // Printed help gives 0 and must end the command too, hence >= 0 and not > 0.
  if (const int status = OnlyHelp(args, kParamsHelp, "params"); status >= 0) return status;
  // Each column as wide as its widest entry, so that no row runs into the next column.
  size_t nameWidth = 16, rangeWidth = 5, defaultWidth = 7;
  // The starting widths 5 and 7 are the lengths of RANGE and DEFAULT, so the headings fit over
  // shorter entries.
  for (const host::Parameter& p : host::Parameters()) {
    nameWidth = std::max(nameWidth, p.Name.size());
    rangeWidth = std::max(rangeWidth, RangeOf(p).size());
    defaultWidth = std::max(defaultWidth, host::FormatUser(p, p.StoredDefault).size());
  }
  const auto row = [&](const std::string& name, const std::string& range, const std::string& def,
                       const std::string& meaning) {
    std::printf("%-*s %-*s  %-*s  %s\n", static_cast<int>(nameWidth), name.c_str(), static_cast<int>(rangeWidth),
                range.c_str(), static_cast<int>(defaultWidth), def.c_str(), meaning.c_str());
  };
  row("NAME", "RANGE", "DEFAULT", "MEANING");
  for (const host::Parameter& p : host::Parameters())
    row(std::string(p.Name), RangeOf(p), host::FormatUser(p, p.StoredDefault), std::string(p.Meaning));
  std::printf(
      "\nValues are written in the parameter's unit, with or without it: gain=-3 and gain=-3dB are the same.\n"
      "Units: ms, %%, Hz, dB, x (a factor). knob:V sets the knob position 0..1 of any parameter,\n"
      "raw:V its stored value 0..1 unchanged.\n");
  return 0;
}

int CmdPresets(Args args) {
  if (const int status = OnlyHelp(args, kPresetsHelp, "presets"); status >= 0) return status;
  for (const host::Preset& p : host::FactoryPresets()) {
    // The format ends in three spaces because each setting brings its own leading one, which lines
    // the settings up with the description at four.
    std::printf("%s\n    %s\n   ", std::string(p.Name).c_str(), std::string(p.Description).c_str());
    for (std::string_view s : p.Settings) std::printf(" %s", std::string(s).c_str());
    std::printf("\n");
  }
  return 0;
}

}  // namespace throngwell::cli
