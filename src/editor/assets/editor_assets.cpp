/*
 * Finds embedded pictures by name in a table generated from the same list as the declarations, so
 * adding an entry to that list extends both.
 */
#include "editor/assets/editor_assets.h"

#include <cstddef>

// The pictures drawn at build time, each a BMP file as a byte array.
#define TW_EDITOR_ART(name)                      \
  extern "C" const unsigned char tw_art_##name[]; \
  extern "C" const size_t tw_art_##name##_size;
#include "editor_art_table.inc"
#undef TW_EDITOR_ART

namespace tw {
namespace {

struct TEmbeddedPicture {
  const char* Name;
  const unsigned char* Data;
  // A pointer, because the size is defined elsewhere: its address is a constant expression, its
  // value is not.
  const size_t* Size;
};

constexpr TEmbeddedPicture kPictures[] = {
#define TW_EDITOR_ART(name) {#name, tw_art_##name, &tw_art_##name##_size},
#include "editor_art_table.inc"
#undef TW_EDITOR_ART
};

}  // namespace

// Names must match exactly, including case; an unknown one leaves the bitmap untouched.
bool LoadEditorAsset(const std::string& name, TBitmap& bitmap) {
  for (const TEmbeddedPicture& p : kPictures)
    if (name == p.Name) return bitmap.LoadBMP(p.Data, *p.Size);
  return false;
}

std::vector<std::string> EditorAssetNames() {
  std::vector<std::string> names;
  for (const TEmbeddedPicture& p : kPictures) names.emplace_back(p.Name);
  return names;
}

}  // namespace tw
