#pragma once

// What the editor tests share: a headless editor connected to a real effect
// on this thread (the editor's GUI thread), flat colours for every picture
// source so that pixel checks do not depend on the artwork, the display's
// markers found by their pattern, and PNG output.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/led_button.h"
#include "controls/rubber_knob.h"
#include "editor/editor_link.h"
#include "editor/throngwell_edit_form.h"
#include "effect/throngwell.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/screen.h"

#ifndef TW_ARTEFACT_DIR
#define TW_ARTEFACT_DIR "."
#endif

namespace tw::edtest {

// The display's marker colours (outline, fill), as the user sees them.
struct TMarkerKind {
  const char* Name;
  TColor Outline;
  TColor Fill;
};
inline constexpr TMarkerKind kUnison{"unison", RGBColour(0, 224, 0), RGBColour(0, 160, 0)};
inline constexpr TMarkerKind kBass{"bass", RGBColour(0, 0, 255), RGBColour(0, 0, 192)};
inline constexpr TMarkerKind kAlto{"alto", RGBColour(255, 0, 255), RGBColour(192, 0, 192)};
inline constexpr TMarkerKind kDry{"dry", RGBColour(255, 255, 255), RGBColour(192, 192, 192)};
inline constexpr const TMarkerKind* kMarkerKinds[] = {&kUnison, &kBass, &kAlto, &kDry};

// A marker seen whole in the display picture: centre (x, y) and its kind.
struct TMarker {
  int32_t X = 0;
  int32_t Y = 0;
  const TMarkerKind* Kind = nullptr;
  bool operator==(const TMarker& o) const { return X == o.X && Y == o.Y && Kind == o.Kind; }
  bool operator<(const TMarker& o) const { return X != o.X ? X < o.X : (Y != o.Y ? Y < o.Y : Kind < o.Kind); }
};

inline std::ostream& operator<<(std::ostream& os, const TMarker& m) {
  return os << m.Kind->Name << "@(" << m.X << "," << m.Y << ")";
}

// A marker centred at (x, y): its fill covers x-2..x+1, y-1..y, with its
// outline on the rows above and below and the columns left and right.
inline bool MarkerAt(const TBitmap& b, int32_t x, int32_t y, const TMarkerKind& k) {
  for (int32_t dy = -1; dy <= 0; ++dy)
    for (int32_t dx = -2; dx <= 1; ++dx)
      if (b.Pixel(x + dx, y + dy) != k.Fill) return false;
  for (int32_t dx = -1; dx <= 0; ++dx)
    if (b.Pixel(x + dx, y - 2) != k.Outline || b.Pixel(x + dx, y + 1) != k.Outline) return false;
  for (int32_t dy = -1; dy <= 0; ++dy)
    if (b.Pixel(x - 3, y + dy) != k.Outline || b.Pixel(x + 2, y + dy) != k.Outline) return false;
  return true;
}

// Every marker that is seen whole, in scan order.
inline std::vector<TMarker> FindMarkers(const TBitmap& b) {
  std::vector<TMarker> found;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      for (const TMarkerKind* k : kMarkerKinds)
        if (MarkerAt(b, x, y, *k)) found.push_back({x, y, k});
  return found;
}

// How many pixels of a colour the picture has within r.
inline int32_t CountColour(const TBitmap& b, TColor c, const TRect& r) {
  int32_t n = 0;
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x) n += b.Pixel(x, y) == c ? 1 : 0;
  return n;
}
inline int32_t CountColour(const TBitmap& b, TColor c) { return CountColour(b, c, {0, 0, b.Width(), b.Height()}); }

// A copy of a picture (bitmaps themselves do not copy).
inline std::unique_ptr<TBitmap> Copy(const TBitmap& b) {
  auto c = std::make_unique<TBitmap>();
  c->Assign(b);
  return c;
}

// Nearest-neighbour enlargement, for looking at small details.
inline std::unique_ptr<TBitmap> Enlarged(const TBitmap& b, int32_t scale) {
  auto big = std::make_unique<TBitmap>(b.Width() * scale, b.Height() * scale, clBlack);
  for (int32_t y = 0; y < big->Height(); ++y)
    for (int32_t x = 0; x < big->Width(); ++x) big->SetPixel(x, y, b.Pixel(x / scale, y / scale));
  return big;
}

inline void SaveArtefact(const TBitmap& b, const std::string& name, int32_t scale = 1) {
  const std::string path = std::string(TW_ARTEFACT_DIR) + "/" + name;
  ASSERT_TRUE(scale == 1 ? b.SaveToPNG(path) : Enlarged(b, scale)->SaveToPNG(path)) << path;
}

// Each picture source of the form gets a flat colour of its own, so that a
// pixel tells which picture a knob or button shows. Knob faces are built at
// their first paint and read the knob pictures then; the value dot is a copy
// the knob took while loading, so it is recoloured in every knob. The
// glint frames become fully transparent.
struct TSourceColour {
  const char* Name;
  TColor Colour;
};
inline constexpr TSourceColour kSourceColours[] = {
    {"iKnobLight", 0x6A6A6A},   {"iKnobLightDisabled", 0x3A3A3A}, {"iKnob", 0x6B6B6B},
    {"iKnobDisabled", 0x3B3B3B}, {"iKnobDark", 0x6C6C6C},          {"iKnobDarkDisabled", 0x3C3C3C},
    {"iUpOn", 0x00A0F0},        {"iUpOff", 0x102030},             {"IUpOff2", 0x112131},
    {"IUpOff3", 0x122232},      {"IUpOff4", 0x132333},            {"iDownOn", 0x0080C0},
    {"iDownOff", 0x0A1A2A},     {"iUpOffDis", 0x404850},          {"IUpOnDis", 0x4060A0},
};
inline constexpr TColor kDotColour = 0xF0E0D0;

inline TColor SourceColour(const std::string& name) {
  for (const TSourceColour& s : kSourceColours)
    if (name == s.Name) return s.Colour;
  ADD_FAILURE() << "no test colour for " << name;
  return clNone;
}

inline constexpr const char* kKnobNames[] = {
    "rkVibratoDepth", "rkVibratoRate", "rkDynamicsDepth", "rkDynamicsRate", "rkClones", "rkTiming",
    "rkSplit",        "rkBassFormants", "rkBassLevel",    "rkUnisonFormants", "rkUnisonLevel", "rkAltoFormants",
    "rkAltoLevel",    "rkFocus",        "rkBalance",      "rkMix",            "rkDryDelay",    "rkGain"};

inline void RecolourSources(tThrongwellEditForm& form) {
  for (const TSourceColour& s : kSourceColours) form.Image(s.Name)->Picture().Fill(s.Colour);
  // Glint frames drawn over the knobs would hide their centres: all clear.
  for (const char* s : {"IShimmer1", "IShimmer2", "IShimmer3", "IShimmer4"}) form.Image(s)->Picture().Fill(clWhite);
  for (const char* k : kKnobNames) {
    TRubberKnob* knob = form.Knob(k);
    // White corners, as a round dot has: a see-through picture takes its
    // transparent colour from a corner.
    TBitmap& dot = knob->DotControl()->Picture();
    dot.Fill(kDotColour);
    for (int32_t y : {0, dot.Height() - 1})
      for (int32_t x : {0, dot.Width() - 1}) dot.SetPixel(x, y, clWhite);
    knob->SetMainImage(knob->MainImage());  // builds the face again at the next paint
  }
}

// A real effect with a headless editor connected to it, on this thread.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen().SetPixelsPerInch(96);
    link_ = std::make_unique<tThrongwellEditorLink>();
    RecolourSources(Form());
    effect_.ConnectEditor(link_.get());
    Paint();  // the knobs build their faces (and take their centres) here
  }
  void TearDown() override {
    effect_.ConnectEditor(nullptr);
    link_.reset();
    Screen().SetPixelsPerInch(96);
  }

  tThrongwellEditForm& Form() { return link_->Form(); }
  tThrongwell& Effect() { return effect_; }
  tThrongwellEditorLink& Link() { return *link_; }

  // The whole editor as it is now.
  const TBitmap& Paint() {
    Form().PaintRect(Form().ClientRect());
    return Form().Picture();
  }
  // The display's own picture (190 x 81).
  const TBitmap& Display() { return *Form().DisplayBitmap(); }

  // Pixel of the whole editor at a control's point (control coordinates).
  TColor At(const TControl* c, int32_t x, int32_t y) { return Paint().Pixel(c->Left() + x, c->Top() + y); }

  // Mouse input as a native window delivers it, in form coordinates.
  void Press(int32_t x, int32_t y) { Form().HandleMouseDown(TMouseButton::mbLeft, 0, x, y); }
  void Move(int32_t x, int32_t y) { Form().HandleMouseMove(0, x, y); }
  void Release(int32_t x, int32_t y) { Form().HandleMouseUp(TMouseButton::mbLeft, 0, x, y); }

 private:
  tThrongwell effect_;
  std::unique_ptr<tThrongwellEditorLink> link_;
};

}  // namespace tw::edtest
