// Registers the ensemble with the framework while the library loads, so that
// every export finds an effect to report and instantiate.

#include <atomic>

#include "effect/throngwell.h"
#include "effect/throngwell_editor.h"
#include "effect/throngwell_identity.h"
#include "framework/registration.h"
#include "platform/fpu.h"

namespace tw {
namespace {

TDelphiDirectXPluginBase* MakeThrongwell() { return new tThrongwell(); }

// Filled by the editor's own static initialiser; read only when an editor is
// first asked for, long after every unit of the library has initialised, so
// the order of the two initialisers does not matter.
std::atomic<EditorFactory>& EditorSlot() {
  static std::atomic<EditorFactory> slot{nullptr};
  return slot;
}

struct Registrar {
  Registrar() {
    MaskFloatingPointExceptions();
    RegisterEffect(kThrongwellName, kThrongwellName, kThrongwellHelpFile, kThrongwellPropertiesName,
                   kThrongwellEffectCLSID, kThrongwellPropertiesCLSID, &MakeThrongwell, &MakeThrongwellEditor);
  }
};
const Registrar kRegistrar;

}  // namespace

void SetThrongwellEditorFactory(EditorFactory factory) noexcept { EditorSlot().store(factory); }

TEditorForm* MakeThrongwellEditor() {
  const EditorFactory f = EditorSlot().load();
  return f ? f() : nullptr;
}

}  // namespace tw
