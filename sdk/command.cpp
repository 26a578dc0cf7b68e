#include "tpa/sdk/command.h"

#include <algorithm>
#include <string>

#include "tpa/flags/internal/flags.h"
#include "tpa/log/exported.h"
#include "tpa/platform/args.h"
#include "tpa/platform/internal/signals.h"

namespace tpa::sdk {
namespace {

// What the option parser takes for a help request.
bool IsHelpWord(std::string_view arg) { return arg == "-h" || arg == "--h" || arg == "-help" || arg == "--help"; }

// The list of commands, in the table's order, with their help lines aligned.
std::string CommandList(std::string_view program, std::span<const Command> commands) {
  std::size_t width = 0;
  for (const Command& c : commands) width = std::max(width, c.word.size());
  std::string text = "Usage: " + std::string(program) + " COMMAND [OPTIONS] STATE.json\n\nCommands:\n";
  for (const Command& c : commands) {
    text += "  " + std::string(c.word);
    if (!c.help.empty()) text += std::string(width - c.word.size() + 2, ' ') + std::string(c.help);
    text += '\n';
  }
  text += "\nThe options of a command: " + std::string(program) + " COMMAND --help\n";
  return text;
}

}  // namespace

int RunCommand(std::span<const Command> commands) {
  // Before the first line is written: a misuse line on a closed standard
  // output must end with 1, not with SIGPIPE. New makes the same settings,
  // on the inherited state recorded here.
  platform::PrepareProcessSignals();
  const auto& args = platform::Args();
  if (args.size() >= 2 && IsHelpWord(args[1])) {
    flags::CommandLine().Output().Write(CommandList(args[0], commands)).IgnoreError();
    return 0;
  }
  if (args.size() < 3) {
    log::Std().Error("unexpected CLI args");
    return 1;
  }
  for (const Command& command : commands) {
    if (command.word == args[1] && command.start != nullptr) {
      command.start(command);
      return 0;
    }
  }
  log::Std().Errorf("unexpected command %s", args[1]);
  return 1;
}

}  // namespace tpa::sdk
