// The LV2 wrapper: one effect instance of ThrongwellX42 behind LV2's plugin
// interface, driven through the library's exports only.
//
// Audio: the mono input is copied into an interleaved stereo float scratch
// buffer (allocated at instantiation for the host's longest block, or a
// fixed size processed in chunks), transformed in place, and split into the
// two outputs.
//
// Parameters: the control ports carry values in their units (clones, ms,
// dB...). Run() maps them to the effect's stored 0..1 values with the hosts'
// shared table. A change reconfigures the clones, which may lock and
// allocate, so Run() never sets a value itself: when the host offers the
// Worker extension it hands the new values to the worker thread, which calls
// DelphiSetParameter, one batch at a time, as the effect's own wrapper does
// from its control thread. Without a worker a setter thread of the
// wrapper's own does the same: Run() publishes the newest values without
// waiting, and the thread takes them within a millisecond or two.
// Activate() waits until the values the ports hold then are set, so a
// render starts with them.

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <lv2/atom/atom.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "instance.h"
#include "lv2_ids.h"
#include "parameters.h"
#include "wave_format.h"
#include "push.h"
#include "throngwell/ddx.h"

namespace {

using namespace throngwell::host;

constexpr uint32_t kFallbackBlock = 4096;
constexpr uint32_t kLargestBlock = 65536;

// The host's longest block from the options feature, or 0 when it gives none.
uint32_t MaxBlockFromOptions(const LV2_Options_Option* options, const LV2_URID_Map* map) {
  if (!options || !map) return 0;
  const LV2_URID key = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
  for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
    if (o->key == key && o->type == intType && o->size == sizeof(int32_t) && o->value) {
      const int32_t v = *static_cast<const int32_t*>(o->value);
      return v > 0 ? static_cast<uint32_t>(v) : 0;
    }
  }
  return 0;
}

// Run() without a worker: the newest values into the hand-off, never waiting.
void HandOff(Instance* self, const StoredValues& values) {
  const uint32_t s = self->HandOffSerial.load(std::memory_order_relaxed);
  self->HandOffSerial.store(s + 1, std::memory_order_relaxed);  // odd: being written
  for (int i = 0; i < kParameterCount; ++i)
    self->HandOff[static_cast<size_t>(i)].store(values[static_cast<size_t>(i)], std::memory_order_release);
  self->HandOffSerial.store(s + 2, std::memory_order_release);
}

// The setter thread: sets each complete batch it finds on the effect.
void SetterLoop(Instance* self) {
  uint32_t seen = 0;
  while (!self->StopSetter.load(std::memory_order_acquire)) {
    const uint32_t s = self->HandOffSerial.load(std::memory_order_acquire);
    if (s != seen && (s & 1u) == 0) {
      StoredValues values;
      for (int i = 0; i < kParameterCount; ++i)
        values[static_cast<size_t>(i)] = self->HandOff[static_cast<size_t>(i)].load(std::memory_order_acquire);
      if (self->HandOffSerial.load(std::memory_order_relaxed) == s) {  // not torn
        PushParameters(self->Effect, values, self->Pushed);
        seen = s;
        self->AppliedSerial.store(s, std::memory_order_release);
        continue;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
  const LV2_Worker_Schedule* worker = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    if (!std::strcmp(features[i]->URI, LV2_URID__map)) map = static_cast<const LV2_URID_Map*>(features[i]->data);
    if (!std::strcmp(features[i]->URI, LV2_OPTIONS__options))
      options = static_cast<const LV2_Options_Option*>(features[i]->data);
    if (!std::strcmp(features[i]->URI, LV2_WORKER__schedule))
      worker = static_cast<const LV2_Worker_Schedule*>(features[i]->data);
  }
  if (!(rate >= 1.0 && rate < 4.0e9)) return nullptr;

  Instance* self = new (std::nothrow) Instance;
  if (!self) return nullptr;
  self->Worker = worker;
  const uint32_t hostMax = MaxBlockFromOptions(options, map);
  self->ScratchFrames = hostMax ? std::min(hostMax, kLargestBlock) : kFallbackBlock;
  try {
    self->Scratch.assign(2 * static_cast<size_t>(self->ScratchFrames), 0.0f);
  } catch (const std::bad_alloc&) {
    delete self;
    return nullptr;
  }
  // NaN differs from every port value, so the first Run() reads them all.
  std::fill(std::begin(self->LastPort), std::end(self->LastPort), std::nanf(""));

  const throngwell::host::WaveFormatRecord format =
      throngwell::host::StereoWaveFormat(static_cast<uint32_t>(std::lrint(rate)));
  const uint8_t* wf = format.data();
  self->Effect = DelphiCreateEffect();
  if (!self->Effect || DelphiCheckInputFormat(self->Effect, wf) == 0) {
    if (self->Effect) DelphiFreeEffect(self->Effect);
    delete self;
    return nullptr;
  }
  DelphiSetInputFormat(self->Effect, wf);
  if (!worker) {
    try {
      self->Setter = std::thread(SetterLoop, self);
    } catch (const std::system_error&) {
      DelphiFreeEffect(self->Effect);
      delete self;
      return nullptr;
    }
  }
  return self;
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  Instance* self = static_cast<Instance*>(handle);
  if (port == kPortIn) self->In = static_cast<const float*>(data);
  else if (port == kPortOutLeft) self->OutLeft = static_cast<float*>(data);
  else if (port == kPortOutRight) self->OutRight = static_cast<float*>(data);
  else if (port >= kPortFirstControl && port < kPortFirstControl + kParameterCount)
    self->Controls[port - kPortFirstControl] = static_cast<const float*>(data);
}

void ApplyControls(Instance* self);

// Not a real-time call: without a worker it waits (up to a second) until the
// setter has set what the ports hold, so that the first block has it.
void Activate(LV2_Handle handle) {
  Instance* self = static_cast<Instance*>(handle);
  if (!self->Worker) {
    ApplyControls(self);
    const uint32_t wanted = self->HandOffSerial.load(std::memory_order_relaxed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (self->AppliedSerial.load(std::memory_order_acquire) != wanted && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  DelphiStartTransform(self->Effect);
}

void Deactivate(LV2_Handle handle) { DelphiStopTransform(static_cast<Instance*>(handle)->Effect); }

// Reads the control ports and hands changed values on.
void ApplyControls(Instance* self) {
  const auto all = Parameters();
  for (int i = 0; i < kParameterCount; ++i) {
    const float* port = self->Controls[i];
    if (!port) continue;
    const float value = *port;
    if (std::memcmp(&value, &self->LastPort[i], sizeof value) == 0) continue;
    self->LastPort[i] = value;
    self->Wanted[static_cast<size_t>(i)] = all[static_cast<size_t>(i)].ToStored(value);
  }
  if (self->WorkPending || std::memcmp(&self->Wanted, &self->Requested, sizeof self->Wanted) == 0) return;
  if (!self->Worker) {
    HandOff(self, self->Wanted);
    self->Requested = self->Wanted;
    return;
  }
  // Pending before scheduling: a host may run the work, and even deliver
  // its response, before schedule_work returns. A host that cannot take the
  // work now gets it again at the next run.
  self->WorkPending = true;
  if (self->Worker->schedule_work(self->Worker->handle, sizeof self->Wanted, &self->Wanted) != LV2_WORKER_SUCCESS) {
    self->WorkPending = false;
    return;
  }
  self->Requested = self->Wanted;
}

void Run(LV2_Handle handle, uint32_t frames) {
  Instance* self = static_cast<Instance*>(handle);
  ApplyControls(self);
  if (!self->In || !self->OutLeft || !self->OutRight) return;

  float* buf = self->Scratch.data();
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, self->ScratchFrames);
    const float* in = self->In + done;
    for (uint32_t i = 0; i < n; ++i) buf[2 * i] = buf[2 * i + 1] = in[i];
    DelphiTransformInPlace(self->Effect, buf, static_cast<int32_t>(n));
    float* left = self->OutLeft + done;
    float* right = self->OutRight + done;
    for (uint32_t i = 0; i < n; ++i) {
      left[i] = buf[2 * i];
      right[i] = buf[2 * i + 1];
    }
    done += n;
  }
}

void Cleanup(LV2_Handle handle) {
  Instance* self = static_cast<Instance*>(handle);
  if (self->Setter.joinable()) {
    self->StopSetter.store(true, std::memory_order_release);
    self->Setter.join();
  }
  DelphiFreeEffect(self->Effect);
  delete self;
}

// Worker thread: sets the batch of values on the effect.
LV2_Worker_Status Work(LV2_Handle handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle target,
                       uint32_t size, const void* data) {
  Instance* self = static_cast<Instance*>(handle);
  if (size == sizeof(StoredValues)) {
    StoredValues values;
    std::memcpy(&values, data, sizeof values);
    PushParameters(self->Effect, values, self->Pushed);
  }
  respond(target, 0, nullptr);
  return LV2_WORKER_SUCCESS;
}

// Audio thread: the batch has been applied; the next change may go.
LV2_Worker_Status WorkResponse(LV2_Handle handle, uint32_t, const void*) {
  static_cast<Instance*>(handle)->WorkPending = false;
  return LV2_WORKER_SUCCESS;
}

const void* ExtensionData(const char* uri) {
  static const LV2_Worker_Interface kWorker = {Work, WorkResponse, nullptr};
  if (!std::strcmp(uri, LV2_WORKER__interface)) return &kWorker;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, Instantiate, ConnectPort, Activate, Run,
                                    Deactivate, Cleanup,     ExtensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
