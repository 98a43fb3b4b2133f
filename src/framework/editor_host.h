#pragma once

#include <cstdint>
#include <mutex>
#include <set>

#include "framework/editor_form.h"
#include "framework/registration.h"

namespace tw {

struct EditorSize {
  int32_t Width;
  int32_t Height;
};

// The exports' side of the editor's life: the size measured once on a spare
// form, the spare lent to the first creation, and the set of forms handed out
// so that a host cannot connect an effect to a pointer that is not one.
class TEditorHost {
 public:
  explicit TEditorHost(const TEffectRegistration& registration) : registration_(registration) {}
  ~TEditorHost();  // unload: destroys a spare that was never handed out

  // Client size of the editor form, measured once; 0 x 0 without an editor.
  EditorSize MeasureEditor();
  // The spare form (once) or a new one, embedded at (0, 0) in the parent and
  // shown; null without an editor class.
  TEditorForm* CreateEditor(void* parentWindow);
  // The form behind an object pointer handed out by CreateEditor, else null.
  TEditorForm* Lookup(void* object);
  // Disables, hides and destroys a form handed out by CreateEditor.
  void DestroyEditor(TEditorForm* form);

  bool HasSpare() const;

 private:
  TEditorForm* NewForm();

  const TEffectRegistration& registration_;
  mutable std::mutex mutex_;
  int32_t width_ = -1;
  int32_t height_ = -1;
  TEditorForm* spare_ = nullptr;
  bool spareHandedOut_ = false;
  std::set<TEditorForm*> live_;
};

// The process-wide host the exports use.
TEditorHost& EditorHost();

}  // namespace tw
