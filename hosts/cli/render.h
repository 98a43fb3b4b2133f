// Rendering a file through the effect: the heart of `throngwell render`.
#ifndef THRONGWELL_CLI_RENDER_H
#define THRONGWELL_CLI_RENDER_H

#include <optional>
#include <string>

#include "parameters.h"

namespace throngwell::cli {

enum class FileFormat { Wav, Flac, Aiff, Ogg };
enum class SampleBits { Pcm16, Pcm24, Float32 };

struct RenderOptions {
  std::string input;
  std::string output;
  host::StoredValues values = host::defaultValues();
  std::optional<int> rate;        // resample to this rate before processing
  int block = 512;                // frames per DelphiTransformInPlace call
  std::optional<FileFormat> format;  // default: from the output's extension
  std::optional<SampleBits> bits;    // default: 32-bit float (24-bit for FLAC)
  bool pcm16 = false;             // process in the effect's 16-bit PCM format
  bool quiet = false;             // no summary line
  bool progress = true;           // progress bar when stderr is a terminal
};

// How long the ensemble keeps sounding after the input has ended, in
// seconds, for these settings: the latest clone's delay plus its deepest
// vibrato excursion and the pitch engine's lag when a section uses it, or the
// dry delay, whichever is longer, plus a small margin.
double tailSeconds(const host::StoredValues& values);

// Renders options.input into options.output. On failure returns the message
// for the user (and leaves no output file behind); on success an empty
// string.
std::string render(const RenderOptions& options);

}  // namespace throngwell::cli

#endif
