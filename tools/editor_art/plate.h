#pragma once

// The face plate: brushed metal, the seven sunken green panels, screws, the
// title, the display's bezel, the buttons' recesses, the captions and every
// knob's scale.
#include "editor_art.h"
#include "paint.h"

namespace tw::art {

// Metal and panels only, before anything is printed on them.
TPicture PlateBackground();
// The colour of the panel right round every knob of one tone (the plate
// paints a seat of it under each knob, fading into the panel's gradient
// outside the tick ring): what those knobs' edges and shadows blend into.
TRGB SeatColour(TKnobTone tone);
// The finished plate over the background; the display border and read-out
// pictures are shown in their frames as the form stretches them.
TPicture FacePlate(const TBitmap& background, const TBitmap& displayBorder, const TBitmap& lcdHole);

// The captions the plate prints, with the centre of each text's top edge.
struct TCaption {
  const char* Text;
  int32_t CentreX, Top;
};
const std::vector<TCaption>& PlateCaptions();

}  // namespace tw::art
