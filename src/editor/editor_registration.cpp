// Hands the editor's factory to the effect's registration while the library
// loads.

#include "editor/editor_link.h"
#include "effect/throngwell_editor.h"

namespace tw {
namespace {

TEditorForm* MakeEditor() { return new tThrongwellEditorLink(); }

struct EditorRegistrar {
  EditorRegistrar() { SetThrongwellEditorFactory(&MakeEditor); }
};
const EditorRegistrar registrar;

}  // namespace
}  // namespace tw
