// The LV2 UI: the effect's own editor, embedded in the host's window, driven
// through the library's exports like every other host of ours.
//
// DelphiCreateEditor makes the editor as an X11 child of the host's window
// (ui:parent); the editor's window is the UI's widget. The editor draws and
// takes the mouse on its own (the library's X11 window has a thread of its
// own), so Idle() only keeps the host's control ports and the editor in step:
//
// - With instance-access the editor is connected to the plugin instance's
//   own effect, so it shows the instance exactly as it runs. The editor then
//   changes that effect directly; Idle() reads the effect's values and writes
//   the ports the user moved, so that the host sees (and saves, and
//   automates) the same values.
// - Without it (a host that keeps UIs apart from the plugin) the UI has a
//   shadow effect of its own: port_event sets the host's values on it, and
//   Idle() writes the values the user changed in the editor.
//
// The ports carry values in their units; the shared parameter table maps
// them to the effect's stored 0..1 values.
//
// A host that says how large its UIs are drawn (the ui:scaleFactor option)
// gets the editor at that whole scale: the scale is written as the
// _THRONGWELL_SCALE property of the parent window, which the library's
// window reads when it is made. Without it the library takes the desktop's
// GDK_SCALE or the screen's resolution. The size given to ui:resize is the
// window's real size, except under GDK_SCALE: a GTK host (jalv.gtk3, through
// suil) takes the sizes its UIs ask for in its own logical pixels and
// enlarges them itself, so it is told the size before that enlargement.

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "instance.h"
#include "lv2_ids.h"
#include "parameters.h"
#include "throngwell/ddx.h"
#include "ui_window.h"

namespace {

using namespace throngwell::host;

struct Ui {
  LV2UI_Write_Function Write = nullptr;
  LV2UI_Controller Controller = nullptr;
  DDXHandle Effect = nullptr;
  bool Shadow = false;  // Effect is the UI's own, not the plugin instance's

  // The effect's values as this UI last saw or set them; a difference in
  // Idle() is a change the user made in the editor.
  StoredValues Seen{};
  // The ports' values as this UI last heard or wrote them.
  float Port[kParameterCount] = {};
  bool PortKnown[kParameterCount] = {};
};

const LV2_Feature* Find(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features && features[i]; ++i)
    if (!std::strcmp(features[i]->URI, uri)) return features[i];
  return nullptr;
}

// The whole scale the host asks for, or 0 when it says nothing.
int32_t HostScale(const LV2_Feature* const* features) {
  const LV2_Feature* options = Find(features, LV2_OPTIONS__options);
  const LV2_Feature* mapFeature = Find(features, LV2_URID__map);
  if (!options || !options->data || !mapFeature || !mapFeature->data) return 0;
  const auto* map = static_cast<const LV2_URID_Map*>(mapFeature->data);
  const LV2_URID scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
  const LV2_URID atomFloat = map->map(map->handle, LV2_ATOM__Float);
  for (const auto* o = static_cast<const LV2_Options_Option*>(options->data); o->key != 0; ++o) {
    if (o->key != scaleFactor || o->type != atomFloat || o->size != sizeof(float) || !o->value) continue;
    const float f = *static_cast<const float*>(o->value);
    if (!(f >= 0.5f && f <= 8.0f)) return 0;
    return static_cast<int32_t>(std::lround(f));  // 1.5 and up draws at twice the size
  }
  return 0;
}

// The scale a GTK host applies to its widgets' sizes by itself: GDK_SCALE,
// else 1.
int32_t DesktopScale() {
  const char* gdk = std::getenv("GDK_SCALE");
  const long value = gdk ? std::strtol(gdk, nullptr, 10) : 1;
  return value >= 1 && value <= 4 ? static_cast<int32_t>(value) : 1;
}

void ReadEffect(Ui* ui, StoredValues& out) {
  for (int i = 0; i < kParameterCount; ++i) out[static_cast<size_t>(i)] = DelphiGetParameter(ui->Effect, i);
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  if (std::strcmp(pluginUri, kPluginUri) != 0) return nullptr;
  const LV2_Feature* parent = Find(features, LV2_UI__parent);
  if (!parent || !parent->data) return nullptr;
  const LV2_Feature* access = Find(features, LV2_INSTANCE_ACCESS_URI);
  const LV2_Feature* resize = Find(features, LV2_UI__resize);

  Ui* ui = new (std::nothrow) Ui;
  if (!ui) return nullptr;
  ui->Write = write;
  ui->Controller = controller;
  if (access && access->data) {
    ui->Effect = static_cast<const Instance*>(access->data)->Effect;
  } else {
    ui->Effect = DelphiCreateEffect();
    ui->Shadow = true;
  }
  int32_t width = 0, height = 0;
  DelphiGetEditorSize(&width, &height);
  if (const int32_t scale = HostScale(features); scale > 0) SetParentScale(parent->data, scale);
  void* window = nullptr;
  void* editor = nullptr;
  DelphiCreateEditor(ui->Effect, parent->data, &window, &editor);
  if (!ui->Effect || !window || !editor) {
    if (editor) DelphiDestroyEditor(ui->Effect);
    if (ui->Shadow && ui->Effect) DelphiFreeEffect(ui->Effect);
    delete ui;
    return nullptr;
  }
  DelphiConnectEditor(ui->Effect, editor);
  if (WindowSize(window, width, height)) {
    const int32_t hostScale = DesktopScale();
    width /= hostScale;
    height /= hostScale;
  }
  ReadEffect(ui, ui->Seen);
  *widget = window;
  if (resize) {
    const auto* r = static_cast<const LV2UI_Resize*>(resize->data);
    if (r && r->ui_resize) r->ui_resize(r->handle, width, height);
  }
  return ui;
}

void Cleanup(LV2UI_Handle handle) {
  Ui* ui = static_cast<Ui*>(handle);
  DelphiDestroyEditor(ui->Effect);
  if (ui->Shadow) DelphiFreeEffect(ui->Effect);
  delete ui;
}

void PortEvent(LV2UI_Handle handle, uint32_t index, uint32_t size, uint32_t format, const void* buffer) {
  Ui* ui = static_cast<Ui*>(handle);
  if (format != 0 || size != sizeof(float) || index < kPortFirstControl ||
      index >= kPortFirstControl + kParameterCount)
    return;
  const int i = static_cast<int>(index - kPortFirstControl);
  const size_t k = static_cast<size_t>(i);
  const float value = *static_cast<const float*>(buffer);
  ui->Port[k] = value;
  ui->PortKnown[k] = true;
  if (!ui->Shadow) return;  // the plugin sets the value on the effect itself
  const float stored = Parameters()[k].ToStored(value);
  if (stored == ui->Seen[k]) return;
  DelphiSetParameter(ui->Effect, i, stored);
  ui->Seen[k] = DelphiGetParameter(ui->Effect, i);
}

// Host's UI thread: writes the ports of the values the user changed.
int Idle(LV2UI_Handle handle) {
  Ui* ui = static_cast<Ui*>(handle);
  StoredValues now;
  ReadEffect(ui, now);
  for (int i = 0; i < kParameterCount; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (std::memcmp(&now[k], &ui->Seen[k], sizeof(float)) == 0) continue;
    ui->Seen[k] = now[k];
    const Parameter& p = Parameters()[k];
    // A change that came in through the port itself (the plugin applied
    // the host's value) is already on the port.
    if (ui->PortKnown[k] && p.ToStored(ui->Port[k]) == now[k]) continue;
    const float value = static_cast<float>(p.ToUser(now[k]));
    ui->Port[k] = value;
    ui->PortKnown[k] = true;
    ui->Write(ui->Controller, kPortFirstControl + static_cast<uint32_t>(i), sizeof value, 0, &value);
  }
  return 0;
}

const void* ExtensionData(const char* uri) {
  static const LV2UI_Idle_Interface kIdleInterface = {Idle};
  if (!std::strcmp(uri, LV2_UI__idleInterface)) return &kIdleInterface;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
