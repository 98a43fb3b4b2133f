#pragma once

// The small pictures: knobs, dot, glint frames, LED buttons and the display's
// two background pictures.
#include "editor_art.h"
#include "paint.h"

namespace tw::art {

// Where the glint sits on the knob, relative to the dial's centre, and the
// radius (pixel centres) of the patch every glint frame covers.
inline constexpr double kGlintX = -15.2;
inline constexpr double kGlintY = -15.2;
inline constexpr double kGlintRadius = 2.5;
inline constexpr int32_t kKnobPictureSize = 56;
inline constexpr int32_t kShimmerSize = 36;

// A 56 x 56 knob keyed on white: its edge pixels and its shadow blend into
// `panel`, the colour of the panel the knob sits on.
TPicture KnobPicture(TKnobTone tone, TRGB panel, bool disabled);
TPicture DotPicture();
// Frames 0..3; all cover the same pixels.
TPicture ShimmerPicture(int32_t frame);

// The floor of the recess every button sits in: the outermost pixels of
// every button picture have this colour, and so has the plate's recess.
inline constexpr TColor kWellFloor = 0x1C211D;  // RGB(29, 33, 28)
enum class TButtonLook : uint8_t { UpOff, UpOn, DownOff, DownOn, UpOffDisabled, UpOnDisabled };
// variant 0..3 moves the glint along the cap's top edge (iUpOff, IUpOff2..4).
TPicture ButtonPicture(TButtonLook look, int32_t variant);

// The display's background (182 x 88, stretched to 202 x 88 by the form):
// a dark screen behind a bezel; and the read-out strip (182 x 18).
TPicture DisplayBorderPicture();
TPicture LCDHolePicture();

}  // namespace tw::art
