#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "effect/clone_tables.h"
#include "engine/ensemble_engine.h"
#include "effect/single_clone.h"
#include "effect/throngwell_editor.h"
#include "framework/plugin_base.h"

namespace tw {

// Parameter indices of the ensemble (all stored as 0..1).
enum ThrongwellParam : int32_t {
  kClones = 0,
  kTiming = 1,
  kVibratoDepth = 2,
  kVibratoRate = 3,
  kVibratoRandom = 4,
  kSplit = 5,
  kBassFormants = 6,
  kBassLevel = 7,
  kAltoFormants = 8,
  kAltoLevel = 9,
  kSection = 10,
  kFocus = 11,
  kBalance = 12,
  kMix = 13,
  kDryDelay = 14,
  kDynamicsDepth = 15,
  kDynamicsRate = 16,
  kDynamicsRandom = 17,
  kUnisonFormants = 18,
  kUnisonLevel = 19,
  kGain = 20,
  kThrongwellParamCount = 21
};

// Split modes: which sections sing.
enum SplitMode : int32_t { smUnison = 0, smBass = 1, smAlto = 2, smBassUnison = 3, smUnisonAlto = 4, smBassUnisonAlto = 5 };

// The ensemble effect: one solo voice in, up to 32 clone voices out, sung from
// three section sources (the plain or formant-shifted unison, an octave-down
// bass and an octave-up alto), spread across the stereo field and mixed with
// a delayed dry signal.
//
// Threads: the host's audio thread runs TransformInPlace; parameter, format
// and editor calls run Configure on other threads at the same time. Set-up
// calls are serialised among themselves by a mutex the audio thread never
// touches; everything the audio thread reads is atomic or preallocated.
class tThrongwell : public TDelphiDirectXPluginBase {
 public:
  // Rings hold 32768 samples up to 50 kHz, twice that up to 100 kHz and four
  // times above, so that the longest clone offset always fits.
  static constexpr int32_t kBaseRing = 32768;
  static constexpr int32_t kMaxRing = 4 * kBaseRing;

  tThrongwell();
  ~tThrongwell() override;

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
  void EditorConnected() override;
  void ParameterToEditor(int32_t index, float value) override;

  // Called by the editor whenever the user changed a control.
  void ReadEditor();

  // Reconfigures the clones and the engine from the parameters for n clones.
  void Configure(int32_t n);

  // Read access for tests and the editor's display.
  const tSingleClone& Clone(int32_t i) const { return *Clones[static_cast<size_t>(i & 31)]; }
  int32_t GetDryDelay() const noexcept { return DryDelay.load(std::memory_order_relaxed); }
  int32_t RingLength() const noexcept { return RingMask.load(std::memory_order_relaxed) + 1; }
  const float* UnisonRing() const noexcept { return UnisonBuffer.get(); }
  const float* BassRing() const noexcept { return BassBuffer.get(); }
  const float* AltoRing() const noexcept { return AltoBuffer.get(); }
  double VibratoLowBound() const noexcept { return LowBound; }
  double VibratoHighBound() const noexcept { return HighBound; }
  bool IsUpdatingEditor() const noexcept { return UpdatingEditor.load(); }
  // How many times the clone set was reconfigured (tests and diagnostics).
  uint64_t ConfigureCount() const noexcept { return Configures.load(std::memory_order_relaxed); }
  // How many blocks have called the pitch engine (tests).
  uint64_t EngineBlocks() const noexcept { return Engine.ProcessedBlocks(); }

 private:
  struct BlockValues;
  BlockValues ReadBlockValues() const;
  tThrongwellEditor* EditorLink() const;
  void ShowParameter(tThrongwellEditor& editor, int32_t index);
  void InitCloneVariations();
  void ClearRings();
  void StopNow();
  float EffectiveSampleRate() const;

  std::unique_ptr<float[]> DryBuffer;
  std::unique_ptr<float[]> UnisonBuffer;
  std::unique_ptr<float[]> BassBuffer;
  std::unique_ptr<float[]> AltoBuffer;
  std::atomic<int32_t> RingMask{kBaseRing - 1};
  int32_t WritePos = 0;  // audio thread only

  std::array<std::unique_ptr<tSingleClone>, kCloneCount> Clones;
  std::array<tSingleClone*, kCloneCount> ClonePtrs{};
  tEnsembleEngine Engine;

  std::atomic<int32_t> DryDelay{0};
  tAudioEpoch Epoch;  // Processing flag and block count
  std::atomic<bool> StopPending{false};

  // Set-up state, guarded by ConfigureLock.
  std::recursive_mutex ConfigureLock;
  float LastDynamicsDepth = -1.0f;
  float LastDynamicsRate = -1.0f;
  bool LastDynamicsRandom = false;
  double LowBound;
  double HighBound;

  std::atomic<bool> UpdatingEditor{false};
  std::atomic<uint64_t> Configures{0};
};

}  // namespace tw
