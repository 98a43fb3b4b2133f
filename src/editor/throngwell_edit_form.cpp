// The editor form: loading, creation, the Show setters and the handlers of
// the knobs and buttons. The display and the read-out are in
// display_panel.cpp.

#include "editor/throngwell_edit_form.h"

#include <cmath>

#include "controls/backgrounds.h"
#include "controls/form_classes.h"
#include "editor/assets/editor_assets.h"
#include "effect/throngwell.h"
#include "parameters.h"
#include "platform/fpu.h"
#include "platform/gui/form_reader.h"
#include "platform/gui/screen.h"
#include "platform/numeric.h"

namespace tw {
namespace {

constexpr TRubberLEDButtonState LEDState(bool on) { return on ? rlbUpOn : rlbUpOff; }

// Built on the first call and then shared by the forms loaded later; a static local is initialised
// once even if two threads arrive together.
const TFormRegistry& EditorRegistry() {
  static const TFormRegistry registry = [] {
    TFormRegistry r;
    TFormRegistry::RegisterStandardClasses(r);
    RegisterControlClasses(r);
    r.RegisterClass("TThrongwellEditForm", "TForm", {});
    return r;
  }();
  return registry;
}

using F = tThrongwellEditForm;

}  // namespace

// A row ties together a knob's name, its member, its parameter, whether drag movements reach the
// form's values, and the setter that takes its value. Load builds the handler names from the name,
// as in "rkClonesChange" and "rkClonesChanging", so a renamed knob must change here and in the
// resource alike. The split knob has a setter of its own because it holds mode/5 while ShowSplit
// takes the mode.
const F::TKnobRow F::kKnobRows[18] = {
    {"rkVibratoDepth", &F::rkVibratoDepth, kVibratoDepth, false, &F::ShowVibratoDepth},
    {"rkVibratoRate", &F::rkVibratoRate, kVibratoRate, false, &F::ShowVibratoRate},
    {"rkDynamicsDepth", &F::rkDynamicsDepth, kDynamicsDepth, false, &F::ShowDynamicsDepth},
    {"rkDynamicsRate", &F::rkDynamicsRate, kDynamicsRate, false, &F::ShowDynamicsRate},
    {"rkClones", &F::rkClones, kClones, true, &F::ShowClones},
    {"rkTiming", &F::rkTiming, kTiming, true, &F::ShowTiming},
    {"rkSplit", &F::rkSplit, kSplit, true, &F::TakeSplitKnob},
    {"rkBassFormants", &F::rkBassFormants, kBassFormants, false, &F::ShowBassFormants},
    {"rkBassLevel", &F::rkBassLevel, kBassLevel, false, &F::ShowBassLevel},
    {"rkUnisonFormants", &F::rkUnisonFormants, kUnisonFormants, false, &F::ShowUnisonFormants},
    {"rkUnisonLevel", &F::rkUnisonLevel, kUnisonLevel, false, &F::ShowUnisonLevel},
    {"rkAltoFormants", &F::rkAltoFormants, kAltoFormants, false, &F::ShowAltoFormants},
    {"rkAltoLevel", &F::rkAltoLevel, kAltoLevel, false, &F::ShowAltoLevel},
    {"rkFocus", &F::rkFocus, kFocus, true, &F::ShowFocus},
    {"rkBalance", &F::rkBalance, kBalance, true, &F::ShowBalance},
    {"rkMix", &F::rkMix, kMix, true, &F::ShowMix},
    {"rkDryDelay", &F::rkDryDelay, kDryDelay, true, &F::ShowDryDelay},
    {"rkGain", &F::rkGain, kGain, true, &F::ShowGain},
};

// The row of a knob of this form, found by its name (null for another knob).
const F::TKnobRow* F::RowOf(const TRubberKnob* knob) noexcept {
  // Matching by name does not read the component members, so the lookup does not depend on
  // BindComponents having run.
  if (knob == nullptr) return nullptr;
  for (const TKnobRow& k : kKnobRows)
    if (knob->Name() == k.Name) return &k;
  return nullptr;
}

tThrongwellEditForm::tThrongwellEditForm() : TForm(nullptr) { Load(ThrongwellEditFormResource()); }

tThrongwellEditForm::tThrongwellEditForm(const std::string& resource) : TForm(nullptr) { Load(resource); }

// The destroy handler bound in Load captures this object, so it has to run here, while the members
// still exist, and not from the base destructor.
tThrongwellEditForm::~tThrongwellEditForm() {
  MaskFloatingPointExceptions();
  DoDestroy();
}

// The order matters: the handlers are collected before ReadForm, which receives them;
// BindComponents then fills the members; and DoCreate comes last, because FormCreate uses those
// members. An exception from any of these steps leaves the constructor.
void tThrongwellEditForm::Load(const std::string& resource) {
  MaskFloatingPointExceptions();
  TFormBindings b;
  b.Pictures = [](const std::string& name, TBitmap& bitmap) { return LoadEditorAsset(name, bitmap); };
  b.Handlers["FormCreate"] = [this](TObject*) { FormCreate(); };
  b.Handlers["FormDestroy"] = [this](TObject*) { FormDestroy(); };
  for (const TKnobRow& k : kKnobRows) {
    const std::string knob = k.Name;
    // The release of a knob. With changing false the setter goes through even for a value the drag
    // already stored, and ValuesChanged then lets the effect read the form. The read-out follows
    // afterwards, so that it shows the value the setter left on the knob.
    b.Handlers[knob + "Change"] = [this, knob](TObject*) {
      MaskFloatingPointExceptions();
      TRubberKnob* rk = Knob(knob);
      TakeKnob(rk, false);
      ShowReadout(rk);
    };
    if (k.ReportsDrag) {
      // A movement of a knob that reports its drag: the stored value and the clone map follow at
      // once, but dragging_ is set, so ValuesChanged leaves ReadEditor to the release.
      b.Handlers[knob + "Changing"] = [this, knob](TObject*) {
        MaskFloatingPointExceptions();
        TRubberKnob* rk = Knob(knob);
        TakeKnob(rk, true);
        ShowReadout(rk);
      };
    } else {
      // The form and the effect hear of the value at the release; the
      // read-out follows the knob meanwhile.
      b.Handlers[knob + "Changing"] = [this, knob](TObject*) {
        MaskFloatingPointExceptions();
        ShowReadout(Knob(knob));
      };
    }
  }
  b.Handlers["rbVibratoRandomChange"] = [this](TObject*) { rbVibratoRandomChange(); };
  b.Handlers["rbDynamicsRandomChange"] = [this](TObject*) { rbDynamicsRandomChange(); };
  b.Handlers["rbSectionLEDChange"] = [this](TObject* sender) { rbSectionLEDChange(sender); };
  b.Handlers["rbSectionChange"] = [this](TObject* sender) { rbSectionChange(sender); };
  b.Handlers["pbDisplayPaint"] = [this](TObject*) { pbDisplayPaint(); };

  try {
    ReadForm(resource, *this, "TThrongwellEditForm", EditorRegistry(), b);
    BindComponents();
    DoCreate();
  } catch (...) {
    // A form that fails to load is never made: the base destructor must not
    // run the handlers of this (by then destroyed) object.
    OnCreate = nullptr;
    OnDestroy = nullptr;
    throw;
  }
}

template <typename T>
T* tThrongwellEditForm::Find(const std::string& name) const {
  // The cast gives null both for a missing component and for one of another class, so either ends
  // in the exception and callers never get null.
  auto* c = dynamic_cast<T*>(FindComponent(name));
  if (c == nullptr) throw EFormResourceError(0, "the form needs a component " + name + " of its class");
  return c;
}

TRubberKnob* tThrongwellEditForm::Knob(const std::string& name) const { return Find<TRubberKnob>(name); }
TRubberLEDButton* tThrongwellEditForm::Button(const std::string& name) const { return Find<TRubberLEDButton>(name); }
TLabel* tThrongwellEditForm::Label(const std::string& name) const { return Find<TLabel>(name); }
TImage* tThrongwellEditForm::Image(const std::string& name) const { return Find<TImage>(name); }

// Each name here must stand in the resource with the expected class; otherwise Find throws and the
// form is not made. The other methods use these members without testing them.
void tThrongwellEditForm::BindComponents() {
  rkClones = Knob("rkClones");
  rkTiming = Knob("rkTiming");
  rkVibratoDepth = Knob("rkVibratoDepth");
  rkVibratoRate = Knob("rkVibratoRate");
  rkSplit = Knob("rkSplit");
  rkBassFormants = Knob("rkBassFormants");
  rkBassLevel = Knob("rkBassLevel");
  rkAltoFormants = Knob("rkAltoFormants");
  rkAltoLevel = Knob("rkAltoLevel");
  rkFocus = Knob("rkFocus");
  rkBalance = Knob("rkBalance");
  rkMix = Knob("rkMix");
  rkDryDelay = Knob("rkDryDelay");
  rkDynamicsDepth = Knob("rkDynamicsDepth");
  rkDynamicsRate = Knob("rkDynamicsRate");
  rkUnisonFormants = Knob("rkUnisonFormants");
  rkUnisonLevel = Knob("rkUnisonLevel");
  rkGain = Knob("rkGain");
  rbVibratoRandom = Button("rbVibratoRandom");
  rbDynamicsRandom = Button("rbDynamicsRandom");
  rbSectionA = Button("rbSectionA");
  rbSectionB = Button("rbSectionB");
  rbSectionC = Button("rbSectionC");
  rbSectionD = Button("rbSectionD");
  pbDisplay = Find<TPaintBox>("pbDisplay");
  iDisplayBorder = Image("iDisplayBorder");
  iLCDHole = Image("iLCDHole");
  labVersion = Label("labVersion");
  labVersionShadow = Label("labVersionShadow");
  labUnshifted = Label("labUnshifted");
  labUnshiftedShadow = Label("labUnshiftedShadow");
  labLCDSetup = Label("labLCDSetup");
  labLCDBass = Label("labLCDBass");
  labLCDDiv1 = Label("labLCDDiv1");
  labLCDUnison = Label("labLCDUnison");
  labLCDDiv2 = Label("labLCDDiv2");
  labLCDAlto = Label("labLCDAlto");
}

// ---- creation and destruction ----------------------------------------------

void tThrongwellEditForm::FormCreate() {
  // The bitmap comes first because the Show setters below end in ValuesChanged, and DrawDisplay
  // does nothing without it. The fonts come last, once ShowSplit has stored the mode that
  // AdjustFonts lays out again.
  MaskFloatingPointExceptions();
  // 1. The display's picture.
  displayBitmap_ = std::make_unique<TBitmap>();
  // 2. Half a tick step, so that the clone counts sit between the ticks.
  rkClones->SetAngleOffset(HalfTickAngleOffset(rkClones->Wedge(), rkClones->Ticks()));
  // 3. The face plate prints every caption and scale: hide the labels that
  // carry them and clear the knobs' own scale texts.
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (auto* label = dynamic_cast<TLabel*>(c)) {
      // A read-out label hidden here comes back when ShowSplit below lays out its row.
      if (label != labVersion && label != labVersionShadow && label != labUnshifted && label != labUnshiftedShadow)
        label->Hide();
    } else if (auto* knob = dynamic_cast<TRubberKnob*>(c)) {
      knob->Labels().Clear();
    }
  }
  // 4. The design-time artwork that the face plate already shows.
  for (const char* name : {"LogoImage", "Bevel1", "Bevel2", "ImageScrew1", "ImageScrew2", "ImageScrew3",
                           "ImageScrew4", "BrushedMetal", "panTitle", "panDisplay", "panVibrato", "panDynamics",
                           "panClones", "panFormantor", "panPositions", "iDisplayBorder", "iRandomVibratoHole",
                           "iRandomDynamicsHole", "i4ButtonHole"}) {
    // Hiding iDisplayBorder does not make it superfluous: DrawDisplay still takes its position and
    // picture from it. Find throws for a missing name, so removing one of these components from
    // the resource means removing it from this list too.
    Find<TControl>(name)->Hide();
  }
  // 5. The version.
  labVersionShadow->SetCaption("V4.2");
  labVersion->SetCaption("V4.2");
  // 6. Initial values; the effect's connection replaces them all.
  ShowDynamicsDepth(0);
  ShowDynamicsRate(0);
  ShowDynamicsRandom(false);
  ShowVibratoDepth(0);
  ShowVibratoRate(0);
  ShowVibratoRandom(false);
  ShowClones(0);
  ShowTiming(0);
  // Besides the knob, this sets which section knobs are enabled and lays out the first read-out
  // row, "All " followed by the unison label.
  ShowSplit(0);
  ShowBassFormants(0.5f);
  ShowBassLevel(0.5f);
  ShowUnisonFormants(0.5f);
  ShowUnisonLevel(0.5f);
  ShowAltoFormants(0.5f);
  ShowAltoLevel(0.5f);
  ShowSection(0);
  ShowFocus(0);
  ShowBalance(0);
  ShowMix(0);
  ShowGain(1.0f);
  // A double click sets a knob to the effect's default.
  for (const TKnobRow& k : kKnobRows)
    Knob(k.Name)->SetDefaultValue(throngwell::host::Parameters()[static_cast<size_t>(k.Parameter)].StoredDefault);
  // 7. At the top-left corner of its parent.
  SetBounds(0, 0, Width(), Height());
  // 8. Fonts for the screen; the read-out's widths follow the font, so it is
  // laid out again.
  AdjustFonts();
}

// From here on DrawDisplay and pbDisplayPaint return at once, as both test the pointer.
void tThrongwellEditForm::FormDestroy() { displayBitmap_.reset(); }

void tThrongwellEditForm::AdjustFonts() {
  MaskFloatingPointExceptions();
  // The resolution is read from the shared screen object, so it must be set before the form is
  // made, as the editor link does. At 96 pixels per inch the test fails and "MS Sans Serif" is
  // used; at 120 it is "Arial".
  const std::string name = Screen().PixelsPerInch() > 100 ? "Arial" : "MS Sans Serif";
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    if (dynamic_cast<TRubberKnob*>(c) == nullptr && dynamic_cast<TLabel*>(c) == nullptr) continue;
    TFont& font = static_cast<TControl*>(c)->Font();
    font.SetName(name);
    font.SetHeight(-11);
  }
  ShowLCDRowForSplit(values_.Split);
}

// ---- Show setters -------------------------------------------------------------

bool tThrongwellEditForm::FloatShowGoesThrough(float v, float current, const TRubberKnob* knob) const {
  // Outside a drag every value passes, even an unchanged one: at the release the drag has often
  // stored the value already, and stopping it here would keep ValuesChanged from telling the
  // effect. During a drag only an exact repeat is dropped, which saves a redraw: with 0.4 stored
  // and on the knob, another 0.4 stops here and 0.41 passes.
  return !dragging_ || v != current || v != knob->Value();
}

// Stores the value and moves the knob, nothing more. The setters call ValuesChanged themselves,
// after they have updated the controls that depend on the value.
void tThrongwellEditForm::ShowFloat(int32_t index, TRubberKnob* knob, float v) {
  values_.Knob[index] = v;
  knob->SetValue(v);
}

// The setters whose value affects no other control. ShowDynamicsDepth, ShowUnisonFormants and
// ShowMix follow the same steps but are written out, because they also update dependent controls
// before ValuesChanged.
#define TW_FLOAT_SETTER(Setter, index, knob)                                       \
  void tThrongwellEditForm::Setter(float v) {                                      \
    MaskFloatingPointExceptions();                                                 \
    if (!FloatShowGoesThrough(v, values_.Knob[index], knob)) return;               \
    ShowFloat(index, knob, v);                                                     \
    ValuesChanged();                                                               \
  }

TW_FLOAT_SETTER(ShowClones, kClones, rkClones)
TW_FLOAT_SETTER(ShowTiming, kTiming, rkTiming)
TW_FLOAT_SETTER(ShowVibratoDepth, kVibratoDepth, rkVibratoDepth)
TW_FLOAT_SETTER(ShowVibratoRate, kVibratoRate, rkVibratoRate)
TW_FLOAT_SETTER(ShowBassFormants, kBassFormants, rkBassFormants)
TW_FLOAT_SETTER(ShowBassLevel, kBassLevel, rkBassLevel)
TW_FLOAT_SETTER(ShowAltoFormants, kAltoFormants, rkAltoFormants)
TW_FLOAT_SETTER(ShowAltoLevel, kAltoLevel, rkAltoLevel)
TW_FLOAT_SETTER(ShowFocus, kFocus, rkFocus)
TW_FLOAT_SETTER(ShowBalance, kBalance, rkBalance)
TW_FLOAT_SETTER(ShowDryDelay, kDryDelay, rkDryDelay)
TW_FLOAT_SETTER(ShowDynamicsRate, kDynamicsRate, rkDynamicsRate)
TW_FLOAT_SETTER(ShowUnisonLevel, kUnisonLevel, rkUnisonLevel)
TW_FLOAT_SETTER(ShowGain, kGain, rkGain)
#undef TW_FLOAT_SETTER

void tThrongwellEditForm::ShowDynamicsDepth(float v) {
  MaskFloatingPointExceptions();
  if (!FloatShowGoesThrough(v, values_.Knob[kDynamicsDepth], rkDynamicsDepth)) return;
  ShowFloat(kDynamicsDepth, rkDynamicsDepth, v);
  // Without dynamics the rate and the random switch mean nothing: the switch
  // looks off while they are off.
  const bool on = v > ensemble::kDynamicsThreshold;
  // A depth exactly at the threshold counts as off.
  rkDynamicsRate->SetEnabled(on);
  rbDynamicsRandom->SetEnabled(on);
  // Only the button goes dark; values_.DynamicsRandom keeps the user's choice. With the switch on,
  // a depth of 0 shows it off, and raising the depth above the threshold lights it again.
  rbDynamicsRandom->SetButtonState(LEDState(values_.DynamicsRandom && on));
  ValuesChanged();
}

void tThrongwellEditForm::ShowUnisonFormants(float v) {
  MaskFloatingPointExceptions();
  if (!FloatShowGoesThrough(v, values_.Knob[kUnisonFormants], rkUnisonFormants)) return;
  ShowFloat(kUnisonFormants, rkUnisonFormants, v);
  // The middle of the knob, 0.5, is the unshifted position, and a value within kUnisonBypass on
  // either side, limits included, still counts as such. The label and its shadow turn bold
  // together, or they would no longer cover each other.
  const bool unshifted = std::fabs(v - 0.5f) <= ensemble::kUnisonBypass;
  for (TLabel* label : {labUnshifted, labUnshiftedShadow}) label->Font().SetBold(unshifted);
  ValuesChanged();
}

void tThrongwellEditForm::ShowMix(float v) {
  MaskFloatingPointExceptions();
  if (!FloatShowGoesThrough(v, values_.Knob[kMix], rkMix)) return;
  ShowFloat(kMix, rkMix, v);
  // DrawDisplay tests the same limit for the dry marker, so the knob is enabled exactly while the
  // marker is drawn. At the limit itself both are off.
  rkDryDelay->SetEnabled(v < kDryHeardBelowMix);
  ValuesChanged();
}

void tThrongwellEditForm::ShowVibratoRandom(bool b) {
  MaskFloatingPointExceptions();
  // The LED is compared as well as the stored switch, because the button can change its own state
  // before this setter hears of it. Outside a drag even a repeat goes on to ValuesChanged.
  if (dragging_ && b == values_.VibratoRandom && rbVibratoRandom->ButtonState() == LEDState(b)) return;
  values_.VibratoRandom = b;
  rbVibratoRandom->SetButtonState(LEDState(b));
  ValuesChanged();
}

void tThrongwellEditForm::ShowDynamicsRandom(bool b) {
  MaskFloatingPointExceptions();
  if (dragging_ && b == values_.DynamicsRandom && rbDynamicsRandom->ButtonState() == LEDState(b)) return;
  values_.DynamicsRandom = b;
  rbDynamicsRandom->SetButtonState(LEDState(b));
  ValuesChanged();
}

void tThrongwellEditForm::ShowSplit(int32_t mode) {
  MaskFloatingPointExceptions();
  // The knob holds mode/5 as a single float: compare in the same precision.
  const float knobValue = static_cast<float>(mode) / 5.0f;
  // The knob's position is compared too, so that it keeps snapping to its step. With mode 3 stored
  // and the knob dragged from 0.6 to 0.62, the mode is still 3 but the values differ, so the call
  // goes on and puts the knob back at 0.6.
  if (dragging_ && mode == values_.Split && knobValue == rkSplit->Value()) return;
  values_.Split = mode;
  rkSplit->SetValue(knobValue);
  // Comes before ValuesChanged, whose RefreshReadout puts a running value read-out back on top of
  // the row.
  UpdateSections();
  ValuesChanged();
}

void tThrongwellEditForm::ShowSection(int32_t s) {
  MaskFloatingPointExceptions();
  // A section outside 0..3 is stored as it came and lights none of the buttons, while DrawDisplay
  // uses its remainder by 4: for 5 no LED is lit and the map shows the order of section 1.
  values_.Section = s;
  rbSectionA->SetButtonState(LEDState(s == 0));
  rbSectionB->SetButtonState(LEDState(s == 1));
  rbSectionC->SetButtonState(LEDState(s == 2));
  rbSectionD->SetButtonState(LEDState(s == 3));
  ValuesChanged();
}

// ---- handlers -----------------------------------------------------------------

void tThrongwellEditForm::TakeKnob(TRubberKnob* knob, bool changing) {
  // Clears dragging_ on every way out, an exception included. If it stayed set, ValuesChanged
  // would no longer call ReadEditor and the effect would miss later changes from the form.
  struct TDragScope {
    bool& Flag;
    ~TDragScope() { Flag = false; }
  } reset{dragging_};
  dragging_ = changing;
  for (const TKnobRow& k : kKnobRows) {
    // Rows are matched by the component itself; a knob without a row falls through the loop and
    // changes nothing.
    if (this->*k.Component != knob) continue;
    (this->*k.Show)(knob->Value());
    return;
  }
}

// Turns the knob's 0..1 into the nearest mode, and ShowSplit then moves the knob onto that mode's
// step: 0.58 gives 2.9, so mode 3, and the knob goes to 0.6.
void tThrongwellEditForm::TakeSplitKnob(float v) { ShowSplit(RoundToInt(5.0 * static_cast<double>(v))); }

void tThrongwellEditForm::rbVibratoRandomChange() {
  MaskFloatingPointExceptions();
  // The button has already switched itself, so its LED state is the new value.
  ShowVibratoRandom(rbVibratoRandom->LEDOn());
}

void tThrongwellEditForm::rbDynamicsRandomChange() {
  MaskFloatingPointExceptions();
  ShowDynamicsRandom(rbDynamicsRandom->LEDOn());
}

void tThrongwellEditForm::rbSectionLEDChange(TObject* sender) {
  MaskFloatingPointExceptions();
  // Darkens the other buttons only. The stored section stays as it is until rbSectionChange
  // reports the choice.
  for (TRubberLEDButton* b : {rbSectionA, rbSectionB, rbSectionC, rbSectionD})
    if (b != sender) b->SetButtonState(rlbUpOff);
}

void tThrongwellEditForm::rbSectionChange(TObject* sender) {
  MaskFloatingPointExceptions();
  int32_t section;
  // The section comes from which button sent the event, not from its LED. ShowSection then sets
  // the four LEDs afresh, so the chosen button is lit even if the click had turned it off. Another
  // sender is ignored.
  if (sender == rbSectionA) {
    section = 0;
  } else if (sender == rbSectionB) {
    section = 1;
  } else if (sender == rbSectionC) {
    section = 2;
  } else if (sender == rbSectionD) {
    section = 3;
  } else {
    return;
  }
  ShowSection(section);
}

// ---- shared steps -------------------------------------------------------------

void tThrongwellEditForm::ValuesChanged() {
  // The common end of the Show setters, which must have stored the value and updated their
  // controls by now. The picture is drawn before the paint box repaints, since the paint handler
  // only copies it.
  DrawDisplay();
  // A value pushed while the read-out shows its knob (host automation) shows
  // there too; other values leave the read-out alone.
  RefreshReadout();
  // The paint handler copies the new picture; repainting the paint box at
  // once also records the change for a window that shows the form.
  pbDisplay->Repaint();
  // The effect reads the form back only for a finished change. During a drag that waits for the
  // release; while the link drains its queue, the form holds some values whose newer pushes are
  // still to be shown, and reading then would return the old ones to the effect.
  if (!dragging_ && !ApplyingPushes && Effect != nullptr) Effect->ReadEditor();
}

void tThrongwellEditForm::UpdateSections() {
  // Knobs of sections the mode does not use are disabled but keep their values, so they are still
  // there when the section comes back. A mode outside 0..5 leaves the read-out row as it was.
  const int32_t m = values_.Split;
  const auto [bass, unison, alto] = SectionsOf(m);
  rkBassFormants->SetEnabled(bass);
  rkBassLevel->SetEnabled(bass);
  rkUnisonFormants->SetEnabled(unison);
  rkUnisonLevel->SetEnabled(unison);
  rkAltoFormants->SetEnabled(alto);
  rkAltoLevel->SetEnabled(alto);
  ShowLCDRowForSplit(m);
}

}  // namespace tw

namespace tw {

// ---- value read-out -----------------------------------------------------------

int32_t tThrongwellEditForm::ParameterOf(const TRubberKnob* knob) const noexcept {
  // A result of -1 marks a knob that stands for no parameter; ReadoutText, ShowReadout and
  // HoverChanged each test for it.
  const TKnobRow* row = RowOf(knob);
  return row ? row->Parameter : -1;
}

std::string tThrongwellEditForm::ReadoutText(const TRubberKnob* knob) const {
  // The number is taken from the knob and not from values_, so it is also right during the drag of
  // a knob whose value is stored only at the release.
  const int32_t index = ParameterOf(knob);
  if (index < 0) return {};
  const throngwell::host::Parameter& p = throngwell::host::Parameters()[static_cast<size_t>(index)];
  // The knob's value is the stored value (the split knob's mode/5 as well);
  // a knob turned to its minimum end may hold -0, which reads as 0.
  return std::string(p.Label) + "  " + throngwell::host::FormatUser(p, knob->Value() + 0.0f);
}

void tThrongwellEditForm::ShowReadout(TRubberKnob* knob) {
  // While readoutKnob_ is set, ShowLCDRow only remembers a new split row instead of drawing it.
  // Clearing readoutLingers_ cancels an end already under way, so returning to a knob in time
  // keeps the text up.
  if (ParameterOf(knob) < 0) return;
  readoutKnob_ = knob;
  readoutLingers_ = false;
  RefreshReadout();
}

void tThrongwellEditForm::RefreshReadout() {
  if (readoutKnob_ == nullptr) return;
  // The setup label is left out because it carries the read-out text. This overwrites the row's
  // prefix, which is why ShowLCDRow keeps a copy in splitPrefix_.
  for (TLabel* l : {labLCDBass, labLCDDiv1, labLCDUnison, labLCDDiv2, labLCDAlto}) l->Hide();
  labLCDSetup->SetCaption(ReadoutText(readoutKnob_));
  labLCDSetup->SetLeft(iLCDHole->Left() + 4);
  labLCDSetup->Show();
}

void tThrongwellEditForm::EndReadout() {
  readoutLingers_ = false;
  if (readoutKnob_ == nullptr) return;
  // Must be cleared before the call below, as ShowLCDRow returns early while a knob is set. That
  // call passes splitLabels_ itself, which ShowLCDRow recognises by its address and does not
  // assign to itself.
  readoutKnob_ = nullptr;
  ShowLCDRow(splitPrefix_, splitLabels_);
}

void tThrongwellEditForm::HoverChanged(TControl* control) {
  MaskFloatingPointExceptions();
  // The cast gives null for no control and for one that is not a knob; both then count as leaving
  // the knob.
  auto* knob = dynamic_cast<TRubberKnob*>(control);
  if (knob != nullptr && ParameterOf(knob) >= 0) {
    ShowReadout(knob);
  } else if (readoutKnob_ != nullptr && !readoutLingers_) {
    // A moment longer, so that the value can still be read after the
    // pointer slipped off the knob.
    readoutLingers_ = true;
    // Set once per departure: moving on over other controls does not extend the time, because
    // readoutLingers_ is already true. The read-out ends only when RunTimers is next called after
    // this moment.
    readoutEnd_ = TClock::now() + kReadoutLinger;
  }
}

// Ends a read-out whose time is up and returns the milliseconds until the next call is needed, or
// -1 when no timer runs. With 0.3 ms left it returns 1; a 0 would make the caller come back at
// once, too early.
std::chrono::milliseconds tThrongwellEditForm::RunTimers(TClock::time_point now) {
  if (!readoutLingers_) return std::chrono::milliseconds(-1);
  if (now >= readoutEnd_) {
    EndReadout();
    return std::chrono::milliseconds(-1);
  }
  // Rounded up, so that the wake-up comes when the time is up, not before.
  return std::chrono::ceil<std::chrono::milliseconds>(readoutEnd_ - now);
}

// ---- scale --------------------------------------------------------------------

void tThrongwellEditForm::SetScale(int32_t scale) {
  // The scale is set before the drawing because DrawDisplay sizes its bitmap by PaintScale(). No
  // value has changed, so ValuesChanged is not used and the effect does not read the form.
  MaskFloatingPointExceptions();
  SetPaintScale(scale);
  DrawDisplay();
}

}  // namespace tw
