#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "effect/clone_tables.h"
#include "engine/ensemble_engine.h"
#include "effect/throngwell.h"
#include "effect/reference/reference_clone.h"
#include "framework/plugin_base.h"

namespace tw {

// The ensemble as it was processed frame by frame before the block-at-a-time
// path: kept here, outside the product, as the reference that the product
// must match sample for sample (see equivalence_test.cpp).
class tReferenceThrongwell : public TDelphiDirectXPluginBase {
 public:
  // Rings hold 32768 samples up to 50 kHz, twice that up to 100 kHz and four
  // times above, so that the longest clone offset always fits.
  static constexpr int32_t kBaseRing = 32768;
  static constexpr int32_t kMaxRing = 4 * kBaseRing;

  tReferenceThrongwell();
  ~tReferenceThrongwell() override;

  // Typed views of the discrete parameters.
  int32_t GetCloneCount() const noexcept;
  void SetCloneCount(int32_t n) noexcept;
  int32_t GetSplitMode() const noexcept;
  void SetSplitMode(int32_t mode) noexcept;
  int32_t GetSection() const noexcept;
  void SetSection(int32_t section) noexcept;
  bool GetVibratoRandom() const noexcept;
  void SetVibratoRandom(bool on) noexcept;
  bool GetDynamicsRandom() const noexcept;
  void SetDynamicsRandom(bool on) noexcept;

  // Host boundary.
  int32_t SetParameter(int32_t index, float value) override;
  int32_t SetInputFormat(const void* waveFormat) override;
  int32_t StopTransform() override;
  int32_t TransformInPlace(void* buffer, int32_t frames) override;


  // Reconfigures the clones and the engine from the parameters for n clones.
  void Configure(int32_t n);

  // Read access for tests and the editor's display.
  const tReferenceClone& Clone(int32_t i) const { return *Clones[static_cast<size_t>(i & 31)]; }
  int32_t GetDryDelay() const noexcept { return DryDelay.load(std::memory_order_relaxed); }
  int32_t RingLength() const noexcept { return ringMask_.load(std::memory_order_relaxed) + 1; }
  const float* UnisonRing() const noexcept { return UnisonBuffer.get(); }
  const float* BassRing() const noexcept { return BassBuffer.get(); }
  const float* AltoRing() const noexcept { return AltoBuffer.get(); }
  double VibratoLowBound() const noexcept { return lowBound_; }
  double VibratoHighBound() const noexcept { return highBound_; }
  // How many times the clone set was reconfigured (tests and diagnostics).
  uint64_t ConfigureCount() const noexcept { return configures_.load(std::memory_order_relaxed); }
  // How many blocks have called the pitch engine (tests).
  uint64_t EngineBlocks() const noexcept { return engine_.ProcessedBlocks(); }

 private:
  struct BlockValues;
  BlockValues ReadBlockValues() const;
  void InitCloneVariations();
  void ClearRings();
  void StopNow();
  float EffectiveSampleRate() const;

  std::unique_ptr<float[]> DryBuffer;
  std::unique_ptr<float[]> UnisonBuffer;
  std::unique_ptr<float[]> BassBuffer;
  std::unique_ptr<float[]> AltoBuffer;
  std::atomic<int32_t> ringMask_{kBaseRing - 1};
  int32_t WritePos = 0;  // audio thread only

  std::array<std::unique_ptr<tReferenceClone>, kCloneCount> Clones;
  std::array<tReferenceClone*, kCloneCount> clonePtrs_{};
  tEnsembleEngine engine_;

  std::atomic<int32_t> DryDelay{0};
  tReferenceEpoch epoch_;  // Processing flag and block count
  std::atomic<bool> stopPending_{false};

  // Set-up state, guarded by ConfigureLock.
  std::recursive_mutex configureLock_;
  float LastDynamicsDepth = -1.0f;
  float LastDynamicsRate = -1.0f;
  bool LastDynamicsRandom = false;
  float lastRate_ = -1.0f;  // the rate and clone count of the last set-up
  int32_t lastCount_ = 0;
  double lowBound_;
  double highBound_;

  std::atomic<uint64_t> configures_{0};
};

}  // namespace tw
