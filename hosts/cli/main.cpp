// throngwell: renders a solo take into an ensemble file through the
// ThrongwellX42 effect library, and lists the parameters and presets.
//
// Exit codes: 0 success, 1 a failure of input or output, 2 a mistake on the
// command line (unknown option, parameter, preset or value).

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"

namespace {

using namespace throngwell::cli;

struct Command {
  std::string_view Name;
  int (*Run)(Args);
  std::string_view Summary;
};

// One line per subcommand.
constexpr Command kCommands[] = {
    {"render", CmdRender, "render INPUT OUTPUT   render a sound file through the effect"},
    {"params", CmdParams, "params                list the parameters, their ranges and defaults"},
    {"presets", CmdPresets, "presets               list the factory presets"},
    {"editor", CmdEditor, "editor --png FILE     draw the editor window into a PNG picture"},
};

void PrintMainHelp(FILE* to) {
  std::fputs(
      "Usage: throngwell COMMAND [OPTION]...\n"
      "Turn a solo voice into an ensemble with the Throngwell effect.\n"
      "\n"
      "Commands:\n",
      to);
  for (const Command& c : kCommands) std::fprintf(to, "  %s\n", std::string(c.Summary).c_str());
  std::fputs(
      "\n"
      "Run 'throngwell COMMAND --help' for the options of a command,\n"
      "'throngwell --version' for the version.\n",
      to);
}

}  // namespace

namespace throngwell::cli {

int UsageError(const std::string& message, std::string_view command) {
  const std::string where = command.empty() ? std::string() : std::string(command) + " ";
  std::fprintf(stderr, "throngwell: %s\nTry 'throngwell %s--help'.\n", message.c_str(), where.c_str());
  return kUsageError;
}

bool IsHelp(std::string_view arg) { return arg == "-h" || arg == "--help"; }

}  // namespace throngwell::cli

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintMainHelp(stderr);
    return kUsageError;
  }
  const std::string_view command = args.front();
  if (IsHelp(command) || command == "help") return PrintMainHelp(stdout), 0;
  if (command == "--version" || command == "-V") {
    std::printf("throngwell %s\n", THRONGWELL_VERSION);
    return 0;
  }
  for (const Command& c : kCommands)
    if (c.Name == command) return c.Run(Args(args).subspan(1));
  return UsageError("unknown command '" + std::string(command) + "'", "");
}
