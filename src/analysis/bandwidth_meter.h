#pragma once

#include <cstdint>

namespace tw {

// The band a signal occupies: the highest frequency at which its spectrum
// comes within kFloorDb of its strongest line. A voice made at a lower rate
// and brought up to this one (a speech synthesiser at 22050 Hz, a take from a
// 32 kHz file) has nothing above its own half rate, however far below this
// rate's that lies; a processing stage that must not add anything the source
// never had needs to know where that is.
//
// Every block of about 23 ms (a power of two of samples, some 43 Hz a bin)
// is windowed (four-term Blackman-Harris: its leakage
// stays more than 92 dB down four bins from a line, so a loud low voice does
// not seem to reach the top) and transformed. Each bin keeps the highest
// power it has had, falling by kReleaseDbPerSecond, so that a band once
// shown stays known through quiet stretches and shrinks only slowly. The
// top is the upper edge of the highest bin above the floor, less the
// window's spread (what a line just inside the band puts into the bins
// above it); it moves only when the band clearly widens (by 3 %) or narrows
// (by 6 %), not with every harmonic that comes and goes at the floor. Until
// anything has been heard the whole band up to half the rate counts as
// occupied.
//
// Fixed storage (blocks of up to kMaxSize samples, enough for 192 kHz); the transform runs on the audio
// thread and allocates nothing (the FFT's tables are filled when the rate is
// set).
class tBandwidthMeter {
 public:
  static constexpr double kFloorDb = 100.0;
  static constexpr double kReleaseDbPerSecond = 20.0;
  static constexpr int32_t kMaxSize = 4096;  // samples a block, at the highest rates

  tBandwidthMeter();
  // Rates below 1 Hz are taken as 44100. Resets.
  void SetSampleRate(int32_t sampleRate);
  void Reset() noexcept;
  void Process(float x) noexcept {
    block_[fill_] = x;
    if (++fill_ == size_) Analyse();
  }

  // The top of the occupied band (Hz); half the rate until a block with
  // sound in it has been analysed.
  double Top() const noexcept { return top_; }
  // Blocks analysed so far (for tests).
  int64_t Blocks = 0;

 private:
  void Analyse() noexcept;

  int32_t rate_ = 0;
  int32_t size_ = 1024;
  int32_t fill_ = 0;
  double release_ = 1;  // per block
  double top_ = 0;
  float block_[kMaxSize] = {};
  float window_[kMaxSize] = {};
  float work_[kMaxSize + 2] = {};
  double held_[kMaxSize / 2 + 1] = {};
};

}  // namespace tw
