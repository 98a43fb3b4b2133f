#pragma once

#include <string>
#include <vector>

#include "platform/gui/bitmap.h"

namespace tw {

// The editor's pictures, generated at build time (tools/editor_art) and built
// into the library. Names are those of the image components of the form
// resource that show them: "IFacePlate", "iKnobLight", "iKnobLightDisabled",
// "iKnob", "iKnobDisabled", "iKnobDark", "iKnobDarkDisabled", "InnerDot",
// "IShimmer1".."IShimmer4", "iUpOn", "iUpOff", "IUpOff2", "IUpOff3",
// "IUpOff4", "iDownOn", "iDownOff", "iUpOffDis", "IUpOnDis",
// "iDisplayBorder", "iLCDHole".

// Loads the named picture into bitmap (24-bit); false, leaving bitmap
// unchanged, when there is no picture of that name.
bool LoadEditorAsset(const std::string& name, TBitmap& bitmap);

// Every name LoadEditorAsset knows.
std::vector<std::string> EditorAssetNames();

}  // namespace tw
