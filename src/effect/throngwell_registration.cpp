// Registers the ensemble with the framework while the library loads, so that
// every export finds an effect to report and instantiate.

#include "effect/throngwell.h"
#include "effect/throngwell_identity.h"
#include "framework/registration.h"
#include "platform/fpu.h"

namespace tw {
namespace {

TDelphiDirectXPluginBase* MakeThrongwell() { return new tThrongwell(); }

// The editor class is none for now: the exports then report an editor of
// 0 x 0 and create no window.
struct Registrar {
  Registrar() {
    MaskFloatingPointExceptions();
    RegisterEffect(kThrongwellName, kThrongwellName, kThrongwellHelpFile, kThrongwellPropertiesName,
                   kThrongwellEffectCLSID, kThrongwellPropertiesCLSID, &MakeThrongwell, nullptr);
  }
};
const Registrar registrar;

}  // namespace
}  // namespace tw
