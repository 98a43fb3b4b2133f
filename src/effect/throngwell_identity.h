#pragma once

namespace tw {

// The ensemble's identity as the exports report it.
inline constexpr const char* kThrongwellName = "Throngwell 4";
inline constexpr const char* kThrongwellHelpFile = "Throngwell.htm";
inline constexpr const char* kThrongwellPropertiesName = "Throngwell_MkII_Settings";
inline constexpr const char* kThrongwellEffectCLSID = "{DB25911A-4DA8-41CA-87D8-303BECEE5CB0}";
inline constexpr const char* kThrongwellPropertiesCLSID = "{AC6C8C36-4CEC-41BB-A79E-0023AD720AFD}";

}  // namespace tw
