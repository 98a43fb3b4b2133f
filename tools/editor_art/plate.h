#pragma once

// The face plate: brushed metal, the seven sunken green panels, screws, the
// title, the display's bezel, the buttons' recesses, the captions and every
// knob's scale.
#include "editor_art.h"
#include "paint.h"

namespace tw::art {

// Metal and panels only, before anything is printed on them.
TPicture PlateBackground();
// The mean colour of the panels round the knobs of one tone, just outside
// their discs: what those knobs' edges blend into.
TRGB PanelColourUnder(const TBitmap& background, TKnobTone tone);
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
