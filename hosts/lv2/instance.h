#pragma once

// The DSP wrapper's instance, shared with the UI: a UI that the host lets
// reach the plugin instance (instance-access) shows and edits that
// instance's effect, which it finds here.

#include <lv2/worker/worker.h>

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
  // the worker while a batch is pending, otherwise by the audio thread.
  StoredValues Pushed = NothingPushed();
};

}  // namespace throngwell::host
