#pragma once

// The editor's pictures, drawn from code: the face plate with its panels,
// captions and knob scales, the knob, dot and glint pictures, the LED button
// pictures and the display's background pictures. Everything is
// deterministic: the textures draw from the process-wide random sequence,
// which each textured part first sets to a fixed seed, and the shading uses
// only arithmetic and square roots, so that every build draws the same bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/types.h"

namespace tw::art {

// Knob families: three tones of one machined knob.
enum class TKnobTone : uint8_t { Light, Normal, Dark };

// A knob of the editor as the form places it: its control bounds, the dial
// settings its scale depends on and the scale texts the plate prints round
// it. The dial's centre is (Left + Width div 2, Top + Height div 2).
struct TKnobLayout {
  std::string Name;
  int32_t Left, Top, Width, Height;
  int32_t Ticks;
  float BotLabNudge;
  float AngleOffset;
  TKnobTone Tone;
  std::vector<std::string> Labels;
  int32_t CentreX() const noexcept { return Left + Width / 2; }
  int32_t CentreY() const noexcept { return Top + Height / 2; }
};

// Dial settings every knob of the editor shares.
inline constexpr int32_t kKnobDiameter = 52;
inline constexpr int32_t kTextRadius = 40;
inline constexpr int32_t kTickRadius = 30;
inline constexpr int32_t kDotRadius = 12;
inline constexpr float kWedge = 0.142857149243355f;
inline constexpr TColor kTickColour = 0xFBFBFB;
inline constexpr TColor kTickShadow = 0x505050;
// The font of the printed scales. The texts are placed by the knob's own
// label placement, measured in this font. "Arial" (Liberation Sans) is
// narrower than the knobs' default face, which keeps the 32 clone counts
// apart at the dial's 40-pixel radius.
inline constexpr const char* kScaleFontName = "Arial";
inline constexpr int32_t kScaleFontHeight = -11;

// The knobs as the editor's form resource declares them (read from the
// resource itself, so that the printed scales cannot drift from the knobs),
// with the angle offset the form gives the clone knob when it is made.
const std::vector<TKnobLayout>& EditorKnobs();

// The knobs of a form resource text; throws EFormResourceError for a broken
// one.
std::vector<TKnobLayout> KnobsOfResource(const std::string& resource);

// An LED button as the form places it (a 40 x 48 control showing a 38 x 45
// picture at its top-left corner) and the picture it shows while up and off.
struct TButtonLayout {
  const char* Name;
  int32_t Left, Top;
  const char* UpOff;
};
inline constexpr int32_t kButtonPictureWidth = 38;
inline constexpr int32_t kButtonPictureHeight = 45;
const std::vector<TButtonLayout>& EditorButtons();

// The seven green panels of the plate.
struct TPanelLayout {
  const char* Name;
  TRect Bounds;
};
const std::vector<TPanelLayout>& EditorPanels();

// Where the form shows the display's pictures (both stretched from 182
// pixels wide) and the display panel itself.
inline constexpr TRect kDisplayBorderRect{35, 56, 35 + 202, 56 + 88};
inline constexpr TRect kLCDHoleRect{35, 145, 35 + 202, 145 + 18};
inline constexpr TRect kDisplayRect{41, 60, 41 + 190, 60 + 81};

// The seeds of the textured parts (the brushed metal, then one per panel in
// the order of EditorPanels, then the button caps).
inline constexpr uint32_t kMetalSeed = 0x54484D31u;
inline constexpr uint32_t kPanelSeed = 0x54485031u;

struct TAsset {
  std::string Name;
  std::unique_ptr<TBitmap> Picture;
};

// The names of every picture, in the order GenerateEditorArt draws them.
const std::vector<std::string>& EditorArtNames();

// Draws every picture. Leaves the process-wide random sequence where the
// last textured part left it.
std::vector<TAsset> GenerateEditorArt();

}  // namespace tw::art
