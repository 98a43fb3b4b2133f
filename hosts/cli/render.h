#pragma once

// Rendering a file through the effect: the heart of `throngwell render`.

#include <cstdint>
#include <optional>
#include <string>

#include "parameters.h"

namespace throngwell::cli {

// The sample rates the renderer runs the effect at: the range the effect is
// made and tested for (the test suites run it from 8 to 192 kHz, across the
// ring sizes that step up at 50 and 100 kHz). Below 8 kHz
// a voice keeps too little of its band for the pitch engine to follow. A
// file outside the range is refused with the advice to resample it with
// --rate.
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

// The largest --seed.
constexpr uint32_t kMaxSeed = 9999;

enum class FileFormat { Wav, Flac, Aiff, Ogg };
enum class SampleBits { Pcm16, Pcm24, Float32 };

// "-" as the input or the output name means standard input or output.
inline constexpr const char* kStdio = "-";

struct RenderOptions {
  std::string Input;
  std::string Output;
  host::StoredValues Values = host::DefaultValues();
  std::optional<int> Rate;           // resample to this rate before processing
  int Block = 512;                   // frames per DelphiTransformInPlace call
  std::optional<FileFormat> Format;  // default: from the output's extension
  std::optional<SampleBits> Bits;    // default: 32-bit float (24-bit for FLAC)
  std::optional<int> Channel;        // the input channel that is the solo, from 1 (default 1)
  bool MixDown = false;              // the solo is the mean of all input channels
  uint32_t Seed = 0;                 // 0: the random modes' own sequence
  bool Pcm16 = false;                // process in the effect's 16-bit PCM format
  bool Quiet = false;                // no summary line
  bool Progress = true;              // progress bar when stderr is a terminal
};

// How a render ended: exit status 0, 1 (input or output failed) or 2 (the
// command line asked for something impossible), and the message for the user.
struct RenderResult {
  int Status = 0;
  std::string Message;
};

// How long the ensemble keeps sounding after the input has ended, in
// seconds, for these settings: the latest clone's delay plus its deepest
// vibrato excursion and the pitch engine's lag when a section uses it, or the
// dry delay, whichever is longer, plus a small margin.
double TailSeconds(const host::StoredValues& values);

// Renders options.Input into options.Output. On failure the result carries
// the status and message (and no output file is left behind).
RenderResult Render(const RenderOptions& options);

}  // namespace throngwell::cli
