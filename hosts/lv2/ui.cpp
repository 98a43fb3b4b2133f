// The LV2 UI: the effect's own editor, embedded in the host's window, driven
// through the library's exports like every other host of ours.
//
// DelphiCreateEditor makes the editor as an X11 child of the host's window
// (ui:parent); the editor's window is the UI's widget. The editor draws and
// takes the mouse on its own (the library's X11 window has a thread of its
// own), so idle() only keeps the host's control ports and the editor in step:
//
// - With instance-access the editor is connected to the plugin instance's
//   own effect, so it shows the instance exactly as it runs. The editor then
//   changes that effect directly; idle() reads the effect's values and writes
//   the ports the user moved, so that the host sees (and saves, and
//   automates) the same values.
// - Without it (a host that keeps UIs apart from the plugin) the UI has a
//   shadow effect of its own: port_event sets the host's values on it, and
//   idle() writes the values the user changed in the editor.
//
// The ports carry values in their units; the shared parameter table maps
// them to the effect's stored 0..1 values.

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "instance.h"
#include "lv2_ids.h"
#include "parameters.h"
#include "throngwell/ddx.h"

namespace {

using namespace throngwell::host;

struct Ui {
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  DDXHandle effect = nullptr;
  bool shadow = false;  // effect is the UI's own, not the plugin instance's

  // The effect's values as this UI last saw or set them; a difference in
  // idle() is a change the user made in the editor.
  StoredValues seen{};
  // The ports' values as this UI last heard or wrote them.
  float port[kParameterCount] = {};
  bool portKnown[kParameterCount] = {};
};

const LV2_Feature* find(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features && features[i]; ++i)
    if (!std::strcmp(features[i]->URI, uri)) return features[i];
  return nullptr;
}

void readEffect(Ui* ui, StoredValues& out) {
  for (int i = 0; i < kParameterCount; ++i) out[static_cast<size_t>(i)] = DelphiGetParameter(ui->effect, i);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  if (std::strcmp(pluginUri, kPluginUri) != 0) return nullptr;
  const LV2_Feature* parent = find(features, LV2_UI__parent);
  if (!parent || !parent->data) return nullptr;
  const LV2_Feature* access = find(features, LV2_INSTANCE_ACCESS_URI);
  const LV2_Feature* resize = find(features, LV2_UI__resize);

  Ui* ui = new (std::nothrow) Ui;
  if (!ui) return nullptr;
  ui->write = write;
  ui->controller = controller;
  if (access && access->data) {
    ui->effect = static_cast<const Instance*>(access->data)->effect;
  } else {
    ui->effect = DelphiCreateEffect();
    ui->shadow = true;
  }
  int32_t width = 0, height = 0;
  DelphiGetEditorSize(&width, &height);
  void* window = nullptr;
  void* editor = nullptr;
  DelphiCreateEditor(ui->effect, parent->data, &window, &editor);
  if (!ui->effect || !window || !editor) {
    if (editor) DelphiDestroyEditor(ui->effect);
    if (ui->shadow && ui->effect) DelphiFreeEffect(ui->effect);
    delete ui;
    return nullptr;
  }
  DelphiConnectEditor(ui->effect, editor);
  readEffect(ui, ui->seen);
  *widget = window;
  if (resize) {
    const auto* r = static_cast<const LV2UI_Resize*>(resize->data);
    if (r && r->ui_resize) r->ui_resize(r->handle, width, height);
  }
  return ui;
}

void cleanup(LV2UI_Handle handle) {
  Ui* ui = static_cast<Ui*>(handle);
  DelphiDestroyEditor(ui->effect);
  if (ui->shadow) DelphiFreeEffect(ui->effect);
  delete ui;
}

void portEvent(LV2UI_Handle handle, uint32_t index, uint32_t size, uint32_t format, const void* buffer) {
  Ui* ui = static_cast<Ui*>(handle);
  if (format != 0 || size != sizeof(float) || index < kPortFirstControl ||
      index >= kPortFirstControl + kParameterCount)
    return;
  const int i = static_cast<int>(index - kPortFirstControl);
  const size_t k = static_cast<size_t>(i);
  const float value = *static_cast<const float*>(buffer);
  ui->port[k] = value;
  ui->portKnown[k] = true;
  if (!ui->shadow) return;  // the plugin sets the value on the effect itself
  const float stored = Parameters()[k].ToStored(value);
  if (stored == ui->seen[k]) return;
  DelphiSetParameter(ui->effect, i, stored);
  ui->seen[k] = DelphiGetParameter(ui->effect, i);
}

// Host's UI thread: writes the ports of the values the user changed.
int idle(LV2UI_Handle handle) {
  Ui* ui = static_cast<Ui*>(handle);
  StoredValues now;
  readEffect(ui, now);
  for (int i = 0; i < kParameterCount; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (std::memcmp(&now[k], &ui->seen[k], sizeof(float)) == 0) continue;
    ui->seen[k] = now[k];
    const Parameter& p = Parameters()[k];
    // A change that came in through the port itself (the plugin applied
    // the host's value) is already on the port.
    if (ui->portKnown[k] && p.ToStored(ui->port[k]) == now[k]) continue;
    const float value = static_cast<float>(p.ToUser(now[k]));
    ui->port[k] = value;
    ui->portKnown[k] = true;
    ui->write(ui->controller, kPortFirstControl + static_cast<uint32_t>(i), sizeof value, 0, &value);
  }
  return 0;
}

const void* extensionData(const char* uri) {
  static const LV2UI_Idle_Interface idleInterface = {idle};
  if (!std::strcmp(uri, LV2_UI__idleInterface)) return &idleInterface;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
