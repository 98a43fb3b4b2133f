// Where the form puts everything the pictures have to fit: knobs, buttons and
// panels, with each knob's dial settings and scale texts.
#include "editor_art.h"

#include <cstddef>

#include "controls/form_classes.h"
#include "controls/rubber_knob.h"
#include "platform/gui/form_reader.h"
#include "platform/random.h"

namespace tw::art {

namespace {

TKnobTone ToneOf(const TImage* main) {
  const std::string name = main ? main->Name() : std::string();
  if (name == "iKnobLight") return TKnobTone::Light;
  if (name == "iKnobDark") return TKnobTone::Dark;
  return TKnobTone::Normal;
}

// The classes of the editor's resource; the form class adds nothing that the
// layout needs.
const TFormRegistry& ArtRegistry() {
  static const TFormRegistry registry = [] {
    TFormRegistry r;
    TFormRegistry::RegisterStandardClasses(r);
    RegisterControlClasses(r);
    r.RegisterClass("TThrongwellEditForm", "TForm", {});
    return r;
  }();
  return registry;
}

// Every handler the resource names, bound to nothing: the layout is read,
// never run.
void BindHandlersOf(const std::string& resource, TFormBindings& b) {
  size_t at = 0;
  while ((at = resource.find("\n", at)) != std::string::npos) {
    ++at;
    size_t p = resource.find_first_not_of(' ', at);
    if (p == std::string::npos || resource.compare(p, 2, "On") != 0) continue;
    const size_t eq = resource.find(" = ", p);
    const size_t end = resource.find('\n', p);
    if (eq == std::string::npos || eq > end) continue;
    b.Handlers[resource.substr(eq + 3, end - eq - 3)] = [](TObject*) {};
  }
}

}  // namespace

extern "C" {
extern const unsigned char tw_art_form_resource[];
extern const size_t tw_art_form_resource_size;
}

std::vector<TKnobLayout> KnobsOfResource(const std::string& resource) {
  TForm form(nullptr);
  TFormBindings b;
  b.Pictures = [](const std::string&, TBitmap&) { return true; };  // the pictures are what we draw
  BindHandlersOf(resource, b);
  ReadForm(resource, form, "TThrongwellEditForm", ArtRegistry(), b);
  std::vector<TKnobLayout> knobs;
  for (int32_t i = 0; i < form.ComponentCount(); ++i) {
    auto* k = dynamic_cast<TRubberKnob*>(form.Components(i));
    if (k == nullptr) continue;
    TKnobLayout l{k->Name(),
                  k->Left(),
                  k->Top(),
                  k->Width(),
                  k->Height(),
                  k->Ticks(),
                  k->BotLabNudge(),
                  k->AngleOffset(),
                  ToneOf(k->MainImage()),
                  {}};
    for (int32_t j = 0; j < k->Labels().Count(); ++j) l.Labels.push_back(k->Labels()[j]);
    // The form turns the clone knob by half a tick step when it is made.
    if (l.Name == "rkClones") l.AngleOffset = HalfTickAngleOffset(k->Wedge(), k->Ticks());
    knobs.push_back(std::move(l));
  }
  return knobs;
}

const std::vector<TKnobLayout>& EditorKnobs() {
  static const std::vector<TKnobLayout> knobs = [] {
    // Making the components may draw from the random sequence (a knob picks
    // its first glint frame); the textures drawn around the first call must
    // not depend on whether it came first.
    const uint32_t state = RandomState();
    std::vector<TKnobLayout> k =
        KnobsOfResource(std::string(reinterpret_cast<const char*>(tw_art_form_resource), tw_art_form_resource_size));
    SetRandomState(state);
    return k;
  }();
  return knobs;
}

const std::vector<TButtonLayout>& EditorButtons() {
  static const std::vector<TButtonLayout> buttons = {
      {"rbVibratoRandom", 460, 78, "IUpOff2"}, {"rbDynamicsRandom", 738, 78, "IUpOff2"},
      {"rbSectionA", 171, 325, "iUpOff"},      {"rbSectionB", 210, 325, "IUpOff2"},
      {"rbSectionC", 249, 325, "IUpOff3"},     {"rbSectionD", 288, 325, "IUpOff4"},
  };
  return buttons;
}

const std::vector<TPanelLayout>& EditorPanels() {
  static const std::vector<TPanelLayout> panels = {
      {"panTitle", {23, 6, 23 + 782, 6 + 40}},
      {"panDisplay", {23, 50, 23 + 225, 50 + 119}},
      {"panVibrato", {252, 50, 252 + 269, 50 + 119}},
      {"panDynamics", {525, 50, 525 + 280, 50 + 119}},
      {"panClones", {23, 173, 23 + 111, 173 + 244}},
      {"panFormantor", {138, 173, 138 + 666, 173 + 120}},
      {"panPositions", {138, 296, 138 + 666, 296 + 120}},
  };
  return panels;
}

const std::vector<std::string>& EditorArtNames() {
  static const std::vector<std::string> names = {
      "IFacePlate", "iKnobLight", "iKnobLightDisabled", "iKnob", "iKnobDisabled", "iKnobDark",
      "iKnobDarkDisabled", "InnerDot", "IShimmer1", "IShimmer2", "IShimmer3", "IShimmer4",
      "iUpOn", "iUpOff", "IUpOff2", "IUpOff3", "IUpOff4", "iDownOn", "iDownOff", "iUpOffDis",
      "IUpOnDis", "iDisplayBorder", "iLCDHole"};
  return names;
}

}  // namespace tw::art
