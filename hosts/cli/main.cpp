// throngwell: renders a solo take into an ensemble file through the
// ThrongwellX42 effect library, and lists the parameters and presets.
//
// Exit codes: 0 success, 1 the render failed (files, formats), 2 the command
// line was wrong (unknown option, parameter, preset or value).

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "editor_png.h"
#include "parameters.h"
#include "render.h"

namespace {

using namespace throngwell;

constexpr int kUsageError = 2;
constexpr int kRenderError = 1;

constexpr const char* kMainHelp =
    "Usage: throngwell COMMAND [OPTION]...\n"
    "Turn a solo voice into an ensemble with the Throngwell effect.\n"
    "\n"
    "Commands:\n"
    "  render INPUT OUTPUT   render a sound file through the effect\n"
    "  params                list the parameters, their ranges and defaults\n"
    "  presets               list the factory presets\n"
    "  editor --png FILE     draw the editor window into a PNG picture\n"
    "\n"
    "Run 'throngwell COMMAND --help' for the options of a command.\n";

constexpr const char* kRenderHelp =
    "Usage: throngwell render INPUT OUTPUT [OPTION]...\n"
    "Render INPUT (a mono or stereo WAV, FLAC, AIFF or Ogg file; its first\n"
    "channel is the solo) into a stereo ensemble in OUTPUT. The render goes on\n"
    "past the end of the input until the last clone has finished.\n"
    "\n"
    "Options:\n"
    "  --preset NAME|FILE   start from a factory preset (see 'throngwell presets')\n"
    "                       or a preset file of NAME=VALUE lines\n"
    "  --set NAME=VALUE     set one parameter (repeatable, applied after --preset)\n"
    "  --rate HZ            resample the input to HZ; the effect runs and the\n"
    "                       output is written at that rate (default: the input's)\n"
    "  --block FRAMES       frames per effect call, 1..65536 (default 512)\n"
    "  --format FMT         wav, flac, aiff or ogg (default: OUTPUT's extension)\n"
    "  --bits B             16, 24 or 32f (default 32f; FLAC 24; not for ogg)\n"
    "  --pcm16              run the effect on 16-bit integer samples instead of\n"
    "                       32-bit floats\n"
    "  --quiet              no summary line\n"
    "  --no-progress        no progress bar\n"
    "  -h, --help           show this help\n"
    "\n"
    "Values: clones=24  split=B:U:A  section=C  vibrato-random=on\n"
    "        gain=-6dB  dry-delay=120ms  vibrato-rate=5Hz  mix=80%  bass-formants=1.6x\n"
    "A bare number on a parameter with a unit is its knob position 0..1\n"
    "(gain=0.35 is -6 dB); raw:V gives any parameter its stored value 0..1.\n"
    "\n"
    "Example: throngwell render solo.wav choir.wav --preset 'Full choir' --set clones=32\n";

constexpr const char* kParamsHelp =
    "Usage: throngwell params\n"
    "List every parameter: its name, range in its unit, default and meaning.\n";

constexpr const char* kPresetsHelp =
    "Usage: throngwell presets\n"
    "List the factory presets and the settings each one makes on top of the\n"
    "defaults. Use them with 'throngwell render --preset NAME'.\n";

int usageError(const std::string& message, const char* command) {
  std::fprintf(stderr, "throngwell: %s\nTry 'throngwell %s--help'.\n", message.c_str(), command);
  return kUsageError;
}

bool isHelp(std::string_view a) { return a == "-h" || a == "--help"; }

std::string rangeOf(const host::Parameter& p) {
  if (p.kind == host::Kind::Choice) {
    std::string s;
    for (std::string_view c : p.choices) s += (s.empty() ? "" : " | ") + std::string(c);
    return s;
  }
  if (p.kind == host::Kind::Toggle) return "on | off";
  const std::string lo = host::formatUser(p, p.toStored(p.minimum));
  const std::string hi = host::formatUser(p, p.toStored(p.maximum));
  return p.kind == host::Kind::Count ? lo + ".." + hi : lo + " .. " + hi;
}

int cmdParams(const std::vector<std::string_view>& args) {
  for (std::string_view a : args) {
    if (isHelp(a)) return std::fputs(kParamsHelp, stdout), 0;
    return usageError("params: unexpected argument '" + std::string(a) + "'", "params ");
  }
  std::printf("%-16s %-30s %-10s %s\n", "NAME", "RANGE", "DEFAULT", "MEANING");
  for (const host::Parameter& p : host::parameters()) {
    std::printf("%-16s %-30s %-10s %s\n", std::string(p.name).c_str(), rangeOf(p).c_str(),
                host::formatUser(p, p.storedDefault).c_str(), std::string(p.meaning).c_str());
  }
  std::printf("\nUnits: ms, %%, Hz, dB, x (a factor). A bare number on a parameter with a unit is its\n"
              "knob position 0..1; raw:V sets the stored value 0..1 of any parameter.\n");
  return 0;
}

int cmdPresets(const std::vector<std::string_view>& args) {
  for (std::string_view a : args) {
    if (isHelp(a)) return std::fputs(kPresetsHelp, stdout), 0;
    return usageError("presets: unexpected argument '" + std::string(a) + "'", "presets ");
  }
  for (const host::Preset& p : host::factoryPresets()) {
    std::printf("%s\n    %s\n   ", std::string(p.name).c_str(), std::string(p.description).c_str());
    for (std::string_view s : p.settings) std::printf(" %s", std::string(s).c_str());
    std::printf("\n");
  }
  return 0;
}

bool parseInt(std::string_view text, long lo, long hi, long& out) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

int cmdRender(const std::vector<std::string_view>& args) {
  cli::RenderOptions o;
  std::vector<std::string_view> positional, sets;
  std::string_view preset;
  bool havePreset = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (isHelp(a)) return std::fputs(kRenderHelp, stdout), 0;
    if (a.size() < 2 || a[0] != '-' || a == "--") {
      positional.push_back(a);
      continue;
    }
    std::string_view value;
    bool inlineValue = false;
    if (const size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    const auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    const bool flag = a == "--pcm16" || a == "--quiet" || a == "--no-progress";
    if (flag) {
      if (inlineValue) return usageError("option '" + std::string(a) + "' takes no value", "render ");
      if (a == "--pcm16") o.pcm16 = true;
      if (a == "--quiet") o.quiet = true;
      if (a == "--no-progress") o.progress = false;
      continue;
    }
    if (a != "--set" && a != "--preset" && a != "--rate" && a != "--block" && a != "--format" && a != "--bits")
      return usageError("unknown option '" + std::string(a) + "'", "render ");
    if (!takeValue()) return usageError("option '" + std::string(a) + "' needs a value", "render ");

    long n = 0;
    if (a == "--set") {
      sets.push_back(value);
    } else if (a == "--preset") {
      if (havePreset) return usageError("only one --preset may be given", "render ");
      preset = value;
      havePreset = true;
    } else if (a == "--rate") {
      if (!parseInt(value, 1000, 384000, n))
        return usageError("--rate " + std::string(value) + ": expected a sample rate 1000..384000 Hz", "render ");
      o.rate = static_cast<int>(n);
    } else if (a == "--block") {
      if (!parseInt(value, 1, 65536, n))
        return usageError("--block " + std::string(value) + ": expected 1..65536 frames", "render ");
      o.block = static_cast<int>(n);
    } else if (a == "--format") {
      if (value == "wav") o.format = cli::FileFormat::Wav;
      else if (value == "flac") o.format = cli::FileFormat::Flac;
      else if (value == "aiff") o.format = cli::FileFormat::Aiff;
      else if (value == "ogg") o.format = cli::FileFormat::Ogg;
      else return usageError("--format " + std::string(value) + ": expected wav, flac, aiff or ogg", "render ");
    } else {  // --bits
      if (value == "16") o.bits = cli::SampleBits::Pcm16;
      else if (value == "24") o.bits = cli::SampleBits::Pcm24;
      else if (value == "32f" || value == "32") o.bits = cli::SampleBits::Float32;
      else return usageError("--bits " + std::string(value) + ": expected 16, 24 or 32f", "render ");
    }
  }
  if (positional.size() != 2) return usageError("render needs INPUT and OUTPUT", "render ");
  o.input = positional[0];
  o.output = positional[1];

  if (havePreset) {
    if (const host::Preset* p = host::findPreset(preset)) {
      o.values = host::presetValues(*p);
    } else {
      struct stat st{};
      if (stat(std::string(preset).c_str(), &st) != 0)
        return usageError("unknown preset '" + std::string(preset) + "' (see 'throngwell presets')", "render ");
      if (std::string e = host::applyPresetFile(std::string(preset), o.values); !e.empty())
        return usageError(e, "render ");
    }
  }
  for (std::string_view s : sets)
    if (std::string e = host::applyAssignment(s, o.values); !e.empty()) return usageError(e, "render ");

  if (std::string e = cli::render(o); !e.empty()) {
    std::fprintf(stderr, "throngwell: %s\n", e.c_str());
    return kRenderError;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kMainHelp, stderr);
    return kUsageError;
  }
  const std::string_view command = args.front();
  args.erase(args.begin());
  if (isHelp(command) || command == "help") return std::fputs(kMainHelp, stdout), 0;
  if (command == "render") return cmdRender(args);
  if (command == "params") return cmdParams(args);
  if (command == "presets") return cmdPresets(args);
  if (command == "editor") return cli::cmdEditor(args);
  return usageError("unknown command '" + std::string(command) + "'", "");
}
