// sdk-example: a small adapter on the runtime, showing how one is written.
//
//   sdk-example count STATE.json          counts the mirrors that the state file names
//   sdk-example run STATE.json            runs the check program that it names
//   sdk-example count --model STATE.json  prints the count command's model and ends
//   sdk-example --help                    lists the commands
//
// Its state records and workflows are in jobs.h.
#include "jobs.h"
#include "tpa/cliopt/cliopt.h"
#include "tpa/platform/args.h"
#include "tpa/sdk/command.h"

// Each command: its word, its adapter's name and type, its line in --help,
// and its state record and workflow.
constexpr tpa::sdk::Command kCommands[] = {
    {"count", "Jobs Example", "Example", "Counts the source's mirrors into the result.",
     tpa::sdk::StartCommand<jobs::JobState, jobs::CountMirrors>},
    {"run", "Jobs Check", "Check", "Runs the check program and ends with its exit code.",
     tpa::sdk::StartCommand<jobs::CheckState, jobs::RunCheck>},
};

int main(int argc, char** argv) {
  tpa::platform::SetArgs(argc, argv);
  tpa::cliopt::Install();
  // Reads the options, the logging settings and the state file of the command
  // named (or prints its model), runs its workflow, writes the state file back
  // and ends with the returned code. Misuse returns 1, --help 0.
  return tpa::sdk::RunCommand(kCommands);
}
