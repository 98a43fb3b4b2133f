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

constexpr const char* kEditorHelp =
    "Usage: throngwell editor --png FILE [OPTION]...\n"
    "Draw the effect's editor window, as a host shows it, into a PNG file.\n"
    "\n"
    "Options:\n"
    "  --png FILE              the picture to write (828 x 423 pixels at scale 1)\n"
    "  -p, --preset NAME|FILE  show a factory preset or a preset file\n"
    "  -s, --set NAME=VALUE    set one parameter (repeatable, after --preset)\n"
    "  --scale N               enlarge the picture N times, 1..8 (default 1)\n"
    "  -h, --help              show this help\n"
    "\n"
    "Example: throngwell editor --png choir.png --preset 'Full choir'\n";

int Usage(const std::string& message) { return UsageError(message, "editor"); }

void Enlarge(const tw::TBitmap& b, int32_t scale, tw::TBitmap& out) {
  out.SetSize(b.Width() * scale, b.Height() * scale);
  for (int32_t y = 0; y < out.Height(); ++y)
    for (int32_t x = 0; x < out.Width(); ++x) out.SetPixel(x, y, b.Pixel(x / scale, y / scale));
}

}  // namespace

int CmdEditor(Args args) {
  std::string png;
  std::string_view preset;
  bool havePreset = false;
  std::vector<std::string_view> sets;
  long scale = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (IsHelp(a)) return std::fputs(kEditorHelp, stdout), 0;
    if (a == "-p") a = "--preset";
    if (a == "-s") a = "--set";
    std::string_view value;
    bool inlineValue = false;
    if (const size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    if (a != "--png" && a != "--preset" && a != "--set" && a != "--scale")
      return Usage("editor: unexpected argument '" + std::string(a) + "'");
    if (!inlineValue) {
      if (i + 1 >= args.size()) return Usage("option '" + std::string(a) + "' needs a value");
      value = args[++i];
    }
    if (a == "--png") {
      png = value;
    } else if (a == "--preset") {
      if (havePreset) return Usage("only one --preset may be given");
      preset = value;
      havePreset = true;
    } else if (a == "--set") {
      sets.push_back(value);
    } else {
      const std::string s(value);
      char* end = nullptr;
      errno = 0;
      scale = std::strtol(s.c_str(), &end, 10);
      if (s.empty() || *end != '\0' || errno != 0 || scale < 1 || scale > 8)
        return Usage("--scale " + s + ": expected 1..8");
    }
  }
  if (png.empty()) return Usage("editor needs --png FILE");

  host::StoredValues values = host::DefaultValues();
  if (havePreset)
    if (const int status = ApplyPreset(preset, values, "editor"); status != 0) return status;
  for (std::string_view s : sets)
    if (std::string e = host::ApplyAssignment(s, values); !e.empty()) return Usage(e);

  tw::TBitmap picture;
  if (!tw::RenderEditorPicture(values.data(), picture)) {
    std::fprintf(stderr, "throngwell: the editor could not be drawn\n");
    return kRenderError;
  }
  tw::TBitmap enlarged;
  if (scale > 1) Enlarge(picture, static_cast<int32_t>(scale), enlarged);
  errno = 0;
  if (!(scale > 1 ? enlarged : picture).SaveToPNG(png)) {
    std::fprintf(stderr, "throngwell: cannot write %s: %s\n", png.c_str(),
                 errno ? std::strerror(errno) : "write failed");
    return kRenderError;
  }
  return 0;
}

}  // namespace throngwell::cli
