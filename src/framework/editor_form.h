#pragma once

#include <cstdint>

namespace tw {

// What the framework needs of an editor window: the exports measure it,
// embed it in the host's window, repaint its controls and destroy it. The
// editor form implements this; the framework never knows its class.
class TEditorForm {
 public:
  virtual ~TEditorForm() = default;

  virtual int32_t ClientWidth() const = 0;
  virtual int32_t ClientHeight() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Embeds the form in the host's window (a native handle; null detaches).
  virtual void SetParentWindow(void* parentWindow) = 0;
  virtual void SetTopLeft(int32_t top, int32_t left) = 0;
  // The form's own native window handle (null while it has none).
  virtual void* WindowHandle() const = 0;
  // Direct child controls, in index order, for repainting.
  virtual int32_t ControlCount() const = 0;
  virtual void InvalidateControl(int32_t index) = 0;
};

// Makes an editor form with no owner.
using EditorFactory = TEditorForm* (*)();

}  // namespace tw
