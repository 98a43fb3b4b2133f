// `throngwell render`: the command line turned into RenderOptions.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "parameters.h"
#include "render.h"

namespace throngwell::cli {
namespace {

// CmdRender prints this text as it stands. Its ranges are typed by hand, so they must change
// together with the checks in ReadOption: 8000..192000 is kMinRate..kMaxRate, 9999 is kMaxSeed,
// and 65536 is a literal in both places.
constexpr const char* kRenderHelp =
    "Usage: throngwell render INPUT OUTPUT [OPTION]...\n"
    "Render INPUT (a mono or multichannel WAV, FLAC, AIFF or Ogg file; its first\n"
    "channel is the solo) into a stereo ensemble in OUTPUT. The render goes on\n"
    "past the end of the input until the last clone has finished. '-' as INPUT\n"
    "or OUTPUT is standard input or output (WAV unless --format says otherwise).\n"
    "\n"
    "Options:\n"
    "  -p, --preset NAME|FILE  start from a factory preset (see 'throngwell presets')\n"
    "                          or a preset file of NAME=VALUE lines\n"
    "  -s, --set NAME=VALUE    set one parameter (repeatable, applied after --preset)\n"
    "  --channel N             the input channel that holds the solo, 1 is the first\n"
    "  --mix                   take the solo as the mix of all input channels\n"
    "  --rate HZ               resample the input to HZ, 8000..192000; the effect runs\n"
    "                          and the output is written at that rate (default: the\n"
    "                          input's, which must lie in that range)\n"
    "  --block FRAMES          frames per effect call, 1..65536 (default 512)\n"
    "  --format FMT            wav, flac, aiff or ogg (default: OUTPUT's extension)\n"
    "  --bits B                16, 24 or 32f (default 32f; FLAC 24; not for ogg)\n"
    "  --pcm16                 run the effect on 16-bit integer samples instead of\n"
    "                          32-bit floats\n"
    "  --seed N                another take of the random modes, 0..9999 (default 0)\n"
    "  -q, --quiet             no summary line\n"
    "  --no-progress           no progress bar\n"
    "  -h, --help              show this help\n"
    "\n"
    "Values are in the parameter's unit, with or without it:\n"
    "        clones=24  split=B:U:A  section=C  vibrato-random=on\n"
    "        gain=-6dB  dry-delay=120  vibrato-rate=5Hz  mix=80%  bass-formants=1.6x\n"
    "knob:V gives a parameter its knob position 0..1 (gain=knob:0.35 is -6 dB);\n"
    "raw:V its stored value 0..1, unchanged.\n"
    "\n"
    "Example: throngwell render solo.wav choir.wav -p 'Full choir' -s clones=32\n";

// Accepts text only if strtol reads it to the end and the value lies in lo..hi, both ends
// included: for a rate, 48000 passes while 48k stops at the k and fails. errno is cleared first
// because strtol sets it on overflow but does not reset it on success. On failure out keeps its
// old value.
bool ParseInt(std::string_view text, long lo, long hi, long& out) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Short names of the options that have one.
std::string_view LongName(std::string_view a) {
  // CmdRender compares long names only after this step, so a short form must be mapped here to be
  // recognised.
  if (a == "-q") return "--quiet";
  if (a == "-p") return "--preset";
  if (a == "-s") return "--set";
  return a;
}

// Reads one option with its value into o; returns "" or the mistake.
std::string ReadOption(std::string_view a, std::string_view value, RenderOptions& o) {
  // Each value is checked before its field is written, so a refused option leaves o as it was. A
  // name that matches no branch falls through to the empty string and counts as accepted;
  // CmdRender's kWithValue list keeps unknown names out. A new option with a value needs both an
  // entry there and a branch here.
  long n = 0;
  if (a == "--rate") {
    if (!ParseInt(value, kMinRate, kMaxRate, n))
      return "--rate " + std::string(value) + ": expected a sample rate " + std::to_string(kMinRate) + ".." +
             std::to_string(kMaxRate) + " Hz";
    o.Rate = static_cast<int>(n);
  } else if (a == "--block") {
    if (!ParseInt(value, 1, 65536, n)) return "--block " + std::string(value) + ": expected 1..65536 frames";
    o.Block = static_cast<int>(n);
  } else if (a == "--channel") {
    if (!ParseInt(value, 1, 65535, n)) return "--channel " + std::string(value) + ": expected a channel number from 1";
    o.Channel = static_cast<int>(n);
  } else if (a == "--seed") {
    if (!ParseInt(value, 0, kMaxSeed, n))
      return "--seed " + std::string(value) + ": expected 0.." + std::to_string(kMaxSeed);
    o.Seed = static_cast<uint32_t>(n);
  } else if (a == "--format") {
    if (value == "wav") o.Format = FileFormat::Wav;
    else if (value == "flac") o.Format = FileFormat::Flac;
    else if (value == "aiff") o.Format = FileFormat::Aiff;
    else if (value == "ogg") o.Format = FileFormat::Ogg;
    else return "--format " + std::string(value) + ": expected wav, flac, aiff or ogg";
  } else if (a == "--bits") {
    if (value == "16") o.Bits = SampleBits::Pcm16;
    else if (value == "24") o.Bits = SampleBits::Pcm24;
    else if (value == "32f" || value == "32") o.Bits = SampleBits::Float32;
    else return "--bits " + std::string(value) + ": expected 16, 24 or 32f";
  }
  return {};
}

// A percent or decibel value written as a bare number between 0 and 1 is
// taken in the unit, as asked, but it looks like a knob position (mix=0.8
// meant as 80 %): returns the warning that names both readings, or "".
std::string KnobLookalikeWarning(std::string_view assignment) {
  // CmdRender calls this only after ApplyAssignment has accepted the same text, so it judges how
  // the number looks and changes nothing.
  const size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) return {};
  const host::Parameter* p = host::FindParameter(assignment.substr(0, eq));
  if (!p || p->Kind != host::Kind::Continuous || (p->Unit != host::Unit::Percent && p->Unit != host::Unit::Decibel))
    return {};
  const std::string text(assignment.substr(eq + 1));
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The value must be a bare number to the end: 0.8% or knob:0.8 leaves characters unread and
  // gives no warning. The negated comparison also turns away NaN, which compares false with
  // everything.
  if (text.empty() || end == text.c_str() || *end != '\0' || !(std::fabs(v) < 1.0) || v == 0.0) return {};

  const std::string name(p->Name);
  // A knob position must lie in 0..1, so a negative value such as balance=-0.5 has no knob reading
  // and Ok is false.
  const host::Parsed asKnob = host::ParseValue(*p, "knob:" + text);
  const std::string knobShown = asKnob.Ok ? host::FormatUser(*p, asKnob.Stored) : "";
  // For mix=0.8 this starts "mix=0.8 is 0.8 %", the percent branch adds "for 80 % write mix=80",
  // and since knob position 0.8 is also 80.0 %, the text ends "or mix=knob:0.8".
  std::string w = name + "=" + text + " is " + host::FormatUser(*p, p->ToStored(v));
  if (p->Unit == host::Unit::Percent) {
    char fraction[32];
    // %g keeps six significant digits, which hides the binary residue of the product: 100 * 0.07
    // shows as 7.
    std::snprintf(fraction, sizeof fraction, "%g", 100.0 * v);
    w += std::string("; for ") + fraction + " % write " + name + "=" + fraction;
    if (!asKnob.Ok) return w;
    // Where the knob's travel is 0..100 % the two readings agree.
    if (knobShown == host::FormatUser(*p, p->ToStored(100.0 * v))) return w + " or " + name + "=knob:" + text;
    // Reached when the readings differ: balance=0.5 could mean 50 %, but knob position 0.5 is the
    // even 0.0 %, so both spellings are offered.
    return w + "; for the knob position " + text + " (" + knobShown + ") write " + name + "=knob:" + text;
  }
  // Decibels have no fraction reading, so without a knob reading, as for gain=-0.5, there is
  // nothing to suggest.
  if (!asKnob.Ok) return {};
  return w + "; for the knob position " + text + " (" + knobShown + ") write " + name + "=knob:" + text;
}

}  // namespace

// A preset by name, or else a preset file. Missing files are a failure of
// input (exit 1), bad contents a mistake (exit 2).
int ApplyPreset(std::string_view preset, host::StoredValues& values, std::string_view command) {
  // Factory names win over files. A file that shares a preset's name is still reached through a
  // path such as ./monks, because the slash stays in the key that FindPreset compares.
  if (const host::Preset* p = host::FindPreset(preset)) {
    // A factory preset replaces the whole set of values, while a preset file below changes only
    // the parameters it names.
    values = host::PresetValues(*p);
    return 0;
  }
  const std::string path(preset);
  struct stat st{};
  // Matters only when stat fails: it decides between a mistyped preset name, a usage error, and a
  // missing file, an input error. It is worked out before stat so that errno is still stat's own
  // when the message is printed.
  const bool looksLikeFile = path.find('/') != std::string::npos || path.ends_with(".preset");
  if (stat(path.c_str(), &st) != 0) {
    if (!looksLikeFile) return UsageError("unknown preset '" + path + "' (see 'throngwell presets')", command);
    std::fprintf(stderr, "throngwell: cannot read preset file '%s': %s\n", path.c_str(), std::strerror(errno));
    return kRenderError;
  }
  if (std::string e = host::ApplyPresetFile(path, values); !e.empty()) {
    // The exit status hangs on the wording of ApplyPresetFile: its two read failures begin with
    // "cannot read", its content errors with the path. Rewording them there changes the status
    // here.
    if (e.starts_with("cannot read")) {
      std::fprintf(stderr, "throngwell: %s\n", e.c_str());
      return kRenderError;
    }
    return UsageError(e, command);
  }
  return 0;
}

// Reads the whole command line first and applies values afterwards, so -s may stand before -p and
// still override it. The lists hold views, not copies, so the argument text must outlive them.
int CmdRender(Args args) {
  RenderOptions o;
  std::vector<std::string_view> positional, sets;
  std::string_view preset;
  bool havePreset = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    // Help ends the command at once, but mistakes in earlier arguments are reported before it is
    // reached.
    if (IsHelp(a)) return std::fputs(kRenderHelp, stdout), 0;
    if (a.size() < 2 || a[0] != '-' || a == "--") {  // "-" is standard input or output
      positional.push_back(a);
      continue;
    }
    std::string_view value;
    bool inlineValue = false;
    // Only long options take an inline value, split at the first '=': --set=mix=80% gives the name
    // --set and the value mix=80%.
    if (const size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    a = LongName(a);
    if (a == "--pcm16" || a == "--quiet" || a == "--no-progress" || a == "--mix") {
      if (inlineValue) return UsageError("option '" + std::string(a) + "' takes no value", "render");
      if (a == "--pcm16") o.Pcm16 = true;
      if (a == "--quiet") o.Quiet = true;
      if (a == "--no-progress") o.Progress = false;
      if (a == "--mix") o.MixDown = true;
      continue;
    }
    static constexpr std::string_view kWithValue[] = {"--set",   "--preset", "--rate", "--block",
                                                      "--format", "--bits",  "--channel", "--seed"};
    // The message quotes args[i] rather than a, so the user sees the option as typed, with any
    // short form or inline value.
    if (std::find(std::begin(kWithValue), std::end(kWithValue), a) == std::end(kWithValue))
      return UsageError("unknown option '" + std::string(args[i]) + "'", "render");
    if (!inlineValue) {
      // The next argument is taken whatever it begins with, so --seed -1 reaches the range check
      // instead of being read as an option.
      if (i + 1 >= args.size()) return UsageError("option '" + std::string(a) + "' needs a value", "render");
      value = args[++i];
    }
    if (a == "--set") {
      sets.push_back(value);
    } else if (a == "--preset") {
      // A repeated --preset is refused, whereas repeating an option handled by ReadOption just
      // overwrites the earlier value.
      if (havePreset) return UsageError("only one --preset may be given", "render");
      preset = value;
      havePreset = true;
    } else if (std::string e = ReadOption(a, value, o); !e.empty()) {
      return UsageError(e, "render");
    }
  }
  if (positional.size() != 2) return UsageError("render needs INPUT and OUTPUT", "render");
  // Channel is tested for being set, not for its value, so --channel 1 with --mix is refused
  // although 1 is the default.
  if (o.MixDown && o.Channel) return UsageError("--channel and --mix exclude each other", "render");
  o.Input = positional[0];
  o.Output = positional[1];

  if (havePreset)
    if (const int status = ApplyPreset(preset, o.Values, "render"); status != 0) return status;
  // Assignments run in the order given, so the last one for a parameter wins.
  for (std::string_view s : sets)
    if (std::string e = host::ApplyAssignment(s, o.Values); !e.empty()) return UsageError(e, "render");
  // A second pass, so warnings appear only once every assignment has been accepted.
  for (std::string_view s : sets)
    if (std::string w = KnobLookalikeWarning(s); !w.empty())
      std::fprintf(stderr, "throngwell: warning: %s\n", w.c_str());

  const RenderResult r = Render(o);
  if (r.Status != 0) std::fprintf(stderr, "throngwell: %s\n", r.Message.c_str());
  // The hint is for command-line mistakes only; a failed read or write would not be helped by the
  // usage text.
  if (r.Status == kUsageError) std::fprintf(stderr, "Try 'throngwell render --help'.\n");
  return r.Status;
}

}  // namespace throngwell::cli
