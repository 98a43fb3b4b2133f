#pragma once

#include <array>
#include <cstdint>

#include "effect/clone_settings.h"
#include "effect/clone_tables.h"

namespace tw {

// One voice of the ensemble as the audio thread runs it: a delayed,
// pitch-wobbled and amplitude-varied copy of one section's ring.
//
// The read point sits TimingDelay samples back plus a vibrato offset that
// glides back and forth along a raised-cosine table: its speed, and so the
// pitch, swings up and down smoothly. A slow triangular factor varies the
// level. In random mode every half swing of the vibrato borrows the table of
// a randomly chosen clone at a random scale, and every half swing of the
// dynamics borrows a random clone's length and new random depths.
//
// Every field is plain and belongs to the audio thread: the settings are
// copied in from the set-up side's snapshot at the start of a block, and the
// running state moves only here.
struct tSingleClone {
  // Settings, from the snapshot in use.
  const float* Source = nullptr;
  int32_t TimingDelay = 0;
  float GainLeft = 0.5f, GainRight = 0.5f;
  bool VibratoRandom = false, DynamicsRandom = false;
  int32_t VibTableEnd = 0;
  int32_t DynBaseLen = 0;
  tVibTableView Table;

  // Running state.
  int32_t VibDir = 1, VibPos = 0;
  float RandomScale = 0;
  int32_t TableOwner = 0, TurnPos = 0;
  float DynUp = 0, DynDown = 0, DynSpan = 0;
  int32_t DynLen = 0, DynPos = 0, DynDir = 1;

  // A depth glide after a new table taken without a crossfade: the table is
  // read at an amplitude that moves from DepthFrom to the table's own along
  // the bank's depth curve (DepthShare: the share of the table's own for the
  // frame being stepped), instead of at the table's own amplitude.
  bool DepthGliding = false;
  double DepthFrom = 0;
  float DepthShare = 1;

  // The restarts of the snapshot last applied, and the serial of the
  // settings applied (none yet: no settings have that serial).
  uint32_t AppliedRestart = 0, AppliedDynRestart = 0;
  uint64_t AppliedSerial = UINT64_MAX;

  // Takes the settings of a snapshot, and the restarts it asks for that have
  // not been carried out yet. Everything else of the running state goes on:
  // a new depth is heard at the next read, and a swing whose table changed
  // length is moved along by the bank (tCloneBank::KeepPhases).
  void Apply(const tCloneSettings& s, const float* source, int32_t self) noexcept;

  // The vibrato offset at index pos, read from table (the own one, or the
  // one borrowed) at the random scale.
  float Offset(const tVibTableView& table, int32_t pos, float scale) const noexcept;

  // The largest offset magnitude this voice's own table, or a depth glide
  // under way, can give (before a random scale).
  double Reach() const noexcept;
};

// The ensemble's 32 voices, run a stretch of frames at a time.
//
// Within a stretch, each clone in turn adds its weighted sample to every
// frame's left and right sums, so every sum still adds the clones in clone
// order, as the frame-by-frame order does. Between two turns of its swings a
// clone's read index and dynamics factor move by one step per frame, so that
// stretch is straight-line code over arrays. A turn that draws from the
// process-wide random sequence (random modes) is an event: the stretch is cut
// there and that frame is run for every clone in clone order, so the draws
// come in exactly the order of the frame-by-frame path.
class tCloneBank {
 public:
  static constexpr int32_t kMaxStretch = 512;  // frames per stretch, the scratch size

  std::array<tSingleClone, kCloneCount> Voices;

  // Adds clones 0..count-1 over frames 0..frames-1 of a stretch into left
  // and right (which the caller cleared). writeStart: the ring's write
  // position before the stretch (frame n's newest sample sits at
  // writeStart - 1 - n).
  void Render(int32_t count, int32_t frames, int32_t writeStart, int32_t ringMask, bool dynamicsActive,
              float dynamicsDepth, float* left, float* right) noexcept;

  // The same for a stretch that follows the one before with nothing done to
  // the voices in between but this bank's own rendering, the steady case:
  // what the kernel reads of each clone is kept from one stretch to the next
  // (the plan) and only moved on, and set up again for a clone when it turns.
  // Whoever writes a voice's fields from outside the bank must call DropPlan
  // before the next RenderSteady (Render drops it before and after itself,
  // RenderPaired before it moves the voices). The effect renders its live
  // voices so in glides too, wherever they do not run as pairs.
  void RenderSteady(int32_t count, int32_t frames, int32_t writeStart, int32_t ringMask, bool dynamicsActive,
                    float dynamicsDepth, float* left, float* right) noexcept;
  void DropPlan() noexcept { plan_.Valid = false; }

  // Adds a voice that fades out after a change (see StepFadingVoice) over
  // frames 0..frames-1 of a stretch, as Render adds the live ones; it never
  // draws from the random sequence, so it may run at any time.
  void RenderFading(tSingleClone& c, int32_t frames, int32_t writeStart, int32_t ringMask, bool dynamicsActive,
                    float* left, float* right) const noexcept;
  // Voices 0..count-1 of a fading set, each as RenderFading adds it.
  void RenderFadingSet(std::array<tSingleClone, kCloneCount>& voices, int32_t count, int32_t frames, int32_t writeStart,
                       int32_t ringMask, bool dynamicsActive, float* left, float* right) const noexcept;

  // Within a crossfade: the live voices 0..count-1 as Render adds them, and
  // beside each the fading one (fading[j], as RenderFading runs it), each
  // pair that reads at the same place of the same table and does not turn
  // within the stretch in one pass: the read offsets are worked out once
  // for both. The same sums as Render and RenderFadingSet. False, with
  // nothing rendered or moved, where no voice pairs, Render would cut the
  // stretch at a draw, or a depth glide runs: then the two sets run one
  // after the other.
  bool RenderPaired(std::array<tSingleClone, kCloneCount>& fading, int32_t count, int32_t frames, int32_t writeStart,
                    int32_t ringMask, bool dynamicsActive, float dynamicsDepth, bool fadingDynamics, float* left,
                    float* right, float* fadingLeft, float* fadingRight) noexcept;

  // After new settings: every running swing turns at the end of the table
  // it reads (its own, or in random vibrato the one it borrowed); a swing
  // whose table changed length continues at the same fraction of it.
  void KeepPhases() noexcept;

  // The amplitude clone j reads its table at now (part way along a depth
  // glide, or the table's own).
  double ReadAmplitude(int32_t j) const noexcept;

  // After new tables: every clone whose table's amplitude differs from the
  // one it read (before[j]) glides to it over frames frames along a raised
  // cosine, so its read point goes on from where it was and its pitch does
  // not step; with frames 0 every new amplitude holds at once.
  void GlideDepths(const std::array<double, kCloneCount>& before, int32_t frames) noexcept;

  // Stretches run whole with their draws taken ahead, and turns that found
  // no draw kept for them or left one unused (a fault in the reckoning: then
  // the draws come out of order). For tests and diagnostics.
  uint64_t AheadStretches = 0, AheadMisses = 0;
  // Stretches in which no clone turned, every clone run by one call of the
  // kernel. For tests and diagnostics.
  uint64_t QuietStretches = 0;
  // Crossfading stretches run as pairs (RenderPaired), and whether they may
  // be (off: every crossfade runs its two sets one after the other, to
  // compare with). For tests and diagnostics.
  uint64_t PairedStretches = 0;
  bool PairFading = true;

  // One frame of clone j exactly as the frame-by-frame path steps it (turns
  // and draws included); returns the ring read F and sets e to the dynamics
  // factor when dynamics are active.
  float Step(int32_t j, int32_t writePos, int32_t ringMask, bool dynamicsActive, float dynamicsDepth,
             float& e) noexcept;

 private:
  // What the kernel reads of each of the first Count clones for a stretch
  // without a turn, one array per value in clone order, and how far each
  // clone runs straight from where it stands (FramesLeft: 0 for a clone that
  // turns next frame or that the kernel cannot serve, which is then stepped
  // on its own). Quiet is the least of them: a stretch up to that long runs
  // every clone through one call of the kernel, with no check per clone.
  // Positions move on here and in the voices alike; the rest holds until a
  // clone turns (then its entries are set up again) or DropPlan.
  struct tQuietPlan {
    bool Valid = false;
    int32_t Count = 0;
    uint32_t Mask = 0;
    bool Dynamics = false;
    bool DepthWeights = false;  // set up for stretches with a depth glide's weights
    int32_t Quiet = 0;
    std::array<int32_t, kCloneCount> FramesLeft{};
    std::array<const tVibShape*, kCloneCount> Table{};
    std::array<double, kCloneCount> Amplitude{}, DepthFrom{};
    std::array<bool, kCloneCount> DepthGlides{};
    std::array<float, kCloneCount> Scale{};
    std::array<int32_t, kCloneCount> P0{}, Dir{};
    std::array<const float*, kCloneCount> Source{};
    std::array<uint32_t, kCloneCount> Delay{};
    std::array<int32_t, kCloneCount> D0{}, Ddir{};
    std::array<float, kCloneCount> DynLen{}, DynDown{}, DynSpan{};
    std::array<float, kCloneCount> GainLeft{}, GainRight{};
  };
  void RenderStretch(int32_t count, int32_t frames, int32_t writeStart, uint32_t mask, bool dynamicsActive,
                     float dynamicsDepth, float* left, float* right) noexcept;
  void SetUpPlan(int32_t count, uint32_t mask, bool dynamicsActive) noexcept;
  void PlanClone(int32_t j) noexcept;
  void RunPlanned(int32_t from, int32_t to, int32_t frames, int32_t writeStart, float* left, float* right) noexcept;
  bool TurningClonesDraw(int32_t frames) const noexcept;
  tQuietPlan plan_;

  int32_t FramesToDraw(int32_t j, bool dynamicsActive) const noexcept;
  bool DrawAhead(int32_t count, int32_t frames, bool dynamicsActive) noexcept;
  double DrawFloat(int32_t j) noexcept;
  int32_t DrawInt(int32_t j, int32_t n) noexcept;
  const float* DepthWeights(int32_t frames) noexcept;
  void AdvanceDepthGlide(int32_t frames) noexcept;

  // The depth glide all gliding clones share: frames gone and in all, and
  // the curve's values for the frames of the stretch being rendered.
  int32_t depthPos_ = 0, depthTotal_ = 0;
  float depthShare_ = 0;                        // the curve at depthPos_
  double depthStepCos_ = 1, depthStepSin_ = 0;  // the cosine and sine of the curve's step
  std::array<float, kMaxStretch> depthWeight_{};
  const float* stretchDepth_ = nullptr;  // depthWeight_ while a glide runs, else none
  void RenderClone(int32_t j, int32_t from, int32_t to, int32_t writeStart, int32_t ringMask, bool dynamicsActive,
                   float dynamicsDepth, float* left, float* right) noexcept;
  void Add(float f, float e, const tSingleClone& c, bool dynamicsActive, float& left, float& right) const noexcept;
  void TurnVibratoAtStart(int32_t j) noexcept;
  void TurnDynamicsAtBottom(int32_t j, float depth) noexcept;
  void TurnDynamicsAtTop(int32_t j, float depth) noexcept;

  // Draws taken ahead for a stretch (DrawAhead): each clone's, in the order
  // its turns use them; while drawAhead_ is set the turns take them from
  // here instead of from the process-wide sequence.
  static constexpr int32_t kAheadDraws = 16;
  std::array<std::array<uint32_t, kAheadDraws>, kCloneCount> ahead_{};
  std::array<int32_t, kCloneCount> aheadNext_{}, aheadCount_{};
  bool drawAhead_ = false;
};

// One frame of a voice that fades out after a change, beside the live voice
// that took the change: it reads its own table (in random vibrato, the one it
// had borrowed, copied into Table when the fade began), and its swings turn
// without drawing from the random sequence and keep their lengths and depths,
// so that the live voices draw exactly as they would without it. Returns the
// ring read F and sets e to the dynamics factor when dynamics are active.
float StepFadingVoice(tSingleClone& c, int32_t writePos, int32_t ringMask, bool dynamicsActive, float& e) noexcept;

}  // namespace tw
