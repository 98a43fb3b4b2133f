#ifndef THRONGWELL_CLI_EDITOR_PNG_H
#define THRONGWELL_CLI_EDITOR_PNG_H

#include <string_view>
#include <vector>

namespace throngwell::cli {

// throngwell editor --png FILE [--preset NAME|FILE] [--set NAME=VALUE]...
// [--scale N]: draws the editor of an effect set up that way, headless, into
// a PNG file. Returns the exit code (0, 1 for a file that cannot be written,
// 2 for a wrong command line).
int cmdEditor(const std::vector<std::string_view>& args);

}  // namespace throngwell::cli

#endif
