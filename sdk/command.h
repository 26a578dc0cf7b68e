// An adapter with several commands, each with a state record, an adapter
// name and a workflow of its own, chosen by the word after the program's name:
//
//   agent-runner configure STATE.json
//   agent-runner run STATE.json
//
//   constexpr tpa::sdk::Command kCommands[] = {
//       {"configure", "Agent Configure", "Configurer", "Writes the agent's configuration file.",
//        tpa::sdk::StartCommand<ConfigureState, Configure>},
//       {"run", "Agent Run", "Runner", "Runs the agent.", tpa::sdk::StartCommand<RunState, RunAgent>},
//   };
//   int main(int argc, char** argv) {
//     tpa::platform::SetArgs(argc, argv);
//     tpa::cliopt::Install();
//     return tpa::sdk::RunCommand(kCommands);
//   }
//
// The command line is PROGRAM COMMAND [OPTIONS] STATE.json. Misuse is one
// error line and exit status 1, with nothing read or written: fewer than
// three arguments give "unexpected CLI args", a word that is no command's
// (compared exactly) "unexpected command WORD". PROGRAM -h or --help lists
// the commands on standard error and gives 0; PROGRAM COMMAND --help lists
// the runtime's options, which follow the command word (New's
// `command_word`, tpa/sdk/adapter.h).
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "tpa/sdk/adapter.h"

namespace tpa::sdk {

struct Command {
  std::string_view word;          // the command word, "run"
  std::string_view adapter_name;  // New's default name: the logger's and the model's name
  std::string_view adapter_type;  // New's adapter type: the model's type
  std::string_view help;          // one line for the list of commands
  // Builds the command's adapter and runs its workflow; ends the process.
  void (*start)(const Command& command);
};

// A command's start: New for state record T under the command's word, then
// Run with kWorkflow, a workflow function (int(SDKState&, T&)) or a function
// without arguments that returns one (a WorkflowFunc<T>).
template <class T, auto kWorkflow>
void StartCommand(const Command& command) {
  auto adapter = New<T>(command.adapter_name, command.adapter_type, command.word);
  if (adapter == nullptr) return;
  if constexpr (std::is_invocable_r_v<int, decltype(kWorkflow), SDKState&, T&>) {
    adapter->Run(kWorkflow);
  } else {
    adapter->Run(kWorkflow());
  }
}

// Runs the command that the program's arguments name (SetArgs). Returns the
// exit status of misuse or of the list of commands; a command that ran has
// ended the process.
int RunCommand(std::span<const Command> commands);

}  // namespace tpa::sdk
