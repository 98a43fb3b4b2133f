/*
 * Wires a short-lived effect to a headless editor, so that the form takes its values the way it
 * does in use.
 */
#include "editor/editor_snapshot.h"

#include <exception>

#include "editor/editor_link.h"
#include "effect/throngwell.h"

namespace tw {

bool RenderEditorPicture(const float stored[21], TBitmap& out, const TEditorPictureOptions& options) {
  try {
    tThrongwell effect;
    for (int32_t i = 0; i < kThrongwellParamCount; ++i) effect.SetParameter(i, stored[i]);
    tThrongwellEditorLink editor(options.PixelsPerInch > 0 ? options.PixelsPerInch : 96);
    effect.ConnectEditor(&editor);
    tThrongwellEditForm& form = editor.Form();
    form.SetScale(options.Scale);
    form.PaintRect(form.ClientRect());
    out.Assign(form.Picture());
    // The editor is declared last and so destroyed first; the effect lets go of it before that.
    effect.ConnectEditor(nullptr);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tw
