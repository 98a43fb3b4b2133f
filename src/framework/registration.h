#pragma once

#include <string>

#include "framework/editor_form.h"
#include "framework/plugin_base.h"

namespace tw {

// What the exports report and instantiate. One process-wide record, filled by
// RegisterEffect while the library loads.
struct TEffectRegistration {
  std::string Name;
  std::string Description;
  std::string HelpFile;
  std::string PropertiesName;
  std::string EffectCLSID;      // brace-form GUID text
  std::string PropertiesCLSID;  // brace-form GUID text
  EffectFactory EffectClass = nullptr;
  EditorFactory EditorClass = nullptr;  // none until an editor exists
};

// Stores the eight values field by field and marks the effect registered. A
// later call replaces the record.
void RegisterEffect(const char* name, const char* description, const char* helpFile, const char* propertiesName,
                    const char* effectCLSID, const char* propertiesCLSID, EffectFactory effectClass,
                    EditorFactory editorClass);

bool EffectRegistered() noexcept;
const TEffectRegistration& Registration() noexcept;

// Ends the process with "You have not called RegisterEffect" (exit code 1)
// unless an effect is registered.
void RequireRegistration() noexcept;

}  // namespace tw
