#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "effect/audio_epoch.h"
#include "effect/clone_settings.h"
#include "effect/clone_tables.h"
#include "effect/dry_path.h"
#include "effect/glide_clock.h"
#include "effect/section_warm_up.h"
#include "effect/single_clone.h"
#include "effect/snapshot_change.h"
#include "effect/throngwell_editor.h"
#include "engine/ensemble_engine.h"
#include "framework/plugin_base.h"

#include "throngwell/parameters.h"

namespace tw {

// Parameter indices of the ensemble (all stored as 0..1), as the boundary
// publishes them: the 21 that the Windows boundary carries, then kTracking,
// a spare slot of the table (below 0.5 Classic, else Refined) that stays 0
// unless a host sets it, so the DLL runs Classic.
using ThrongwellParam = throngwell::ParameterIndex;
using enum throngwell::ParameterIndex;
inline constexpr int32_t kThrongwellParamCount = throngwell::kBoundaryParameterCount;

// Split modes: which sections sing.
enum SplitMode : int32_t { smUnison = 0, smBass = 1, smAlto = 2, smBassUnison = 3, smUnisonAlto = 4, smBassUnisonAlto = 5 };

// The ensemble's four rings (dry, unison, bass, alto) in one allocation,
// sized for the sample rate in use.
struct tRingSet {
  explicit tRingSet(int32_t length) : Length(length), Data(new float[4 * static_cast<size_t>(length)]()) {}
  float* Ring(int32_t k) const noexcept { return Data.get() + static_cast<size_t>(k) * static_cast<size_t>(Length); }
  int32_t Length;
  std::unique_ptr<float[]> Data;
};
inline constexpr int32_t kDryRing = 0;  // then unison, bass, alto: 1 + a clone's source

struct tHostFrames;  // the host's buffer as the audio path reads and writes it

// What a block reads from the parameters (tThrongwell::ReadBlockValues).
struct tBlockValues {
  int32_t Clones;
  bool DynamicsActive;
  float DynamicsDepth;
  bool BassOn, UnisonOn, AltoOn, UnisonShifted;
  float BassGain, UnisonGain, AltoGain;
  float Wet, Dry;
  float DryLeft, DryRight;
  tSpreadLine Spread;  // where the focus and the balance put the clones
};

// Everything the set-up side hands the audio thread in one piece: the
// parameters the block reads, every clone's settings and restart requests,
// the dry delay, the rings, and the pitch engine's settings and buffers
// (null once the engine has taken them: later snapshots need not keep the
// set, which holds the engine's old buffers from then on). What a snapshot
// names is freed with the last snapshot that names it, by the epoch rule.
struct tEnsembleSnapshot {
  std::array<float, kThrongwellParamCount> Params{};
  tBlockValues Values{};     // what a block reads from Params, worked out here
  bool WithinRange = false;  // every parameter a number within 0..1, the range hosts send
  std::array<tCloneSettings, kCloneCount> Clones;
  int32_t DryDelay = 0;
  // Each clone's place in the full width and the clones' weight, from which
  // its gains are made (GainLeft = Weight * position, GainRight = Weight *
  // (1 - position)): a change of focus or balance glides along them.
  std::array<float, kCloneCount> Places{};
  float Weight = 0;
  // Its number in the order of publishing (from 1), and what it changes
  // against the snapshot published before it (number ComparedWith; 0: none)
  // and against the one the audio thread used when it was published, where
  // that is another (number ComparedWithInUse; 0: none): while a snapshot
  // waits on the audio thread (a crossfade, or a rest) the next one follows
  // the waiting one but is taken against the one in use.
  uint64_t Sequence = 0;
  uint64_t ComparedWith = 0;
  tSnapshotChange Change;
  uint64_t ComparedWithInUse = 0;
  tSnapshotChange ChangeFromInUse;
  tShared<tRingSet> Rings;
  tEnsembleEngine::Settings Engine;  // its RefinedRings: those of EngineRings
  tShared<tEnsembleEngine::tBuffers> EngineBuffers;
  tShared<tEnsembleEngine::tRefinedRings> EngineRings;
};

// The ensemble effect: one solo voice in, up to 32 clone voices out, sung from
// three section sources (the plain or formant-shifted unison, an octave-down
// bass and an octave-up alto), spread across the stereo field and mixed with
// a delayed dry signal.
//
// Threads: the host's audio thread runs TransformInPlace; parameter, format
// and editor calls run Configure on other threads at the same time. Set-up
// calls are serialised among themselves by a mutex the audio thread never
// touches. The set-up side derives every clone's settings, builds the tables
// and rings, and publishes them as one snapshot; the audio thread takes the
// newest at the start of its next block and owns all running state. Nothing
// the audio thread may still read is freed: a replaced snapshot waits until
// every block that began before the replacement has finished.
class tThrongwell : public TDelphiDirectXPluginBase {
 public:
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
  int32_t StartTransform() override;
  int32_t StopTransform() override;
  int32_t TransformInPlace(void* buffer, int32_t frames) override;
  // Connecting, focusing and pushing values hold the set-up lock, so that a
  // host that destroys the editor (which disconnects it first) can never
  // free a form while another thread is still pushing into it.
  int32_t ConnectEditor(TEditorForm* editor) override;
  int32_t FocusEditor() override;
  void EditorConnected() override;
  void ParameterToEditor(int32_t index, float value) override;

  // Called by the editor whenever the user changed a control.
  void ReadEditor();

  // Reconfigures the clones and the engine from the parameters for n clones.
  void Configure(int32_t n);

 private:
  // Tests and benchmarks look inside through their own inspector
  // (tests/common/throngwell_inspector.h); hosts and the editor see only the
  // boundary above.
  friend class tThrongwellInspector;

  using BlockValues = tBlockValues;
  static BlockValues ReadBlockValues(const std::array<float, kThrongwellParamCount>& p);
  static bool SameBlockValues(const BlockValues& a, const BlockValues& b) noexcept;
  tThrongwellEditor* EditorLink() const;
  void ShowParameter(tThrongwellEditor& editor, int32_t index);
  void InitCloneVariations();
  float EffectiveSampleRate() const;
  // Frames a glide lasts at the rate in use (0 while the glide is off).
  int32_t GlideFrames() const noexcept;
  int32_t DepthGlideFrames() const noexcept;

  // Set-up side (under configureLock_).
  void SetUpEngine(int32_t rate, const tEnsembleEngine::Formant& half, const tEnsembleEngine::Formant& unison,
                   const tEnsembleEngine::Formant& dbl, TrackingMode tracking);
  void SetUpEngineRings();
  void AttachShape(std::array<tCloneSettings, kCloneCount>& next, int32_t i);
  static bool SameForTheVoice(const tCloneSettings& a, const tCloneSettings& b) noexcept;
  void Publish();
  void Retire(std::unique_ptr<tEnsembleSnapshot> snapshot);
  void FreeRetired();

  // Audio side.
  void TakeSnapshot(bool mayGlide, bool mayCrossfade) noexcept;
  tSnapshotChange ChangeBetween(const tEnsembleSnapshot& previous, const tEnsembleSnapshot& s) noexcept;
  void BeginGlide(tEnsembleSnapshot* from, bool fadeVoices) noexcept;
  void UseGains(bool basis) noexcept;
  bool VoicesGoOnFrom(const tEnsembleSnapshot& previous, const tEnsembleSnapshot& s) const noexcept;
  void TakeGainsOnly(const tEnsembleSnapshot& s) noexcept;
  void BeginLightGlide(tEnsembleSnapshot* from) noexcept;
  BlockValues CurrentValues(const tEnsembleSnapshot& target) const noexcept;
  void ProcessStretch(void* buffer, int32_t at, int32_t frames, const BlockValues& b, bool engineOn) noexcept;
  void GlideStretch(void* buffer, int32_t at, int32_t frames, const BlockValues& b) noexcept;
  void MixPlain(const tHostFrames& host, int32_t at, int32_t frames, int32_t writeStart,
                const BlockValues& b) const noexcept;
  void WriteInputFast(const tHostFrames& host, int32_t at, int32_t frames, float from, float to,
                      const float* weight) noexcept;
  void WriteSections(int32_t writeStart, int32_t frames, const BlockValues& b, bool gliding) noexcept;

  tEnsembleEngine engine_;
  tAudioEpoch epoch_;  // the Processing flag and the block count, in one word
  std::atomic<bool> stopPending_{false};

  // Set-up state, guarded by configureLock_.
  std::recursive_mutex configureLock_;
  tRowPool rowPool_;  // before everything that holds shapes: it outlives them
  std::array<tCloneSettings, kCloneCount> setupClones_;
  uint64_t cloneSerial_ = 0;  // the last serial given to a clone's settings
  std::array<float, kCloneCount> rateFactors_{};
  std::array<float, kCloneCount> phases_{};
  tShared<tRingSet> setupRings_;
  int32_t setupDryDelay_ = 0;
  std::array<float, kCloneCount> setupPlaces_{};
  uint64_t publishedCount_ = 0;
  float setupWeight_ = 0;
  // The engine's newest settings, the buffers made for them until the audio
  // thread has taken them, and the ring length the engine ends up with.
  tEnsembleEngine::Settings setupEngine_;
  tShared<tEnsembleEngine::tBuffers> setupEngineBuffers_;
  int32_t setupEngineLength_ = 0;
  // The same for the Refined octaves' rings, made while Refined is chosen
  // (an empty set takes the engine's back once Classic is), and the length
  // of the rings the engine ends up with (0: none).
  tShared<tEnsembleEngine::tRefinedRings> setupEngineRings_;
  int32_t setupEngineRingLength_ = 0;
  float LastDynamicsDepth = -1.0f;
  float LastDynamicsRate = -1.0f;
  bool LastDynamicsRandom = false;
  // The rate and the clone count of the last set-up (none before the first):
  // a clone newly heard, or every clone at a new rate, starts its vibrato
  // from its start phase.
  std::optional<float> lastRate_;
  int32_t lastCount_ = 0;
  double lowBound_;
  double highBound_;
  std::unique_ptr<tEnsembleSnapshot> published_;  // the newest: pending or in use
  struct RetiredSnapshot {
    std::unique_ptr<tEnsembleSnapshot> Snapshot;
    uint64_t EpochAtRetirement;  // the epoch's word read after the exchange that replaced it
  };
  std::vector<RetiredSnapshot> retired_;

  // The hand-over: the places a published snapshot passes through on its
  // way to the audio thread and out of its use. Pending is the newest
  // published and not yet taken; Held one taken and waiting to be applied
  // (a crossfade runs); InUse the one the audio thread works from; FadingFrom
  // the one its fading voices still read during a glide. The set-up side
  // frees none of the last three. Every access from both sides is seq_cst,
  // written out at each (see tAudioEpoch): the set-up side stores Pending
  // and then reads the epoch, Held, InUse and FadingFrom; the audio thread
  // enters the epoch, takes Pending and stores the other three in the order
  // a snapshot moves through them. Both sides store and then load what the
  // other stores, and only a single total order over all of it guarantees
  // that the set-up side never frees a snapshot the audio thread is about to
  // name. The audio thread alone writes them, so its own reads of them may be
  // relaxed.
  struct HandOver {
    std::atomic<tEnsembleSnapshot*> Pending{nullptr};
    std::atomic<tEnsembleSnapshot*> Held{nullptr};
    std::atomic<tEnsembleSnapshot*> InUse{nullptr};
    std::atomic<tEnsembleSnapshot*> FadingFrom{nullptr};
  };
  HandOver handOver_;
  std::atomic<bool> glideOn_{true};

  // Audio thread only.
  TFormat blockFormat_{};  // the host's format, taken at the block's start
  tEnsembleSnapshot* active_ = nullptr;
  BlockValues activeValues_{};  // what the block reads from the snapshot in use
  tCloneBank bank_;
  std::array<float*, 4> rings_{};
  int32_t ringMask_ = 0;
  tDryPath dry_;  // the dry ring, the write position of all four and the dry delay
  int32_t stretchLimit_ = 1;
  alignas(64) std::array<float, tCloneBank::kMaxStretch> sumLeft_{};
  alignas(64) std::array<float, tCloneBank::kMaxStretch> sumRight_{};
  // The engine's input and its three outputs for one stretch.
  alignas(64) std::array<float, tCloneBank::kMaxStretch> engineIn_{};
  alignas(64) std::array<float, tCloneBank::kMaxStretch> engineBass_{};
  alignas(64) std::array<float, tCloneBank::kMaxStretch> engineUnison_{};
  alignas(64) std::array<float, tCloneBank::kMaxStretch> engineAlto_{};

  // The voices as they were before a change (audio thread only). During a
  // crossfade the first Values.Clones of them keep running beside the live
  // ones, which took the change exactly as the reference path does, and
  // make their own sums; Values are the block values heard when the glide
  // began (for a gain glide too), from which every gain moves to its new
  // value along the glide's curve.
  struct FadingVoices {
    std::array<tSingleClone, kCloneCount> Voices;
    BlockValues Values{};
    bool Render = false;  // false: no voice changed (a new dry delay alone), the live sums serve
    alignas(64) std::array<float, tCloneBank::kMaxStretch> Left{};
    alignas(64) std::array<float, tCloneBank::kMaxStretch> Right{};
  };

  // The glide from one snapshot to the next (audio thread only). A newer
  // snapshot waits until a crossfade is over.
  FadingVoices fading_;
  tGlideClock glide_;
  tEnsembleSnapshot* waiting_ = nullptr;  // taken, not yet applied (HandOver::Held)
  int32_t settledStretchLimit_ = 1;
  tSectionWarmUp warmUp_;  // sections that came on, until the engine has their pitch
  bool basisGains_ = false;  // the voices hold the spread's basis (UseGains)
  // Whether a block takes the set-up side's comparisons of a snapshot (off:
  // it compares every snapshot it takes itself, to check them against).
  bool knownChanges_ = true;
  // Whether the voices' plan is kept across a snapshot that writes no voice
  // and across a glide's stretches (off: dropped at every snapshot taken and
  // around every glide stretch, to compare with).
  bool keepPlan_ = true;
  uint64_t changesFromInUse_ = 0;  // snapshots taken with the comparison against the one in use (diagnostics)
  alignas(64) std::array<float, tCloneBank::kMaxStretch> weight_{};

  // The thread that is pushing values into the editor (none: the default
  // id). Only that thread's ReadEditor calls are its own echoes; the user's
  // changes on the GUI thread still come through while a host pushes from
  // another thread.
  std::atomic<std::thread::id> UpdatingEditor{};
  std::atomic<uint64_t> configures_{0};
};

}  // namespace tw
