/*
 * Makes, lends and destroys editor forms under one mutex. Measuring builds a hidden spare form
 * once and keeps its size; the first creation after that lends out the spare, and later ones build
 * new forms. Forms handed out sit in a live set, which decides what may be looked up or destroyed.
 */
#include "framework/editor_host.h"

namespace tw {

TEditorHost::~TEditorHost() {
  // A spare that was handed out is DestroyEditor's to delete.
  if (spare_ != nullptr && !spareHandedOut_) delete spare_;
}

TEditorForm* TEditorHost::NewForm() { return registration_.EditorClass ? registration_.EditorClass() : nullptr; }

EditorSize TEditorHost::MeasureEditor() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (width_ == -1) {
    spare_ = NewForm();
    if (spare_ != nullptr) {
      spare_->SetVisible(false);
      width_ = spare_->ClientWidth();
      height_ = spare_->ClientHeight();
    } else {
      // No editor class registered: there is no window to measure.
      width_ = 0;
      height_ = 0;
    }
  }
  return {width_, height_};
}

TEditorForm* TEditorHost::CreateEditor(void* parentWindow) {
  std::lock_guard<std::mutex> lock(mutex_);
  TEditorForm* form;
  if (spare_ != nullptr && !spareHandedOut_) {
    form = spare_;
    spareHandedOut_ = true;
  } else {
    form = NewForm();
  }
  if (form == nullptr) return nullptr;
  live_.insert(form);
  form->SetVisible(false);
  form->SetParentWindow(parentWindow);
  form->SetTopLeft(0, 0);
  form->SetVisible(true);
  return form;
}

TEditorForm* TEditorHost::Lookup(void* object) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (TEditorForm* f : live_)
    if (static_cast<void*>(f) == object) return f;
  return nullptr;
}

void TEditorHost::DestroyEditor(TEditorForm* form) {
  if (form == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the call that removes the form goes on to delete it, so a second call for the same
    // pointer ends here without touching it.
    if (live_.erase(form) == 0) return;
  }
  form->SetEnabled(false);
  form->SetVisible(false);
  delete form;
}

bool TEditorHost::HasSpare() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return spare_ != nullptr && !spareHandedOut_;
}

TEditorHost& EditorHost() {
  static TEditorHost host(Registration());
  return host;
}

}  // namespace tw
