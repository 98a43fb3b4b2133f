#include "editor_art.h"
#include "pictures.h"
#include "plate.h"

namespace tw::art {

std::vector<TAsset> GenerateEditorArt() {
  std::vector<TAsset> out;
  auto add = [&out](const char* name, TPicture picture) { out.push_back({name, std::move(picture)}); };

  const TPicture background = PlateBackground();
  TPicture border = DisplayBorderPicture();
  TPicture lcd = LCDHolePicture();
  add("IFacePlate", FacePlate(*background, *border, *lcd));

  static constexpr struct {
    const char* Name;
    const char* Disabled;
    TKnobTone Tone;
  } kKnobs[] = {{"iKnobLight", "iKnobLightDisabled", TKnobTone::Light},
                {"iKnob", "iKnobDisabled", TKnobTone::Normal},
                {"iKnobDark", "iKnobDarkDisabled", TKnobTone::Dark}};
  for (const auto& k : kKnobs) {
    const TRGB panel = SeatColour(k.Tone);
    add(k.Name, KnobPicture(k.Tone, panel, false));
    add(k.Disabled, KnobPicture(k.Tone, panel, true));
  }
  add("InnerDot", DotPicture());
  add("IShimmer1", ShimmerPicture(0));
  add("IShimmer2", ShimmerPicture(1));
  add("IShimmer3", ShimmerPicture(2));
  add("IShimmer4", ShimmerPicture(3));

  // Every button sits on the same recess floor, so one set of pressed, lit
  // and disabled pictures serves all six. The four unlit raised pictures
  // differ only in where the glint falls on the cap's top edge (A, then B
  // and the two random switches, C, D), so that the row of section buttons
  // does not read as one picture repeated.
  using L = TButtonLook;
  add("iUpOn", ButtonPicture(L::UpOn, 1));
  add("iUpOff", ButtonPicture(L::UpOff, 0));
  add("IUpOff2", ButtonPicture(L::UpOff, 1));
  add("IUpOff3", ButtonPicture(L::UpOff, 2));
  add("IUpOff4", ButtonPicture(L::UpOff, 3));
  add("iDownOn", ButtonPicture(L::DownOn, 1));
  add("iDownOff", ButtonPicture(L::DownOff, 1));
  add("iUpOffDis", ButtonPicture(L::UpOffDisabled, 1));
  add("IUpOnDis", ButtonPicture(L::UpOnDisabled, 1));
  add("iDisplayBorder", std::move(border));
  add("iLCDHole", std::move(lcd));
  return out;
}

}  // namespace tw::art
