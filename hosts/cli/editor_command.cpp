// throngwell editor: the editor window of an effect instance, drawn without
// a display. The picture comes from the editor code itself, linked into the
// renderer, over a real effect instance that holds the chosen settings.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "editor/editor_snapshot.h"
#include "parameters.h"
#include "platform/gui/bitmap.h"

namespace throngwell::cli {
namespace {

// The ranges and defaults quoted here are repeated by hand in CmdEditor, so a change to either
// needs the same change in the other.
constexpr const char* kEditorHelp =
    "Usage: throngwell editor --png FILE [OPTION]...\n"
    "Draw the effect's editor window, as a host shows it, into a PNG file.\n"
    "\n"
    "Options:\n"
    "  --png FILE              the picture to write (828 x 423 pixels at scale 1)\n"
    "  -p, --preset NAME|FILE  show a factory preset or a preset file\n"
    "  -s, --set NAME=VALUE    set one parameter (repeatable, after --preset)\n"
    "  --scale N               draw at N pixels per pixel, 1..8, as a HiDPI screen\n"
    "                          shows it (default 1)\n"
    "  --dpi N                 the screen resolution the fonts follow, 50..480\n"
    "                          (default 96, whatever the display says)\n"
    "  -h, --help              show this help\n"
    "\n"
    "Example: throngwell editor --png choir.png --preset 'Full choir'\n";

int Usage(const std::string& message) { return UsageError(message, "editor"); }

// A whole number within lo..hi, or false.
bool ParseWhole(std::string_view text, long lo, long hi, long& out) {
  // strtol needs a terminated string, which a string_view does not promise.
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  out = std::strtol(s.c_str(), &end, 10);
  // An empty text would pass the end-of-string test, so it is refused separately; errno catches
  // numbers too large for a long. out is overwritten even when the result is false.
  return !s.empty() && *end == '\0' && errno == 0 && out >= lo && out <= hi;
}

}  // namespace

// Options are only collected in the loop; settings are applied and the picture drawn once the
// whole line has parsed, so a usage error leaves no file behind.
int CmdEditor(Args args) {
  std::string png;
  std::string_view preset;
  bool havePreset = false;
  std::vector<std::string_view> sets;
  long scale = 1;
  long dpi = 96;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (IsHelp(a)) return std::fputs(kEditorHelp, stdout), 0;
    if (a == "-p") a = "--preset";
    if (a == "-s") a = "--set";
    std::string_view value;
    bool inlineValue = false;
    // Only the first '=' splits, so --set=NAME=VALUE yields --set and NAME=VALUE. Short forms are
    // not split: -s=X is an unexpected argument.
    if (const size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    if (a != "--png" && a != "--preset" && a != "--set" && a != "--scale" && a != "--dpi")
      return Usage("editor: unexpected argument '" + std::string(a) + "'");
    if (!inlineValue) {
      if (i + 1 >= args.size()) return Usage("option '" + std::string(a) + "' needs a value");
      // Stepping i past the value keeps the loop from reading it as an option, even if it starts
      // with a dash.
      value = args[++i];
    }
    if (a == "--png") {
      png = value;
    } else if (a == "--preset") {
      // A flag, not an empty preset, marks the option as seen, so --preset "" still counts as
      // given.
      if (havePreset) return Usage("only one --preset may be given");
      preset = value;
      havePreset = true;
    } else if (a == "--set") {
      // Held back until the preset is loaded, so an assignment overrides it wherever it stands on
      // the line.
      sets.push_back(value);
    } else if (a == "--scale") {
      if (!ParseWhole(value, 1, 8, scale)) return Usage("--scale " + std::string(value) + ": expected 1..8");
    } else {
      if (!ParseWhole(value, 50, 480, dpi)) return Usage("--dpi " + std::string(value) + ": expected 50..480");
    }
  }
  if (png.empty()) return Usage("editor needs --png FILE");

  host::StoredValues values = host::DefaultValues();
  if (havePreset)
    if (const int status = ApplyPreset(preset, values, "editor"); status != 0) return status;
  // Assignments run in the order given, and the first bad one ends the command.
  for (std::string_view s : sets)
    if (std::string e = host::ApplyAssignment(s, values); !e.empty()) return Usage(e);

  tw::TBitmap picture;
  const tw::TEditorPictureOptions options{static_cast<int32_t>(dpi), static_cast<int32_t>(scale)};
  if (!tw::RenderEditorPicture(values.data(), picture, options)) {
    std::fprintf(stderr, "throngwell: the editor could not be drawn\n");
    return kRenderError;
  }
  // Cleared so that an error left over from drawing is not reported as the reason the write
  // failed.
  errno = 0;
  if (!picture.SaveToPNG(png)) {
    std::fprintf(stderr, "throngwell: cannot write %s: %s\n", png.c_str(),
                 errno ? std::strerror(errno) : "write failed");
    return kRenderError;
  }
  return 0;
}

}  // namespace throngwell::cli
