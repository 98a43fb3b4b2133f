/*
 * Constructing a Library loads the module from a path, Resolve then fills an Exports table through
 * Find, and Close or the destructor unloads it. Callers check IsOpen first, then the result of
 * Resolve, and read Error for the reason when either fails. The table holds plain pointers into
 * the loaded module, so it must not be called through once the Library is closed or destroyed.
 */
#pragma once

// Loads ThrongwellX42 at run time and finds its 23 exports, the way the
// effect wrapper does: LoadLibraryA/GetProcAddress on Windows, dlopen/dlsym
// elsewhere. The function-pointer types carry the standard-call convention
// on 32-bit Windows; the library's own header is included only so that the
// compiler checks that they agree with it (a program that calls the declared
// functions directly would not need a loader).

#include <cstdint>
#include <string>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "throngwell/ddx.h"

namespace throngwell::host {

#if defined(_WIN32) && !defined(_WIN64)
// Under standard call the callee pops its arguments, so a pointer type without this would leave
// the stack pointer wrong after a call with arguments. Other targets need no keyword, and the
// macro is empty there.
#define THRONGWELL_HOST_CALL __stdcall
#else
#define THRONGWELL_HOST_CALL
#endif

using FnVersion = int32_t(THRONGWELL_HOST_CALL*)();
using FnClassId = int32_t(THRONGWELL_HOST_CALL*)(void*);
using FnText = int32_t(THRONGWELL_HOST_CALL*)(char*, int32_t);
using FnCreate = DDXHandle(THRONGWELL_HOST_CALL*)();
using FnInstance = int32_t(THRONGWELL_HOST_CALL*)(DDXHandle);
using FnFormat = int32_t(THRONGWELL_HOST_CALL*)(DDXHandle, const void*);
using FnSetParameter = int32_t(THRONGWELL_HOST_CALL*)(DDXHandle, int32_t, float);
using FnGetParameter = float(THRONGWELL_HOST_CALL*)(DDXHandle, int32_t);
using FnSetDirty = int32_t(THRONGWELL_HOST_CALL*)(DDXHandle, int32_t);
using FnTransform = int32_t(THRONGWELL_HOST_CALL*)(DDXHandle, void*, int32_t);
using FnEditorSize = int32_t(THRONGWELL_HOST_CALL*)(int32_t*, int32_t*);
using FnCreateEditor = int32_t(THRONGWELL_HOST_CALL*)(DDXHandle, void*, void**, void**);
using FnConnectEditor = int32_t(THRONGWELL_HOST_CALL*)(DDXHandle, void*);

// Each pointer type is compared with one representative declaration; FnText, for instance, is
// checked against DelphiEffectName but not against the other text exports. decltype does not
// evaluate its operand, so these lines create no link-time dependency on the library.
static_assert(std::is_same_v<FnVersion, decltype(&::DelphiDDXSDKVersion)>);
static_assert(std::is_same_v<FnClassId, decltype(&::DelphiEffectCLSID)>);
static_assert(std::is_same_v<FnText, decltype(&::DelphiEffectName)>);
static_assert(std::is_same_v<FnCreate, decltype(&::DelphiCreateEffect)>);
static_assert(std::is_same_v<FnInstance, decltype(&::DelphiFreeEffect)>);
static_assert(std::is_same_v<FnFormat, decltype(&::DelphiCheckInputFormat)>);
static_assert(std::is_same_v<FnSetParameter, decltype(&::DelphiSetParameter)>);
static_assert(std::is_same_v<FnGetParameter, decltype(&::DelphiGetParameter)>);
static_assert(std::is_same_v<FnSetDirty, decltype(&::DelphiSetParamsDirty)>);
static_assert(std::is_same_v<FnTransform, decltype(&::DelphiTransformInPlace)>);
static_assert(std::is_same_v<FnEditorSize, decltype(&::DelphiGetEditorSize)>);
static_assert(std::is_same_v<FnCreateEditor, decltype(&::DelphiCreateEditor)>);
static_assert(std::is_same_v<FnConnectEditor, decltype(&::DelphiConnectEditor)>);

// The 23 exports, named without their "Delphi" prefix.
struct Exports {
  // Resolve builds the export name from the member's spelling, so renaming a member changes the
  // symbol looked up. A slot whose export is not found keeps its previous value, null in a fresh
  // table.
  FnVersion DDXSDKVersion = nullptr;
  FnClassId EffectCLSID = nullptr;
  FnClassId PropertiesCLSID = nullptr;
  FnText EffectName = nullptr;
  FnText EffectDesc = nullptr;
  FnText EffectHelpFile = nullptr;
  FnText PropertiesName = nullptr;
  FnCreate CreateEffect = nullptr;
  FnInstance FreeEffect = nullptr;
  FnFormat CheckInputFormat = nullptr;
  FnFormat SetInputFormat = nullptr;
  FnSetParameter SetParameter = nullptr;
  FnGetParameter GetParameter = nullptr;
  FnInstance GetParamsDirty = nullptr;
  FnSetDirty SetParamsDirty = nullptr;
  FnInstance StartTransform = nullptr;
  FnInstance StopTransform = nullptr;
  FnTransform TransformInPlace = nullptr;
  FnEditorSize GetEditorSize = nullptr;
  FnCreateEditor CreateEditor = nullptr;
  FnConnectEditor ConnectEditor = nullptr;
  FnInstance FocusEditor = nullptr;
  FnInstance DestroyEditor = nullptr;
};

// Owns one load of the module. Copying is deleted because two owners would each unload the same
// handle.
class Library {
 public:
  explicit Library(const char* path) {
#if defined(_WIN32)
    module_ = LoadLibraryA(path);
    if (module_ == nullptr) error_ = "LoadLibraryA failed, error " + std::to_string(GetLastError());
#else
    // RTLD_NOW binds undefined symbols here, so a missing dependency fails the load instead of a
    // later call. RTLD_LOCAL keeps the library's symbols from satisfying references in libraries
    // loaded afterwards.
    module_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) error_ = dlerror();
#endif
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() { Close(); }

  bool IsOpen() const { return module_ != nullptr; }
  const std::string& Error() const { return error_; }

  // Finds every export; on failure Error() names the first one missing.
  bool Resolve(Exports& x) {
    bool ok = true;
// Find stands left of && so that it runs even after an earlier failure. If only EffectName is
// missing, ok turns false there and stays false, yet the later slots are still filled.
#define THRONGWELL_RESOLVE(member) ok = Find("Delphi" #member, x.member) && ok
    THRONGWELL_RESOLVE(DDXSDKVersion);
    THRONGWELL_RESOLVE(EffectCLSID);
    THRONGWELL_RESOLVE(PropertiesCLSID);
    THRONGWELL_RESOLVE(EffectName);
    THRONGWELL_RESOLVE(EffectDesc);
    THRONGWELL_RESOLVE(EffectHelpFile);
    THRONGWELL_RESOLVE(PropertiesName);
    THRONGWELL_RESOLVE(CreateEffect);
    THRONGWELL_RESOLVE(FreeEffect);
    THRONGWELL_RESOLVE(CheckInputFormat);
    THRONGWELL_RESOLVE(SetInputFormat);
    THRONGWELL_RESOLVE(SetParameter);
    THRONGWELL_RESOLVE(GetParameter);
    THRONGWELL_RESOLVE(GetParamsDirty);
    THRONGWELL_RESOLVE(SetParamsDirty);
    THRONGWELL_RESOLVE(StartTransform);
    THRONGWELL_RESOLVE(StopTransform);
    THRONGWELL_RESOLVE(TransformInPlace);
    THRONGWELL_RESOLVE(GetEditorSize);
    THRONGWELL_RESOLVE(CreateEditor);
    THRONGWELL_RESOLVE(ConnectEditor);
    THRONGWELL_RESOLVE(FocusEditor);
    THRONGWELL_RESOLVE(DestroyEditor);
#undef THRONGWELL_RESOLVE
    return ok;
  }

  // Unloads the library (its unit finalisation runs); true on success.
  bool Close() {
    // Makes a repeated call harmless: after an explicit Close, the destructor gets here and does
    // not unload again.
    if (module_ == nullptr) return true;
#if defined(_WIN32)
    const bool ok = FreeLibrary(module_) != 0;
#else
    const bool ok = dlclose(module_) == 0;
#endif
    // Cleared even if unloading failed, so the return value is the only sign of that failure.
    module_ = nullptr;
    return ok;
  }

 private:
  using AnyFunction = void (*)();

  // Fn is deduced from the slot, which gives the final cast its type. That cast checks nothing at
  // run time; a wrong signature in Exports would only show up when called.
  template <typename Fn>
  bool Find(const char* name, Fn& slot) {
#if defined(_WIN32)
    const auto f = reinterpret_cast<AnyFunction>(GetProcAddress(module_, name));
#else
    const auto f = reinterpret_cast<AnyFunction>(dlsym(module_, name));
#endif
    if (f == nullptr) {
      // Only an empty error_ is written, so a later missing export cannot replace the first
      // message, nor a load failure recorded by the constructor.
      if (error_.empty()) error_ = std::string("export ") + name + " not found";
      return false;
    }
    slot = reinterpret_cast<Fn>(f);
    return true;
  }

#if defined(_WIN32)
  HMODULE module_ = nullptr;
#else
  void* module_ = nullptr;
#endif
  std::string error_;
};

}  // namespace throngwell::host
