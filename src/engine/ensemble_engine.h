#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/formant_shifter.h"
#include "engine/octaver.h"

namespace tw {

// The ensemble's pitch and formant engine: one formant shifter whose
// half-speed output feeds an octave-down octaver (the bass section), whose
// double-speed output feeds an octave-up octaver (the alto section), and whose
// unison output is the shifted unison section.
//
// Settings come from the set-up thread while the audio thread processes, but
// the engine objects are plain single-threaded classes: the set-up thread only
// publishes a request (a sequence-numbered snapshot), and the audio thread
// applies it at the start of its next block that uses the engine. The engine
// allocates all its buffers when it is made, so applying a request never
// allocates.
class tEnsembleEngine {
 public:
  struct Formant {
    float factor, lowEdgeFactor, highEdgeHz, fadeIn, fadeOut;
  };

  tEnsembleEngine();

  // Set-up thread (one at a time): new formant settings and sample rate. The
  // octavers restart their pitch tracking on every request; the shifter only
  // when the rate changes.
  void RequestSettings(int32_t sampleRate, const Formant& half, const Formant& unison, const Formant& dbl) noexcept;

  // Audio thread: applies a pending request and switches the outputs.
  void BeginBlock(bool bassOn, bool unisonShifted, bool altoOn) noexcept;

  struct Out {
    float bass, unison, alto;
  };
  // Audio thread: one input sample through the sections that are on.
  Out Process(float x) noexcept {
    Shifter.Process(x);
    Out out{0.0f, 0.0f, 0.0f};
    if (BassOn) {
      BassOctaver.Process(Shifter.HalfSpeedOut);
      out.bass = BassOctaver.HalfSpeedOut;
    }
    if (UnisonShifted) out.unison = Shifter.UnisonSpeedOut;
    if (AltoOn) {
      AltoOctaver.Process(Shifter.DoubleSpeedOut);
      out.alto = AltoOctaver.DoubleSpeedOut;
    }
    return out;
  }

  // Returns every engine object to its start, the octavers' path filters
  // included, so that nothing of the signal before a stop rings on (audio
  // thread, or while no block runs).
  void Reset() noexcept;

  // Blocks in which the engine has run (for tests and diagnostics).
  uint64_t ProcessedBlocks() const noexcept { return Blocks.load(std::memory_order_relaxed); }

  // The engine objects, for inspection from the audio thread (tests).
  const tFormantShifter& FormantShifter() const noexcept { return Shifter; }
  const tOctaver& Bass() const noexcept { return BassOctaver; }
  const tOctaver& Alto() const noexcept { return AltoOctaver; }

 private:
  void ApplyPending() noexcept;

  tFormantShifter Shifter;
  tOctaver BassOctaver;
  tOctaver AltoOctaver;
  bool BassOn = false;
  bool UnisonShifted = false;
  bool AltoOn = false;

  // The published request: a sequence number that is odd while the writer is
  // filling the values in.
  std::atomic<uint32_t> Serial{0};
  std::atomic<int32_t> PendingRate{0};
  std::array<std::atomic<float>, 15> PendingFormants{};
  uint32_t AppliedSerial = 0;  // audio thread only
  std::atomic<uint64_t> Blocks{0};
};

}  // namespace tw
