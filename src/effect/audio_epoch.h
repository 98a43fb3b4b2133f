#pragma once

#include <atomic>
#include <cstdint>

namespace tw {

// What the audio thread tells the set-up side about its blocks, in one word,
// so that the set-up side can tell when something it replaced can no longer
// be read: twice the number of blocks finished, plus one while a block runs
// (odd: processing). Only the thread that runs a block writes it; the set-up
// side only reads it.
//
// Ordering. The hand-over is a store-then-load pattern on both sides: the
// set-up side stores the pending snapshot (its exchange) and then loads the
// word; a block stores the word (Enter) and then loads the pending snapshot.
// Only sequentially consistent operations guarantee that at least one side
// sees the other's store, so Enter is a sequentially consistent
// read-modify-write, and every access to the hand-over's pointers and every
// load of the word on the set-up side is seq_cst too (the default). A block's
// end needs no such order: nothing the block does after it may be missed, so
// Leave is a release store, and a set-up load that reads its value, or a later
// one, acquires everything the block did before, its reads of the snapshots
// included. One locked instruction per block instead of three.
//
// Why the reclaim rule holds with it (tThrongwell::Retire, FreeRetired): the
// set-up side retires a snapshot after its exchange and then loads the word,
// E0. A block that writes a value past E0 began after that load in the single
// total order of the seq_cst operations (the load read a value that comes
// before the block's Enter in the word's modification order), so after the
// exchange, and its load of the pending snapshot found the newer one: it can
// reach the retired snapshot only through the hand-over's places (Held,
// InUse, FadingFrom), which the set-up side checks. So a retired snapshot
// that no place names may be freed once the word is even (no block runs: the
// last one's release store is acquired with it) or has moved past E0 (the
// block that ran at E0 has ended, and one that runs now began after E0).
struct tAudioEpoch {
  std::atomic<uint64_t> Word{0};

  // Starts a block: false, with nothing changed, when a block is running
  // already (re-entry, or a second thread's call at the same time).
  bool Enter() noexcept {
    uint64_t e = Word.load(std::memory_order_relaxed);
    if (Running(e)) return false;
    return Word.compare_exchange_strong(e, e + 1, std::memory_order_seq_cst, std::memory_order_relaxed);
  }
  // Ends the block Enter started.
  void Leave() noexcept { Word.store(Word.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  static bool Running(uint64_t word) noexcept { return (word & 1u) != 0; }
  // Whether a snapshot retired when the word read `retiredAt` can no longer
  // be reached by a block, but through the hand-over's places; `now` is a
  // later read of the word.
  static bool PastRetirement(uint64_t now, uint64_t retiredAt) noexcept { return !Running(now) || now > retiredAt; }
};

}  // namespace tw
