// The bundle's X11 UI in a small UI host of our own under a private Xvfb:
// lilv finds the UI and runs the plugin, the UI module is loaded as a host
// loads it, and is embedded in a window of ours. Every case runs twice:
// with instance-access offered (the editor shows the plugin instance's own
// effect) and withheld (a host that keeps UIs apart from the plugin: the UI
// keeps a shadow effect).

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/lilv_host.h"
#include "common/xvfb.h"
#include "editor_reference.h"
#include "instance.h"
#include "lv2_ids.h"
#include "parameters.h"

#include "common/x11_probe.h"

namespace {

using namespace hosttest;
namespace th = throngwell::host;
using testx::Eventually;
using testx::Pixels;

const th::Parameter& MixParameter() { return *th::FindParameter("mix"); }
constexpr tw::TPoint kMixCentre{516 + 52, 295 + 52};  // on the editor

class Lv2Ui : public ::testing::TestWithParam<bool> {
 protected:
  bool InstanceAccess() const { return GetParam(); }

  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // Room for the editor at twice its size too.
    parent_ = testx::HostWindow(display_, 10, 10, 1700, 900, 0x808080);

    ASSERT_NE(plugin_, nullptr) << "the bundle is not on LV2_PATH";

    // The plugin, its controls at their defaults.
    dsp_ = std::make_unique<testx::tLilvInstance>(plugin_, urids_, 44100.0);
    ASSERT_TRUE(dsp_->Ok());
    controls_ = dsp_->Controls;
    baseThreads_ = testx::BaselineThreads();  // the plugin's own (its setter, without a worker) included
    dsp_->ConnectAudio(in_.data(), left_.data(), right_.data());
    dsp_->Activate();
    dsp_->Run(kBlock);

    // The UI, as the bundle describes it.
    const LilvUI* ui = nullptr;
    LilvUIs* uis = lilv_plugin_get_uis(plugin_);
    LilvNode* x11 = lilv_new_uri(world_, LV2_UI__X11UI);
    LILV_FOREACH (uis, i, uis) {
      const LilvUI* u = lilv_uis_get(uis, i);
      if (std::string(lilv_node_as_uri(lilv_ui_get_uri(u))) == th::kUiUri && lilv_ui_is_a(u, x11)) ui = u;
    }
    lilv_node_free(x11);
    ASSERT_NE(ui, nullptr) << "no X11 UI in the bundle";
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
    module_ = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    lilv_free(binary);
    lilv_uis_free(uis);
    ASSERT_NE(module_, nullptr) << dlerror();
    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module_, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    descriptor_ = entry(0);
    ASSERT_NE(descriptor_, nullptr);
    EXPECT_STREQ(descriptor_->URI, th::kUiUri);

    parentFeature_ = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent_))};
    resizeFeature_ = {LV2_UI__resize, &resize_};
    accessFeature_ = {LV2_INSTANCE_ACCESS_URI, dsp_->Handle()};
    std::vector<const LV2_Feature*> features{&parentFeature_, &resizeFeature_, urids_.Feature()};
    if (InstanceAccess()) features.push_back(&accessFeature_);
    if (scaleFactor_ > 0) {
      // The host draws its UIs this much larger (ui:scaleFactor).
      options_[0] = {LV2_OPTIONS_INSTANCE, 0, urids_.Id(LV2_UI__scaleFactor), sizeof(float), urids_.Id(LV2_ATOM__Float),
                     &scaleFactor_};
      options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
      optionsFeature_ = {LV2_OPTIONS__options, options_};
      features.push_back(&optionsFeature_);
    }
    features.push_back(nullptr);
    handle_ = descriptor_->instantiate(descriptor_, th::kPluginUri, bundle, WriteFn, this, &widget_, features.data());
    lilv_free(bundle);
    ASSERT_NE(handle_, nullptr);
    idle_ = static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle_, nullptr);
    // What a host does first: every control's value to the UI.
    for (const th::Parameter& p : th::Parameters()) PortEvent(p, controls_[p.Index]);
    ASSERT_TRUE(Eventually([&] { return testx::MapState(display_, Widget()) == IsViewable; }));
  }

  void TearDown() override {
    if (handle_) descriptor_->cleanup(handle_);
    if (module_) dlclose(module_);
    dsp_.reset();
    XDestroyWindow(display_, parent_);
    XCloseDisplay(display_);
  }

  Window Widget() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(widget_)); }

  void PortEvent(const th::Parameter& p, float value) {
    descriptor_->port_event(handle_, th::kPortFirstControl + static_cast<uint32_t>(p.Index), sizeof value, 0, &value);
  }

  // What the host does with a value the UI wrote: the control port takes
  // it, and the plugin runs.
  static void WriteFn(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer) {
    auto* self = static_cast<Lv2Ui*>(controller);
    if (protocol != 0 || size != sizeof(float)) {
      ADD_FAILURE() << "a write in protocol " << protocol;
      return;
    }
    const float v = *static_cast<const float*>(buffer);
    self->writes_.push_back({port, v});
    if (port >= th::kPortFirstControl && port < th::kPortFirstControl + th::kParameterCount)
      self->controls_[port - th::kPortFirstControl] = v;
  }

  // A few rounds of the host's loop: UI idle, plugin run.
  void HostRounds(int n = 3) {
    for (int i = 0; i < n; ++i) {
      idle_->idle(handle_);
      dsp_->Run(kBlock);
    }
  }

  DDXHandle DspEffect() const { return dsp_->Self()->Effect; }

  // Whether the editor comes to show the headless picture of `stored`
  // while the host goes on running.
  bool ShowsHeadlessPicture(const th::StoredValues& stored, const std::string& name) {
    const fs::path dir = Scratch(std::string("lv2_ui_") + (InstanceAccess() ? "access_" : "shadow_") + name);
    return hosttest::ShowsHeadlessPicture(stored.data(), dir, name, [&] {
      HostRounds(1);
      return testx::Grab(display_, Widget());
    });
  }

  static constexpr uint32_t kBlock = 256;
  Display* display_ = nullptr;
  Window parent_ = 0;
  int baseThreads_ = 0;
  testx::tLilvBundle bundle_;
  LilvWorld* world_ = bundle_.World();
  const LilvPlugin* plugin_ = bundle_.Plugin();
  testx::UridMap urids_;
  std::unique_ptr<testx::tLilvInstance> dsp_;
  std::array<float, kBlock> in_{}, left_{}, right_{};
  float* controls_ = nullptr;  // the plugin's control ports
  void* module_ = nullptr;
  const LV2UI_Descriptor* descriptor_ = nullptr;
  LV2UI_Handle handle_ = nullptr;
  LV2UI_Widget widget_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  std::vector<std::pair<uint32_t, float>> writes_;
  int32_t resizedWidth_ = 0, resizedHeight_ = 0;
  LV2UI_Resize resize_{this, [](LV2UI_Feature_Handle h, int w, int hgt) {
                         static_cast<Lv2Ui*>(h)->resizedWidth_ = w;
                         static_cast<Lv2Ui*>(h)->resizedHeight_ = hgt;
                         return 0;
                       }};
  LV2_Feature parentFeature_{}, resizeFeature_{}, accessFeature_{}, optionsFeature_{};
  float scaleFactor_ = 0.0f;  // none given
  LV2_Options_Option options_[2] = {};
};

// The editor is a child of the host's window, at its size, reported through
// ui:resize, and shows the plugin's values; nothing is written back.
TEST_P(Lv2Ui, EmbedsTheEditorAndShowsTheValues) {
  EXPECT_EQ(resizedWidth_, 828);
  EXPECT_EQ(resizedHeight_, 423);
  EXPECT_EQ(testx::Children(display_, parent_), std::vector<Window>{Widget()});
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, Widget(), &a));
  EXPECT_EQ(a.width, 828);
  EXPECT_EQ(a.height, 423);
  EXPECT_TRUE(ShowsHeadlessPicture(th::DefaultValues(), "defaults"));
  EXPECT_TRUE(writes_.empty());
}

// The host moves a control (automation, a preset): the editor shows it, and
// the UI does not send it back.
TEST_P(Lv2Ui, AHostValueReachesTheEditor) {
  const th::Parameter& mix = MixParameter();
  const th::Parameter& clones = *th::FindParameter("clones");
  controls_[mix.Index] = 20.0f;
  controls_[clones.Index] = 5.0f;
  PortEvent(mix, 20.0f);
  PortEvent(clones, 5.0f);
  th::StoredValues expected = th::DefaultValues();
  expected[static_cast<size_t>(mix.Index)] = mix.ToStored(20.0);
  expected[static_cast<size_t>(clones.Index)] = clones.ToStored(5.0);
  EXPECT_TRUE(ShowsHeadlessPicture(expected, "host-value"));
  HostRounds();
  EXPECT_TRUE(writes_.empty());
}

// A drag on the Mix knob with the real pointer reaches the host as a write
// of the Mix port, in the port's unit; only that port is written. With
// instance-access the plugin's effect has the value too.
TEST_P(Lv2Ui, ADragOnTheMixKnobWritesTheMixPort) {
  const auto at = [&](int32_t x, int32_t y) { return testx::OnRoot(display_, Widget(), x, y); };
  testx::FakeMove(display_, at(kMixCentre.X, kMixCentre.Y - 30));
  testx::FakeButton(display_, 1, true);
  testx::FakeMove(display_, at(kMixCentre.X - 20, kMixCentre.Y - 20));
  testx::FakeMove(display_, at(kMixCentre.X - 40, kMixCentre.Y));  // nine o'clock
  testx::FakeButton(display_, 1, false);
  testx::FakeMove(display_, at(12, 12));  // off the knobs: the read-out shows the split again
  ASSERT_TRUE(Eventually([&] {
    HostRounds(1);
    return !writes_.empty();
  }));
  HostRounds();
  const th::Parameter& mix = MixParameter();
  ASSERT_EQ(writes_.size(), 1u);
  EXPECT_EQ(writes_[0].first, th::kPortFirstControl + static_cast<uint32_t>(mix.Index));
  const float percent = writes_[0].second;
  EXPECT_GT(percent, 1.0f);
  EXPECT_LT(percent, 50.0f);
  if (InstanceAccess()) {
    EXPECT_NEAR(DelphiGetParameter(DspEffect(), mix.Index), mix.ToStored(percent), 1e-5);
  }
  // The port's value shown headless is what the editor shows.
  th::StoredValues expected = th::DefaultValues();
  expected[static_cast<size_t>(mix.Index)] = mix.ToStored(percent);
  EXPECT_TRUE(ShowsHeadlessPicture(expected, "after-drag"));
}

// Cleaning the UI up takes its window and thread away; the plugin goes on.
TEST_P(Lv2Ui, CleanupLeavesNothingBehind) {
  EXPECT_GT(testx::Threads(), baseThreads_);
  descriptor_->cleanup(handle_);
  handle_ = nullptr;
  XSync(display_, False);
  EXPECT_TRUE(testx::Children(display_, parent_).empty());
  EXPECT_TRUE(testx::ThreadsBackTo(baseThreads_));
  dsp_->Run(kBlock);
}

// A host that draws its UIs at twice the size says so with ui:scaleFactor:
// the editor's window is twice the size, reported so, and shows what the
// headless editor draws at scale 2.
class Lv2UiAtTwice : public Lv2Ui {
 protected:
  Lv2UiAtTwice() { scaleFactor_ = 2.0f; }
};

TEST_P(Lv2UiAtTwice, TheEditorIsDrawnAtTheHostsScale) {
  EXPECT_EQ(resizedWidth_, 2 * 828);
  EXPECT_EQ(resizedHeight_, 2 * 423);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, Widget(), &a));
  EXPECT_EQ(a.width, 2 * 828);
  EXPECT_EQ(a.height, 2 * 423);
  const fs::path dir = Scratch(std::string("lv2_ui_twice_") + (InstanceAccess() ? "access" : "shadow"));
  EXPECT_TRUE(hosttest::ShowsHeadlessPicture(
      th::DefaultValues().data(), dir, "defaults",
      [&] {
        HostRounds(1);
        return testx::Grab(display_, Widget());
      },
      2));
}

INSTANTIATE_TEST_SUITE_P(InstanceAccess, Lv2UiAtTwice, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Offered" : "Withheld"; });

// On a desktop at GDK_SCALE=2 the editor draws at twice the size as well;
// a GTK host enlarges what a UI asks for by itself, so the UI asks for its
// size in the host's logical pixels.
class Lv2UiUnderGdkScale : public Lv2Ui {
 protected:
  Lv2UiUnderGdkScale() { setenv("GDK_SCALE", "2", 1); }
  ~Lv2UiUnderGdkScale() override { unsetenv("GDK_SCALE"); }
};

TEST_P(Lv2UiUnderGdkScale, TheEditorIsTwiceTheSizeAndAsksForItsLogicalSize) {
  EXPECT_EQ(resizedWidth_, 828);
  EXPECT_EQ(resizedHeight_, 423);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, Widget(), &a));
  EXPECT_EQ(a.width, 2 * 828);
  EXPECT_EQ(a.height, 2 * 423);
}

INSTANTIATE_TEST_SUITE_P(InstanceAccess, Lv2UiUnderGdkScale, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Offered" : "Withheld"; });

INSTANTIATE_TEST_SUITE_P(InstanceAccess, Lv2Ui, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Offered" : "Withheld"; });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // At 96 dpi (so that the screen asks for no scale of its own), with room
  // for the editor at twice its size.
  ::testing::AddGlobalTestEnvironment(new testx::XvfbEnvironment({"-dpi", "96"}, "1800x1000x24"));
  return RUN_ALL_TESTS();
}
