// Writes the boundary fuzzer's seed corpus (seeds.cpp) into a directory:
//   make_seeds tests/fuzz/corpus

#include <cstdio>
#include <string>

#include "boundary_ops.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  for (const auto& [name, writer] : tw::fuzz::SeedPrograms()) {
    const std::string path = std::string(argv[1]) + "/" + name;
    // Binary mode keeps Windows from translating newline bytes, and the regression suite compares
    // every corpus file with the writer's bytes exactly. The directory must already exist, because
    // fopen creates the file but no folders.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    std::fwrite(writer.Bytes().data(), 1, writer.Bytes().size(), out);
    std::fclose(out);
  }
  return 0;
}
