// The hosts' parameter table against the effect: defaults, the mappings
// between units and stored values, the value syntax and the factory presets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parameters.h"
#include "throngwell/ddx.h"

namespace {

using namespace throngwell::host;

class Effect {
 public:
  Effect() : h_(DelphiCreateEffect()) {}
  ~Effect() { DelphiFreeEffect(h_); }
  DDXHandle Get() const { return h_; }

 private:
  DDXHandle h_;
};

// The table's defaults are the effect's own, and they survive the trip an
// LV2 host makes: printed in the unit with nine digits, read back as a float
// and mapped to a stored value. The one exception is tracking: the effect
// starts Classic (the Windows boundary never sets it), the hosts Refined.
TEST(HostParameters, DefaultsAreTheEffectsAndSurviveThePortRoundTrip) {
  Effect e;
  for (const Parameter& p : Parameters()) {
    SCOPED_TRACE(std::string(p.Name));
    const float own = p.Index == kTracking ? 0.0f : p.StoredDefault;
    EXPECT_EQ(DelphiGetParameter(e.Get(), p.Index), own);
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(p.DefaultUser())));
    EXPECT_EQ(p.ToStored(std::strtof(text, nullptr)), p.StoredDefault) << text;
  }
}

// Values in their units map to the stored values the effect's own mappings
// give (worked out by hand from those mappings).
TEST(HostParameters, UnitsMapToStoredValues) {
  struct Case {
    const char* Assignment;
    int Index;
    float Stored;
  };
  const Case cases[] = {
      {"clones=1", 0, 0.0f},           {"clones=24", 0, static_cast<float>(23 / 31.0)},
      {"clones=32", 0, 1.0f},          {"timing=10ms", 1, 0.0f},
      {"timing=271ms", 1, 1.0f},       {"timing=140.5ms", 1, 0.5f},
      {"vibrato-depth=45%", 2, 0.45f}, {"vibrato-rate=1.1Hz", 3, 0.0f},
      {"vibrato-rate=8Hz", 3, 1.0f},   {"vibrato-random=on", 4, 1.0f},
      {"split=Unison", 5, 0.0f},       {"split=Alto", 5, 0.4f},
      {"split=B:U:A", 5, 1.0f},        {"bass-formants=2x", 6, 0.0f},
      {"bass-formants=1.4x", 6, 1.0f}, {"bass-level=+3dB", 7, 0.65f},
      {"alto-formants=0.675x", 8, 1.0f}, {"alto-level=-10dB", 9, 0.0f},
      {"section=A", 10, 0.0f},         {"section=C", 10, 0.5f},
      {"section=D", 10, 0.75f},        {"focus=0%", 11, 0.0f},
      {"balance=-100%", 12, 0.0f},     {"balance=+50%", 12, 0.75f},
      {"mix=50%", 13, 0.5f},           {"dry-delay=120ms", 14, 0.48f},
      {"dry-delay=250ms", 14, 1.0f},   {"dynamics-depth=25%", 15, 0.25f},
      {"dynamics-rate=0.25Hz", 16, 0.0f}, {"dynamics-rate=5Hz", 16, 1.0f},
      {"dynamics-random=off", 17, 0.0f}, {"unison-formants=0.85x", 18, 0.0f},
      {"unison-formants=1x", 18, 0.5f}, {"unison-formants=1.3x", 18, 1.0f},
      {"unison-level=-5dB", 19, 0.25f}, {"gain=-6dB", 20, 0.35f},
      {"gain=+20dB", 20, 1.0f},        {"clones=raw:0.5", 0, 0.5f},
      {"DRY_DELAY=50ms", 14, 0.2f},
      // A bare number is the value in the parameter's own unit.
      {"gain=-3", 20, 0.425f},         {"gain=0", 20, 0.5f},
      {"dry-delay=120", 14, 0.48f},    {"unison-formants=1", 18, 0.5f},
      {"bass-level=3", 7, 0.65f},      {"split=5", 5, 1.0f},
      {"section=2", 10, 0.5f},
      // knob: gives the knob position; a discrete one lands on its step.
      {"gain=knob:0.25", 20, 0.25f},   {"unison-formants=knob:1", 18, 1.0f},
      {"clones=knob:0.5", 0, static_cast<float>(16 / 31.0)},
      {"split=knob:0.5", 5, 0.4f},
      {"tracking=Classic", 21, 0.0f},  {"tracking=refined", 21, 1.0f},
      {"tracking=0", 21, 0.0f},
  };
  for (const Case& c : cases) {
    StoredValues v = DefaultValues();
    EXPECT_EQ(ApplyAssignment(c.Assignment, v), "") << c.Assignment;
    EXPECT_FLOAT_EQ(v[static_cast<size_t>(c.Index)], c.Stored) << c.Assignment;
  }
}

// The tracking setting is beyond the Windows boundary: a stored session or
// preset file made before it (nothing said about it) renders Refined, and the
// effect, which starts Classic, switches when a host sets it.
TEST(HostParameters, TrackingDefaultsToRefinedAndReachesTheEffect) {
  StoredValues v = DefaultValues();
  EXPECT_EQ(ApplyAssignment("split=B:U:A", v), "");  // an older preset's lines
  EXPECT_EQ(ValueOf(v, kTracking), 1.0f);
  Effect e;
  EXPECT_EQ(DelphiGetParameter(e.Get(), kTracking), 0.0f);
  DelphiSetParameter(e.Get(), kTracking, ValueOf(v, kTracking));
  EXPECT_EQ(DelphiGetParameter(e.Get(), kTracking), 1.0f);
  EXPECT_EQ(kBoundaryParameterCount, 21);
}

// Every step of the discrete parameters is a value the effect keeps as it is
// (it normalises what it is given), and reads back as the same step.
TEST(HostParameters, DiscreteStepsAreTheEffectsOwn) {
  Effect e;
  for (const Parameter& p : Parameters()) {
    if (p.Kind == Kind::Continuous) continue;
    for (int step = static_cast<int>(p.Minimum); step <= static_cast<int>(p.Maximum); ++step) {
      SCOPED_TRACE(std::string(p.Name) + " " + std::to_string(step));
      // Set a far-away value first so that the step is a real change.
      DelphiSetParameter(e.Get(), p.Index, step == static_cast<int>(p.Minimum) ? 1.0f : 0.0f);
      const float stored = p.ToStored(step);
      DelphiSetParameter(e.Get(), p.Index, stored);
      EXPECT_EQ(DelphiGetParameter(e.Get(), p.Index), stored);
      EXPECT_EQ(p.ToUser(stored), step);
    }
  }
}

TEST(HostParameters, ContinuousMappingsInvertEachOther) {
  for (const Parameter& p : Parameters()) {
    if (p.Kind != Kind::Continuous) continue;
    for (int k = 0; k <= 10; ++k) {
      const double user = p.Minimum + (p.Maximum - p.Minimum) * k / 10.0;
      EXPECT_NEAR(p.ToUser(p.ToStored(user)), user, 1e-5 * (p.Maximum - p.Minimum)) << p.Name << " " << user;
    }
  }
}

TEST(HostParameters, BadValuesAreRefusedWithAReason) {
  struct Case {
    const char* Assignment;
    const char* Reason;
  };
  const Case cases[] = {
      {"choir=3", "unknown parameter 'choir'"},
      {"clones", "expected NAME=VALUE"},
      {"clones=40", "out of range"},
      {"clones=0", "out of range"},
      {"clones=2.5", "whole number"},
      {"gain=+30dB", "out of range"},
      {"gain=-30", "out of range"},
      {"gain=knob:1.5", "knob positions are 0..1"},
      {"gain=knob:loud", "knob: must be followed by a number"},
      {"split=6", "unknown split"},
      {"gain=3ms", "wrong unit"},
      {"timing=300ms", "out of range"},
      {"split=Tenor", "unknown split"},
      {"section=E", "unknown section"},
      {"vibrato-random=maybe", "on or off"},
      {"mix=raw:1.5", "out of range"},
      {"mix=lots", "expected a number"},
      {"gain=", "missing value"},
  };
  for (const Case& c : cases) {
    StoredValues v = DefaultValues();
    const StoredValues before = v;
    const std::string error = ApplyAssignment(c.Assignment, v);
    EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Assignment << " gave: " << error;
    EXPECT_EQ(v, before) << c.Assignment;
  }
}

TEST(HostParameters, FactoryPresetsAreWhatTheyPromise) {
  struct Case {
    const char* Name;
    const char* Parameter;
    const char* Shown;
  };
  const Case cases[] = {
      {"Default", "clones", "16"},   {"Small ensemble", "clones", "4"}, {"Big choir", "clones", "32"},
      {"Big choir", "focus", "100.0 %"}, {"Monks", "split", "Bass"},    {"Children", "split", "Alto"},
      {"Full choir", "split", "B:U:A"}, {"Doubler", "clones", "2"},
  };
  for (const Case& c : cases) {
    const Preset* preset = FindPreset(c.Name);
    ASSERT_NE(preset, nullptr) << c.Name;
    const Parameter* p = FindParameter(c.Parameter);
    EXPECT_EQ(FormatUser(*p, PresetValues(*preset)[static_cast<size_t>(p->Index)]), c.Shown) << c.Name;
  }
  for (const Preset& preset : FactoryPresets()) {
    for (std::string_view s : preset.Settings) {
      StoredValues v = DefaultValues();
      EXPECT_EQ(ApplyAssignment(s, v), "") << preset.Name << ": " << s;
    }
  }
  EXPECT_EQ(FindPreset("full-choir"), FindPreset("Full choir"));
  EXPECT_EQ(FindPreset("Opera"), nullptr);
}

}  // namespace
