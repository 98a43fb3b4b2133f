// The 23 exports. Each one masks floating-point exceptions for the calling
// thread and computes in round-to-nearest whatever rounding the host has set
// (on the way out it clears the flags its work raised and gives the host its
// rounding back), forwards to the effect's virtual operation, and keeps any
// C++ exception from crossing the C boundary (the host would get undefined
// behaviour): a failure returns the export's neutral result instead.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "framework/editor_host.h"
#include "framework/plugin_base.h"
#include "framework/registration.h"
#include "platform/fpu.h"
#include "platform/guid.h"
#include "throngwell/ddx.h"

namespace {

using tw::TDelphiDirectXPluginBase;

// The handle is the base pointer DelphiCreateEffect returned, cast back unchecked, so it must come
// from there and not have been freed.
TDelphiDirectXPluginBase* Effect(DDXHandle h) { return reinterpret_cast<TDelphiDirectXPluginBase*>(h); }

// The 0 for a caught exception is also what a plain success often returns, so a host cannot tell
// the two apart by it.
template <typename F>
int32_t Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return 0;
  }
}

// The terminator comes on top of maxLength, so the buffer needs maxLength + 1 bytes: with "Hello"
// and 4, n is 4, "Hell" is copied and buffer[4] gets the zero. A maxLength of 0 or less gives just
// the terminator.
int32_t CopyText(const std::string& text, char* buffer, int32_t maxLength) {
  if (buffer == nullptr) return 0;
  const size_t n = maxLength <= 0 ? 0 : std::min(text.size(), static_cast<size_t>(maxLength));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 0;
}

int32_t CopyGuid(const std::string& text, void* guid16) {
  if (guid16 == nullptr) return 0;
  // Parsing into a local array leaves the caller's 16 bytes untouched if the parser throws, and
  // memcpy asks no alignment of guid16.
  uint8_t bytes[16] = {};
  tw::GuidFromString(text.c_str(), bytes);
  std::memcpy(guid16, bytes, 16);
  return 0;
}

template <typename F>
int32_t PerInstance(DDXHandle h, F&& f) noexcept {
  // Declared outside Guarded, so the host's floating-point mode comes back after the effect's work
  // is over, whether it returned or threw.
  const tw::FloatingPointScope fp;
  if (h == nullptr) return 0;
  return Guarded([&] { return f(Effect(h)); });
}

}  // namespace

extern "C" {

DDX_EXPORT int32_t DDX_CALL DelphiDDXSDKVersion(void) {
  const tw::FloatingPointScope fp;
  return 400;
}

DDX_EXPORT int32_t DDX_CALL DelphiEffectCLSID(void* guid16) {
  const tw::FloatingPointScope fp;
  // Without a registration the process ends here; the export does not return 0 for it.
  tw::RequireRegistration();
  return Guarded([&] { return CopyGuid(tw::Registration().EffectCLSID, guid16); });
}

DDX_EXPORT int32_t DDX_CALL DelphiPropertiesCLSID(void* guid16) {
  const tw::FloatingPointScope fp;
  tw::RequireRegistration();
  return Guarded([&] { return CopyGuid(tw::Registration().PropertiesCLSID, guid16); });
}

DDX_EXPORT int32_t DDX_CALL DelphiEffectName(char* buffer, int32_t maxLength) {
  const tw::FloatingPointScope fp;
  tw::RequireRegistration();
  // No Guarded here: CopyText only measures and copies bytes, without allocating, so it has
  // nothing to throw.
  return CopyText(tw::Registration().Name, buffer, maxLength);
}

DDX_EXPORT int32_t DDX_CALL DelphiEffectDesc(char* buffer, int32_t maxLength) {
  const tw::FloatingPointScope fp;
  tw::RequireRegistration();
  return CopyText(tw::Registration().Description, buffer, maxLength);
}

DDX_EXPORT int32_t DDX_CALL DelphiEffectHelpFile(char* buffer, int32_t maxLength) {
  const tw::FloatingPointScope fp;
  tw::RequireRegistration();
  return CopyText(tw::Registration().HelpFile, buffer, maxLength);
}

DDX_EXPORT int32_t DDX_CALL DelphiPropertiesName(char* buffer, int32_t maxLength) {
  const tw::FloatingPointScope fp;
  tw::RequireRegistration();
  return CopyText(tw::Registration().PropertiesName, buffer, maxLength);
}

DDX_EXPORT DDXHandle DDX_CALL DelphiCreateEffect(void) {
  const tw::FloatingPointScope fp;
  tw::RequireRegistration();
  // Has its own try, since the neutral result is a null handle rather than an int32_t. Null stands
  // both for no effect class and for a constructor that threw.
  try {
    tw::EffectFactory make = tw::Registration().EffectClass;
    return make ? reinterpret_cast<DDXHandle>(make()) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

DDX_EXPORT int32_t DDX_CALL DelphiFreeEffect(DDXHandle effect) {
  // The virtual destructor runs the derived effect's clean-up. DelphiDestroyEditor finds its form
  // through the effect, so it has to be called before this.
  return PerInstance(effect, [](TDelphiDirectXPluginBase* e) {
    delete e;
    return 0;
  });
}

DDX_EXPORT int32_t DDX_CALL DelphiCheckInputFormat(DDXHandle effect, const void* waveFormat) {
  return PerInstance(effect, [&](TDelphiDirectXPluginBase* e) { return e->CheckInputFormat(waveFormat); });
}

DDX_EXPORT int32_t DDX_CALL DelphiSetInputFormat(DDXHandle effect, const void* waveFormat) {
  return PerInstance(effect, [&](TDelphiDirectXPluginBase* e) { return e->SetInputFormat(waveFormat); });
}

DDX_EXPORT int32_t DDX_CALL DelphiSetParameter(DDXHandle effect, int32_t index, float value) {
  return PerInstance(effect, [&](TDelphiDirectXPluginBase* e) { return e->SetParameter(index, value); });
}

DDX_EXPORT float DDX_CALL DelphiGetParameter(DDXHandle effect, int32_t index) {
  // Written out instead of using PerInstance, whose result is an int32_t and would cut the value
  // to a whole number.
  const tw::FloatingPointScope fp;
  if (effect == nullptr) return 0.0f;
  try {
    return Effect(effect)->GetParameter(index);
  } catch (...) {
    return 0.0f;
  }
}

DDX_EXPORT int32_t DDX_CALL DelphiGetParamsDirty(DDXHandle effect) {
  return PerInstance(effect, [](TDelphiDirectXPluginBase* e) { return e->GetParamsDirty(); });
}

DDX_EXPORT int32_t DDX_CALL DelphiSetParamsDirty(DDXHandle effect, int32_t flag) {
  return PerInstance(effect, [&](TDelphiDirectXPluginBase* e) { return e->SetParamsDirty(flag); });
}

DDX_EXPORT int32_t DDX_CALL DelphiStartTransform(DDXHandle effect) {
  return PerInstance(effect, [](TDelphiDirectXPluginBase* e) { return e->StartTransform(); });
}

DDX_EXPORT int32_t DDX_CALL DelphiStopTransform(DDXHandle effect) {
  return PerInstance(effect, [](TDelphiDirectXPluginBase* e) { return e->StopTransform(); });
}

DDX_EXPORT int32_t DDX_CALL DelphiTransformInPlace(DDXHandle effect, void* buffer, int32_t frames) {
  return PerInstance(effect, [&](TDelphiDirectXPluginBase* e) { return e->TransformInPlace(buffer, frames); });
}

DDX_EXPORT int32_t DDX_CALL DelphiGetEditorSize(int32_t* width, int32_t* height) {
  const tw::FloatingPointScope fp;
  tw::RequireRegistration();
  return Guarded([&] {
    // Measured before either pointer is written, so both outputs keep their old values if making
    // the form throws.
    const tw::EditorSize size = tw::EditorHost().MeasureEditor();
    if (width) *width = size.Width;
    if (height) *height = size.Height;
    return 0;
  });
}

DDX_EXPORT int32_t DDX_CALL DelphiCreateEditor(DDXHandle /*effect*/, void* parentWindow, void** editorWindow,
                                               void** editorObject) {
  const tw::FloatingPointScope fp;
  tw::RequireRegistration();
  return Guarded([&] {
    // The effect handle plays no part here: the form is tied to no effect until
    // DelphiConnectEditor joins them.
    tw::TEditorForm* form = tw::EditorHost().CreateEditor(parentWindow);
    if (editorWindow) *editorWindow = form ? form->WindowHandle() : nullptr;
    // Lookup compares this same address, so the host has to pass it back unchanged.
    if (editorObject) *editorObject = form;
    return 0;
  });
}

DDX_EXPORT int32_t DDX_CALL DelphiConnectEditor(DDXHandle effect, void* editorObject) {
  return PerInstance(effect, [&](TDelphiDirectXPluginBase* e) {
    tw::TEditorForm* form = tw::EditorHost().Lookup(editorObject);
    // A null editorObject passes through and disconnects the editor; an unknown pointer is dropped
    // and the present connection stays.
    if (editorObject != nullptr && form == nullptr) return 0;  // not a form of ours
    return e->ConnectEditor(form);
  });
}

DDX_EXPORT int32_t DDX_CALL DelphiFocusEditor(DDXHandle effect) {
  return PerInstance(effect, [](TDelphiDirectXPluginBase* e) { return e->FocusEditor(); });
}

DDX_EXPORT int32_t DDX_CALL DelphiDestroyEditor(DDXHandle effect) {
  return PerInstance(effect, [](TDelphiDirectXPluginBase* e) {
    // Clear the effect's reference first, so no parameter change is pushed
    // into a dying form.
    tw::TEditorForm* form = e->GetEditor();
    e->ConnectEditor(nullptr);
    // The form was read before the disconnect, as GetEditor would give null by now. With no editor
    // connected it is null and DestroyEditor returns at once.
    tw::EditorHost().DestroyEditor(form);
    return 0;
  });
}

}  // extern "C"
