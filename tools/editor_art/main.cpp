// Writes the editor's pictures as 24-bit BMP files, one per picture, named
// after the form's image components: editor_art <folder>.
#include <cstdio>
#include <string>

#include "editor_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: editor_art <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (const tw::art::TAsset& asset : tw::art::GenerateEditorArt()) {
    const std::string path = folder + "/" + asset.Name + ".bmp";
    if (!asset.Picture->SaveToBMP(path)) {
      std::fprintf(stderr, "editor_art: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
