#pragma once

#include "platform/gui/form_reader.h"

namespace tw {

// Makes the editor controls known to the form resource reader by class name
// (TRubberKnob, TRubberLEDButton, TBrushedMetal, TPaintedPanel), with their
// published properties and events.
void RegisterControlClasses(TFormRegistry& registry);

}  // namespace tw
