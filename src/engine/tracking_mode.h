#pragma once

#include <cstdint>

namespace tw {

// How the octave sections find and replay pitch cycles.
// - Classic: the cycle-synchronous octavers as the Windows library has
//   always run them.
// - Refined: the pitch of the unshifted input (tPitchTracker) steers two
//   crossfading taps per octave (tRefinedOctaver), read with interpolation,
//   and the formant shifter's re-synthesised cycles join without a step.
enum TrackingMode : int32_t { tmClassic = 0, tmRefined = 1 };

}  // namespace tw
