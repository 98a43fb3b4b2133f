#pragma once

// The DSP wrapper's instance, shared with the UI: a UI that the host lets
// reach the plugin instance (instance-access) shows and edits that
// instance's effect, which it finds here.

#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "parameters.h"
#include "push.h"
#include "throngwell/ddx.h"

namespace throngwell::host {

struct Instance {
  DDXHandle Effect = nullptr;
  const LV2_Worker_Schedule* Worker = nullptr;

  const float* In = nullptr;
  float* OutLeft = nullptr;
  float* OutRight = nullptr;
  const float* Controls[kParameterCount] = {};

  // Interleaved stereo frames for DelphiTransformInPlace.
  std::vector<float> Scratch;
  uint32_t ScratchFrames = 0;

  // Audio thread: the port values last seen and what they map to, and the
  // values last handed on (to the worker or straight to the effect).
  float LastPort[kParameterCount];
  StoredValues Wanted = DefaultValues();
  StoredValues Requested = NothingPushed();
  bool WorkPending = false;  // a batch is with the worker; cleared by work_response

  // The values the effect has, as far as this wrapper set them. Touched by
  // the worker while a batch is pending, otherwise by the audio thread;
  // without a worker, by the setter thread only.
  StoredValues Pushed = NothingPushed();

  // Without the host's worker a thread of the wrapper's own sets the values
  // on the effect: run() only publishes them here (a sequence number that is
  // odd while it writes), and the thread picks up the newest.
  std::thread Setter;
  std::atomic<bool> StopSetter{false};
  std::atomic<uint32_t> HandOffSerial{0};
  std::array<std::atomic<float>, kParameterCount> HandOff{};
  std::atomic<uint32_t> AppliedSerial{0};  // the newest batch the setter has set
};

}  // namespace throngwell::host
