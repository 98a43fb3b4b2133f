#pragma once

// The subcommands of `throngwell`. Each takes the arguments after its name
// and returns the process's exit status: 0 success, 1 a failure of input or
// output, 2 a mistake on the command line.

#include <span>
#include <string>
#include <string_view>

#include "parameters.h"

namespace throngwell::cli {

using Args = std::span<const std::string_view>;

constexpr int kRenderError = 1;
constexpr int kUsageError = 2;

// Prints "throngwell: MESSAGE" and where to find help; returns kUsageError.
// command is the subcommand's name ("render"), or empty for the program.
int UsageError(const std::string& message, std::string_view command);

// True for -h and --help.
bool IsHelp(std::string_view arg);

// Loads a factory preset by name, or else a preset file, into values. Returns
// 0, kRenderError for a file that cannot be read, or kUsageError (with the
// message printed for the named command) for an unknown preset or a bad line.
int ApplyPreset(std::string_view preset, host::StoredValues& values, std::string_view command);

int CmdRender(Args args);
int CmdParams(Args args);
int CmdPresets(Args args);
// throngwell editor --png FILE [-p NAME|FILE] [-s NAME=VALUE]... [--scale N]:
// the editor of an effect set up that way, drawn without a display.
int CmdEditor(Args args);

}  // namespace throngwell::cli
