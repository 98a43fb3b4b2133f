#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/led_button.h"
#include "controls/rubber_knob.h"
#include "effect/throngwell_editor.h"
#include "platform/gui/controls.h"
#include "platform/gui/stdctrls.h"

namespace tw {

class tThrongwell;
class TBrushedMetal;
class TPaintedPanel;

// From this mix on the dry solo counts as unheard: the dry delay knob is
// disabled and the clone map leaves the dry marker out.
inline constexpr float kDryHeardBelowMix = 0.97f;

// The ensemble's editor window: a fixed 828 x 423 face plate with 18 knobs,
// six LED buttons, a clone map and a one-line read-out of the split mode,
// built from the text form resource throngwell_edit_form.twf.
//
// The form keeps its own copy of every parameter value (the control values).
// A user change updates the control value, redraws the display and asks the
// effect to read all control values (ReadEditor); while a knob that reports
// intermediate values is dragged only the display follows, and the effect
// hears of the value at the release. Values from the effect come in through
// the Show setters, which update the controls without echoing back.
//
// A GUI-thread object: everything here runs on the thread that owns the
// form. The thread-safe face that the effect and the exports talk to is
// tThrongwellEditorLink (editor_link.h).
class tThrongwellEditForm : public TForm {
 public:
  // Loads the resource (throws EFormResourceError for a broken one) and runs
  // FormCreate.
  tThrongwellEditForm();
  // Reads another resource text instead of the built-in one (for tests).
  explicit tThrongwellEditForm(const std::string& resource);
  ~tThrongwellEditForm() override;

  // The connected effect, or null. ReadEditor goes there.
  tThrongwell* Effect = nullptr;
  // While set, ValuesChanged redraws but does not call ReadEditor: the
  // values being shown came from the effect.
  bool ApplyingPushes = false;

  // The Show setters: show a value from the effect on its control.
  void ShowClones(float v);
  void ShowTiming(float v);
  void ShowVibratoDepth(float v);
  void ShowVibratoRate(float v);
  void ShowVibratoRandom(bool b);
  void ShowSplit(int32_t mode);
  void ShowBassFormants(float v);
  void ShowBassLevel(float v);
  void ShowAltoFormants(float v);
  void ShowAltoLevel(float v);
  void ShowSection(int32_t s);
  void ShowFocus(float v);
  void ShowBalance(float v);
  void ShowMix(float v);
  void ShowDryDelay(float v);
  void ShowDynamicsDepth(float v);
  void ShowDynamicsRate(float v);
  void ShowDynamicsRandom(bool b);
  void ShowUnisonFormants(float v);
  void ShowUnisonLevel(float v);
  void ShowGain(float v);

  // The control values. Knob[i] belongs to parameter i; the switches, the
  // split mode and the section have fields of their own.
  using TControlValues = tThrongwellEditor::ControlValues;
  const TControlValues& ControlValues() const noexcept { return values_; }
  bool Dragging() const noexcept { return dragging_; }

  // The display: redraws DisplayBitmap from the control values.
  void DrawDisplay();
  const TBitmap* DisplayBitmap() const noexcept { return displayBitmap_.get(); }

  // Chooses the knob and label font by the screen's resolution.
  void AdjustFonts();

  // The value read-out: while a knob is dragged, wheeled or under the
  // pointer the LCD row shows its name and value ("Gain  +3.0 dB") instead of
  // the split; it shows the split again kReadoutLinger after the pointer
  // moved off the knobs. ReadoutKnob is the knob shown, or null.
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kReadoutLinger{700};
  const TRubberKnob* ReadoutKnob() const noexcept { return readoutKnob_; }
  // Ends a lingering read-out whose time is up at `now`. Returns how long
  // until the next such end, or a negative duration when none is due (for a
  // window that has to wake the form then).
  std::chrono::milliseconds RunTimers(TClock::time_point now = TClock::now());
  // The read-out text of a knob at its current value.
  std::string ReadoutText(const TRubberKnob* knob) const;

  // Draws at an integer scale (1 or 2): the picture, the display and the
  // text at that many pixels per logical pixel.
  void SetScale(int32_t scale);
  int32_t Scale() const noexcept { return PaintScale(); }

  // Components by name (the resource's names).
  TRubberKnob* Knob(const std::string& name) const;
  TRubberLEDButton* Button(const std::string& name) const;
  TLabel* Label(const std::string& name) const;
  TImage* Image(const std::string& name) const;
  TPaintBox* Display() const noexcept { return pbDisplay; }

 private:
  void Load(const std::string& resource);
  template <typename T>
  T* Find(const std::string& name) const;
  void BindComponents();

  // One row per knob: its name in the resource, its component, the
  // parameter it sets, whether its drag reports intermediate values to the
  // form (the others are only heard of at the release), and the Show setter
  // that takes its value.
  struct TKnobRow {
    const char* Name;
    TRubberKnob* tThrongwellEditForm::*Component;
    int32_t Parameter;
    bool ReportsDrag;
    void (tThrongwellEditForm::*Show)(float v);
  };
  static const TKnobRow kKnobRows[18];
  static const TKnobRow* RowOf(const TRubberKnob* knob) noexcept;

  // Published handlers.
  void FormCreate();
  void FormDestroy();
  void TakeKnob(TRubberKnob* knob, bool changing);
  // The split knob holds mode/5: it shows the mode nearest to its value.
  void TakeSplitKnob(float v);
  void rbVibratoRandomChange();
  void rbDynamicsRandomChange();
  void rbSectionLEDChange(TObject* sender);
  void rbSectionChange(TObject* sender);
  void pbDisplayPaint();

  // Shared steps of the Show setters.
  bool FloatShowGoesThrough(float v, float current, const TRubberKnob* knob) const;
  void ShowFloat(int32_t index, TRubberKnob* knob, float v);
  void ValuesChanged();
  void UpdateSections();
  void ShowLCDRow(const std::string& prefix, const std::vector<TLabel*>& labels);
  void ShowLCDRowForSplit(int32_t mode);
  void ShowReadout(TRubberKnob* knob);
  void EndReadout();
  void RefreshReadout();
  void HoverChanged(TControl* control) override;
  // The parameter a knob sets, or -1.
  int32_t ParameterOf(const TRubberKnob* knob) const noexcept;

  TControlValues values_;
  std::unique_ptr<TBitmap> displayBitmap_;
  bool dragging_ = false;
  TRubberKnob* readoutKnob_ = nullptr;
  bool readoutLingers_ = false;  // the pointer left; the read-out ends at readoutEnd_
  TClock::time_point readoutEnd_{};
  // The split row as last laid out, for when the read-out ends.
  std::string splitPrefix_;
  std::vector<TLabel*> splitLabels_;

  TRubberKnob* rkClones = nullptr;
  TRubberKnob* rkTiming = nullptr;
  TRubberKnob* rkVibratoDepth = nullptr;
  TRubberKnob* rkVibratoRate = nullptr;
  TRubberKnob* rkSplit = nullptr;
  TRubberKnob* rkBassFormants = nullptr;
  TRubberKnob* rkBassLevel = nullptr;
  TRubberKnob* rkAltoFormants = nullptr;
  TRubberKnob* rkAltoLevel = nullptr;
  TRubberKnob* rkFocus = nullptr;
  TRubberKnob* rkBalance = nullptr;
  TRubberKnob* rkMix = nullptr;
  TRubberKnob* rkDryDelay = nullptr;
  TRubberKnob* rkDynamicsDepth = nullptr;
  TRubberKnob* rkDynamicsRate = nullptr;
  TRubberKnob* rkUnisonFormants = nullptr;
  TRubberKnob* rkUnisonLevel = nullptr;
  TRubberKnob* rkGain = nullptr;
  TRubberLEDButton* rbVibratoRandom = nullptr;
  TRubberLEDButton* rbDynamicsRandom = nullptr;
  TRubberLEDButton* rbSectionA = nullptr;
  TRubberLEDButton* rbSectionB = nullptr;
  TRubberLEDButton* rbSectionC = nullptr;
  TRubberLEDButton* rbSectionD = nullptr;
  TPaintBox* pbDisplay = nullptr;
  TImage* iDisplayBorder = nullptr;
  TImage* iLCDHole = nullptr;
  TLabel* labVersion = nullptr;
  TLabel* labVersionShadow = nullptr;
  TLabel* labUnshifted = nullptr;
  TLabel* labUnshiftedShadow = nullptr;
  TLabel* labLCDSetup = nullptr;
  TLabel* labLCDBass = nullptr;
  TLabel* labLCDDiv1 = nullptr;
  TLabel* labLCDUnison = nullptr;
  TLabel* labLCDDiv2 = nullptr;
  TLabel* labLCDAlto = nullptr;
};

// The built-in form resource text.
const std::string& ThrongwellEditFormResource();

}  // namespace tw
