#pragma once

// The URID map feature of a small LV2 host (the tests' lilv hosts, the
// performance report): every URI gets the next number on first sight.

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>

namespace testx {

class UridMap {
 public:
  UridMap() = default;
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;

  LV2_URID Id(const char* uri) {
    auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(ids_.size() + 1));
    return it->second;
  }
  // The map as a plugin or lilv calls it.
  LV2_URID_Map* Mapper() { return &map_; }
  // The feature to hand to a plugin's instantiate.
  const LV2_Feature* Feature() const { return &feature_; }

 private:
  static LV2_URID MapFn(LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->Id(uri); }
  std::map<std::string, LV2_URID> ids_;
  LV2_URID_Map map_{this, MapFn};
  LV2_Feature feature_{LV2_URID__map, &map_};
};

}  // namespace testx
