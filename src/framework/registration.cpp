/*
 * Keeps the process-wide effect record and a flag that tells whether it has been filled.
 * RegisterEffect writes the record and then the flag; RequireRegistration tests the flag and ends
 * the process when it is down.
 */
#include "framework/registration.h"

#include <atomic>

#include "platform/fatal.h"

namespace tw {
namespace {
// Built on first use, so a RegisterEffect call from another unit's static initialiser finds a
// constructed record.
TEffectRegistration& Record() {
  static TEffectRegistration record;
  return record;
}
std::atomic<bool> g_registered{false};
}  // namespace

void RegisterEffect(const char* name, const char* description, const char* helpFile, const char* propertiesName,
                    const char* effectCLSID, const char* propertiesCLSID, EffectFactory effectClass,
                    EditorFactory editorClass) {
  TEffectRegistration& r = Record();
  r.Name = name ? name : "";
  r.Description = description ? description : "";
  r.HelpFile = helpFile ? helpFile : "";
  r.PropertiesName = propertiesName ? propertiesName : "";
  r.EffectCLSID = effectCLSID ? effectCLSID : "";
  r.PropertiesCLSID = propertiesCLSID ? propertiesCLSID : "";
  r.EffectClass = effectClass;
  r.EditorClass = editorClass;
  // Stored last with release order, so a thread that sees the flag up also sees the fields.
  g_registered.store(true, std::memory_order_release);
}

bool EffectRegistered() noexcept { return g_registered.load(std::memory_order_acquire); }

const TEffectRegistration& Registration() noexcept { return Record(); }

void RequireRegistration() noexcept {
  if (!EffectRegistered()) FatalMessage("You have not called RegisterEffect");
}

}  // namespace tw
