// Placeholder pictures of the right sizes until the generated artwork is in.
#include "editor/assets/editor_assets.h"

#include <map>

namespace tw {
namespace {
const std::map<std::string, std::pair<int32_t, int32_t>>& Sizes() {
  static const std::map<std::string, std::pair<int32_t, int32_t>> sizes = [] {
    std::map<std::string, std::pair<int32_t, int32_t>> s;
    s["IFacePlate"] = {828, 423};
    for (const char* n : {"iKnobLight", "iKnobLightDisabled", "iKnob", "iKnobDisabled", "iKnobDark", "iKnobDarkDisabled"})
      s[n] = {56, 56};
    s["InnerDot"] = {6, 6};
    for (const char* n : {"IShimmer1", "IShimmer2", "IShimmer3", "IShimmer4"}) s[n] = {36, 36};
    for (const char* n : {"iUpOn", "iUpOff", "IUpOff2", "IUpOff3", "IUpOff4", "iDownOn", "iDownOff", "iUpOffDis", "IUpOnDis"})
      s[n] = {38, 45};
    s["iDisplayBorder"] = {182, 88};
    s["iLCDHole"] = {182, 18};
    return s;
  }();
  return sizes;
}
}  // namespace

bool LoadEditorAsset(const std::string& name, TBitmap& bitmap) {
  auto it = Sizes().find(name);
  if (it == Sizes().end()) return false;
  bitmap.SetSize(it->second.first, it->second.second);
  bitmap.Fill(name == "IFacePlate" ? 0x407040 : (name.rfind("iKnob", 0) == 0 ? 0x606060 : 0x202020));
  return true;
}

std::vector<std::string> EditorAssetNames() {
  std::vector<std::string> names;
  for (const auto& [n, s] : Sizes()) names.push_back(n);
  return names;
}

}  // namespace tw
