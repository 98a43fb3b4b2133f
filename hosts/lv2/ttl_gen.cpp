// Writes the LV2 bundle's metadata from the hosts' parameter table:
//
//   throngwell_ttl_gen BUNDLE_DIR DSP_BINARY_NAME [UI_BINARY_NAME]
//
// manifest.ttl names the plugin and its presets, throngwell.ttl describes
// the ports (one control input per parameter with its real range, unit and
// default), presets.ttl holds the factory presets in port units.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lv2_ids.h"
#include "parameters.h"

namespace {

using namespace throngwell::host;

// The shortest text that a host reads back as the same float (the ports
// are floats).
std::string Num(double v) {
  const float f = static_cast<float>(v);
  char buf[64];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  std::string s = buf;
  // Turtle reads a number without a point or exponent as an integer.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// A parameter value in its unit, in the fewest digits that still map back
// to exactly the stored value.
std::string UserNum(const Parameter& p, float stored) {
  const double user = p.ToUser(stored);
  char buf[64];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, user);
    if (p.ToStored(std::strtof(buf, nullptr)) == stored) return Num(std::strtof(buf, nullptr));
  }
  return Num(user);
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const char* kPrefixes =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work:  <http://lv2plug.in/ns/ext/worker#> .\n\n";

std::string PresetUri(const Preset& p) { return std::string(kPluginUri) + "#preset-" + PresetSlug(p.Name); }

// One subject of the manifest: what it is, and its statements.
std::string ManifestEntry(const std::string& subject, const std::vector<std::string>& statements) {
  std::string entry = "<" + subject + ">\n";
  for (size_t i = 0; i < statements.size(); ++i)
    entry += "    " + statements[i] + (i + 1 < statements.size() ? " ;\n" : " .\n");
  return entry;
}

// The editor as the plugin's X11 UI. It embeds itself in the host's window
// and needs the host's idle calls; with instance-access it shows the running
// instance itself.
std::string Ui(const std::string& binary) {
  return "\n@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n\n" +
         ManifestEntry(kPluginUri, {std::string("ui:ui <") + kUiUri + ">"}) + "\n" +
         ManifestEntry(kUiUri,
                       {"a ui:X11UI", "ui:binary <" + binary + ">", "lv2:requiredFeature ui:idleInterface , ui:parent",
                        "lv2:optionalFeature ui:resize , <http://lv2plug.in/ns/ext/instance-access> , "
                        "<http://lv2plug.in/ns/ext/options#options> , <http://lv2plug.in/ns/ext/urid#map>",
                        "<http://lv2plug.in/ns/ext/options#supportedOption> ui:scaleFactor",
                        "lv2:extensionData ui:idleInterface"});
}

// The manifest: the plugin, then its presets. Each entry is one call, so
// that another part of the bundle (a UI, say) is one more line.
std::string Manifest(const std::string& binary) {
  std::string o = kPrefixes;
  o += ManifestEntry(kPluginUri, {"a lv2:Plugin", "lv2:binary <" + binary + ">", "rdfs:seeAlso <throngwell.ttl>"});
  for (const Preset& p : FactoryPresets())
    o += "\n" + ManifestEntry(PresetUri(p), {"a pset:Preset", std::string("lv2:appliesTo <") + kPluginUri + ">",
                                      "rdfs:seeAlso <presets.ttl>"});
  return o;
}

// The unit of a port: the standard LV2 unit, which hosts know by its URI and
// show in their own way (Ardour, Carla and jalv format dB, Hz, ms and % values
// themselves). Every unit of the parameter table has one: a formant factor
// (0.6x) is a scale coefficient.
const char* UnitUriOf(Unit u) {
  switch (u) {
    case Unit::Milliseconds: return "units:ms";
    case Unit::Percent: return "units:pc";
    case Unit::Hertz: return "units:hz";
    case Unit::Decibel: return "units:db";
    case Unit::Factor: return "units:coef";
    case Unit::None: break;
  }
  return nullptr;
}

// A control port's properties in Turtle, after its range.
std::string PortProperties(const Parameter& p) {
  std::ostringstream o;
  if (const char* unit = UnitUriOf(p.Unit)) o << " ;\n        units:unit " << unit;
  switch (p.Kind) {
    case Kind::Toggle: o << " ;\n        lv2:portProperty lv2:toggled"; break;
    case Kind::Count: o << " ;\n        lv2:portProperty lv2:integer"; break;  // a number, not a menu
    case Kind::Choice:
      o << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
      for (size_t i = 0; i < p.Choices.size(); ++i)
        o << " ;\n        lv2:scalePoint [ rdfs:label " << Quoted(p.Choices[i]) << " ; rdf:value "
          << Num(static_cast<double>(i)) << " ]";
      break;
    case Kind::Continuous:
      if (p.Index == kVibratoRate) o << " ;\n        lv2:portProperty pprops:logarithmic";
      break;
  }
  return o.str();
}

// Who makes the plugin: the project's maintainer, whose name hosts show as
// the plugin's maker ("Throngwell (by ...)"), since lilv looks for it on the
// plugin's project when the plugin names none.
std::string Maintainer() {
  return std::string("[\n        a foaf:Person ;\n        foaf:name ") + Quoted(THRONGWELL_MAINTAINER_NAME) +
         " ;\n        foaf:mbox <mailto:" + THRONGWELL_MAINTAINER_EMAIL + "> ;\n        foaf:homepage <" +
         THRONGWELL_HOMEPAGE + ">\n    ]";
}

std::string Plugin() {
  std::ostringstream o;
  o << kPrefixes;
  o << "<" << kPluginUri << ">\n"
    << "    a lv2:Plugin , lv2:ChorusPlugin ;\n"
    << "    doap:name \"Throngwell\" ;\n"
    << "    rdfs:comment \"Turns one solo voice into an ensemble of up to 32 clones in unison, bass and alto "
       "sections, spread in stereo.\" ;\n"
    << "    lv2:project <" << kPluginUri << "#project> ;\n"
    << "    doap:license <" << THRONGWELL_LICENSE_URI << "> ;\n"
    << "    lv2:minorVersion " << THRONGWELL_VERSION_MINOR << " ;\n"
    << "    lv2:microVersion " << THRONGWELL_VERSION_PATCH << " ;\n"
    << "    lv2:optionalFeature work:schedule , opts:options , urid:map ;\n"
    << "    lv2:extensionData work:interface ;\n"
    << "    lv2:port [\n"
    << "        a lv2:InputPort , lv2:AudioPort ;\n"
    << "        lv2:index " << kPortIn << " ;\n"
    << "        lv2:symbol \"in\" ;\n"
    << "        lv2:name \"Solo in\"\n"
    << "    ] , [\n"
    << "        a lv2:OutputPort , lv2:AudioPort ;\n"
    << "        lv2:index " << kPortOutLeft << " ;\n"
    << "        lv2:symbol \"out_left\" ;\n"
    << "        lv2:name \"Left out\"\n"
    << "    ] , [\n"
    << "        a lv2:OutputPort , lv2:AudioPort ;\n"
    << "        lv2:index " << kPortOutRight << " ;\n"
    << "        lv2:symbol \"out_right\" ;\n"
    << "        lv2:name \"Right out\"\n"
    << "    ]";
  for (const Parameter& p : Parameters()) {
    o << " , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kPortFirstControl + p.Index << " ;\n"
      << "        lv2:symbol " << Quoted(p.Symbol) << " ;\n"
      << "        lv2:name " << Quoted(p.Label) << " ;\n"
      << "        rdfs:comment " << Quoted(p.Meaning) << " ;\n"
      << "        lv2:default " << UserNum(p, p.StoredDefault) << " ;\n"
      << "        lv2:minimum " << Num(p.Minimum) << " ;\n"
      << "        lv2:maximum " << Num(p.Maximum) << PortProperties(p);
    o << "\n    ]";
  }
  o << " .\n\n<" << kPluginUri << "#project>\n"
    << "    a doap:Project ;\n"
    << "    doap:name \"Throngwell\" ;\n"
    << "    doap:homepage <" << THRONGWELL_HOMEPAGE << "> ;\n"
    << "    doap:maintainer " << Maintainer() << " ;\n"
    << "    doap:license <" << THRONGWELL_LICENSE_URI << "> ;\n"
    << "    doap:release [\n        doap:revision \"" << THRONGWELL_VERSION << "\"\n    ] .\n";
  return o.str();
}

std::string Presets() {
  std::ostringstream o;
  o << kPrefixes;
  bool first = true;
  for (const Preset& preset : FactoryPresets()) {
    if (!first) o << "\n";
    first = false;
    const StoredValues v = PresetValues(preset);
    o << "<" << PresetUri(preset) << ">\n"
      << "    a pset:Preset ;\n"
      << "    lv2:appliesTo <" << kPluginUri << "> ;\n"
      << "    rdfs:label " << Quoted(preset.Name) << " ;\n"
      << "    rdfs:comment " << Quoted(preset.Description) << " ;\n"
      << "    lv2:port";
    for (const Parameter& p : Parameters()) {
      o << (p.Index == 0 ? " [\n" : " , [\n") << "        lv2:symbol " << Quoted(p.Symbol) << " ;\n"
        << "        pset:value " << UserNum(p, v[static_cast<size_t>(p.Index)]) << "\n    ]";
    }
    o << " .\n";
  }
  return o.str();
}

bool Write(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  f.close();
  if (!f) std::cerr << "throngwell_ttl_gen: cannot write " << path << "\n";
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: throngwell_ttl_gen BUNDLE_DIR DSP_BINARY_NAME [UI_BINARY_NAME]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::string uiEntry = argc == 4 ? Ui(argv[3]) : "";
  const bool ok = Write(dir + "/manifest.ttl", Manifest(argv[2]) + uiEntry) && Write(dir + "/throngwell.ttl", Plugin()) &&
                  Write(dir + "/presets.ttl", Presets());
  return ok ? 0 : 1;
}
