// The LV2 bundle in a small lilv host of the tests' own: the world that finds
// the bundle on LV2_PATH, and one plugin instance with the features a test
// offers, its control ports at their defaults.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <vector>

#include "common/urid_map.h"
#include "instance.h"
#include "lv2_ids.h"
#include "parameters.h"

namespace testx {

// lilv's world with everything on LV2_PATH loaded, and our plugin in it
// (null when the bundle is not on the path).
class tLilvBundle {
 public:
  tLilvBundle() : world_(lilv_world_new()) {
    lilv_world_load_all(world_);
    LilvNode* uri = lilv_new_uri(world_, throngwell::host::kPluginUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
  }
  ~tLilvBundle() { lilv_world_free(world_); }
  tLilvBundle(const tLilvBundle&) = delete;
  tLilvBundle& operator=(const tLilvBundle&) = delete;

  LilvWorld* World() const { return world_; }
  const LilvPlugin* Plugin() const { return plugin_; }

 private:
  LilvWorld* world_;
  const LilvPlugin* plugin_ = nullptr;
};

// What the host offers besides the URID map.
struct tLilvFeatures {
  int32_t MaxBlock = 0;                   // the maximum block length option; 0: not offered
  LV2_Worker_Schedule* Worker = nullptr;  // the worker; null: not offered
};

// One instance of the plugin. Its control ports are connected to `Controls`,
// which start at the port defaults; the host activates it once it has
// attached what needs the instance (a worker), and the instance is
// deactivated and freed with this object.
class tLilvInstance {
 public:
  tLilvInstance(const LilvPlugin* plugin, testx::UridMap& urids, double rate, const tLilvFeatures& offered = {})
      : maxBlock_(offered.MaxBlock) {
    options_[0] = {LV2_OPTIONS_INSTANCE,    0,         urids.Id(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                   urids.Id(LV2_ATOM__Int), &maxBlock_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    optionsFeature_ = {LV2_OPTIONS__options, options_};
    workerFeature_ = {LV2_WORKER__schedule, offered.Worker};
    std::vector<const LV2_Feature*> features{urids.Feature()};
    if (offered.MaxBlock > 0) features.push_back(&optionsFeature_);
    if (offered.Worker) features.push_back(&workerFeature_);
    features.push_back(nullptr);
    instance_ = plugin ? lilv_plugin_instantiate(plugin, rate, features.data()) : nullptr;
    if (!instance_) return;
    for (const throngwell::host::Parameter& p : throngwell::host::Parameters()) {
      Controls[p.Index] = static_cast<float>(p.DefaultUser());
      lilv_instance_connect_port(instance_, throngwell::host::kPortFirstControl + static_cast<uint32_t>(p.Index),
                                 &Controls[p.Index]);
    }
  }
  ~tLilvInstance() {
    if (!instance_) return;
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  tLilvInstance(const tLilvInstance&) = delete;
  tLilvInstance& operator=(const tLilvInstance&) = delete;

  bool Ok() const { return instance_ != nullptr; }
  LilvInstance* Get() const { return instance_; }
  LV2_Handle Handle() const { return lilv_instance_get_handle(instance_); }
  // The wrapper's own record of the instance (instance.h).
  const throngwell::host::Instance* Self() const {
    return static_cast<const throngwell::host::Instance*>(lilv_instance_get_handle(instance_));
  }
  const void* Extension(const char* uri) const { return lilv_instance_get_extension_data(instance_, uri); }

  void Activate() {
    lilv_instance_activate(instance_);
    active_ = true;
  }
  void ConnectAudio(const float* in, float* left, float* right) {
    lilv_instance_connect_port(instance_, throngwell::host::kPortIn, const_cast<float*>(in));
    lilv_instance_connect_port(instance_, throngwell::host::kPortOutLeft, left);
    lilv_instance_connect_port(instance_, throngwell::host::kPortOutRight, right);
  }
  void Run(uint32_t frames) { lilv_instance_run(instance_, frames); }

  float Controls[throngwell::host::kParameterCount] = {};

 private:
  LilvInstance* instance_ = nullptr;
  bool active_ = false;
  int32_t maxBlock_;
  LV2_Options_Option options_[2] = {};
  LV2_Feature optionsFeature_{}, workerFeature_{};
};

}  // namespace testx
