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
// is windowed (four-term Blackman-Harris: its leakage stays more than 92 dB
// down four bins from a line, so a loud low voice does not seem to reach the
// top) and transformed. Each bin keeps the highest power it has had in two
// blocks out of three (a click is no band), falling by kReleaseDbPerSecond
// while the sound goes on; a block far below the sound's recent level
// (kGateDb: a breath or the background between notes) changes nothing, so
// that a band once shown stays known through quiet stretches. The top is the
// upper edge of the highest bin above the floor, less the window's spread
// (what a line just inside the band puts into the bins above it). It is
// taken at once the first time, widens at once when the band clearly does
// (by 3 %), and narrows only when it has been narrower for a quarter of a
// second, not with every harmonic that comes and goes at the floor. Until
// anything has been heard the whole band up to half the rate counts as
// occupied.
//
// Fixed storage (blocks of up to kMaxSize samples, enough for 192 kHz); the
// transform runs on the audio thread and allocates nothing (the FFT's tables
// are filled when the rate is set).
class tBandwidthMeter {
 public:
  static constexpr double kFloorDb = 100.0;
  static constexpr double kReleaseDbPerSecond = 60.0;
  static constexpr double kGateDb = 40.0;
  static constexpr double kLevelReleaseDbPerSecond = 10.0;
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
  // Whether a block with sound in it has been analysed since the last reset
  // (until then Top() is only the whole band, not a measure).
  bool Known() const noexcept { return known_; }
  // Samples until the next block's transform (it runs in the Process call
  // that takes the last of them), for an owner that spreads its own work.
  int32_t SamplesToAnalysis() const noexcept { return size_ - fill_; }
  // Blocks analysed so far (for tests).
  int64_t Blocks = 0;

 private:
  void Analyse() noexcept;

  int32_t rate_ = 0;
  int32_t size_ = 1024;
  int32_t fill_ = 0;
  double release_ = 1;       // per block
  double level_ = 0;         // the sound's recent level: its loudest bin, falling slowly
  double levelRelease_ = 1;  // per block
  double top_ = 0;
  int32_t narrowBlocks_ = 1;  // blocks a lower top must last
  int32_t below_ = 0;         // blocks in a row that found it lower
  double lower_ = 0;          // the highest of them
  bool known_ = false;        // a block with sound in it has been analysed
  float block_[kMaxSize] = {};
  float window_[kMaxSize] = {};
  float work_[kMaxSize + 2] = {};
  double held_[kMaxSize / 2 + 1] = {};
  float previous_[kMaxSize / 2 + 1] = {};  // the power of the block before, and of the one before that
  float older_[kMaxSize / 2 + 1] = {};
};

}  // namespace tw
