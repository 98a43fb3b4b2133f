// The form resource text, built into the library from throngwell_edit_form.twf.

#include <cstddef>
#include <string>

#include "editor/throngwell_edit_form.h"

extern "C" {
extern const unsigned char tw_edit_form_resource[];
extern const size_t tw_edit_form_resource_size;
}

namespace tw {

const std::string& ThrongwellEditFormResource() {
  static const std::string text(reinterpret_cast<const char*>(tw_edit_form_resource), tw_edit_form_resource_size);
  return text;
}

}  // namespace tw
