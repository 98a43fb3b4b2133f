#pragma once

#include <cstdint>
#include <vector>

#include "engine/zeroed_allocator.h"

namespace tw {

// Converts one pitch cycle of a ring to a power-of-two length and back by
// linear interpolation, so that FFT bin k of the converted cycle is exactly
// harmonic k of the cycle's fundamental. Both directions keep the first and
// last sample of the cycle and place the interior samples on the grid
// i*d/N (resp. i*N/d), so a cycle that already has a power-of-two length of
// at least 32 passes through unchanged.
//
// Storage for the longest cycle the owner's ring can hold is reserved up
// front (Reserve), so the per-cycle path never allocates.
class tCycleResampler {
 public:
  tCycleResampler();
  ~tCycleResampler();

  // Reserves both buffers for cycles of up to maxCycle samples (N + 2 slots
  // for the largest N). Allocates; call at construction.
  void Reserve(int32_t maxCycle);
  // Frees the storage.
  void Release();

  // Smallest power of two, at least 32, that is >= d.
  static int32_t LengthFor(int32_t d) noexcept;

  // Copies the cycle [start, end) of ring (ringLength samples) and resamples it
  // to N samples into A; Count = N. A cycle with end <= start wraps (start ==
  // end is the whole ring). A cycle longer than the reserved storage is not
  // read (Count stays).
  void ReadCycle(const float* ring, int32_t ringLength, int32_t start, int32_t end);
  // Copies A[0 .. Count-1] to destination.
  void CopyOut(float* destination) const;
  // Count = n; copies source[0 .. n-1] into A (n is clamped to the storage).
  void Load(const float* source, int32_t n);
  // Resamples the Count samples in A to the length of [start, end) and writes
  // them into ring at start, wrapping at the ring's end.
  void WriteCycle(float* ring, int32_t ringLength, int32_t start, int32_t end);
  // The same for the n samples at source, without loading them into A first
  // (n at most the reserved storage).
  void WriteCycleFrom(const float* source, int32_t n, float* ring, int32_t ringLength, int32_t start, int32_t end);

  int32_t Count = 0;
  const float* A() const noexcept { return bufA_.data(); }

 private:
  static int32_t CycleLength(int32_t ringLength, int32_t start, int32_t end) noexcept;

  // Reserved for the longest cycle, touched as far as the longest so far.
  tZeroedVector<float> bufA_;
  tZeroedVector<float> bufB_;
  // The interpolation grid of the last write (n points onto d), kept because
  // every head of an owner writes the same cycle: GridK[i], GridF[i] for
  // i = 1 .. d - 2. Cycles longer than the grid's storage compute as they go.
  static constexpr int32_t kMaxGrid = 8192;
  tZeroedVector<int32_t> gridK_;
  tZeroedVector<float> gridF_;
  int32_t gridN_ = 0;
  int32_t gridD_ = 0;
};

}  // namespace tw
