#pragma once

namespace tw {

struct tEnsembleSnapshot;

// What going from one snapshot to the other changes (CompareSnapshots).
// Voices: what a voice does (its ring, delay, restarts) or which voices and
// sections sound; such a change crossfades. Otherwise the voices go on, one
// set of them, taking new tables or new gains on the way.
struct tSnapshotChange {
  bool Voices = false;
  bool Tables = false;    // a clone reads another vibrato table
  bool Gains = false;     // a clone's gains moved
  bool OnlyGains = true;  // a clone that changed took nothing else (everything tSingleClone::Apply reads)
};

tSnapshotChange CompareSnapshots(const tEnsembleSnapshot& a, const tEnsembleSnapshot& b) noexcept;

}  // namespace tw
