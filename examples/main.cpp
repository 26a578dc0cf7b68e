// sdk-example: a small adapter on the runtime, showing how one is written.
//
//   sdk-example STATE.json          runs the workflow on the state file
//   sdk-example --model STATE.json  prints the adapter's model and ends
//
// Its state record and workflow are in jobs.h.
#include "jobs.h"
#include "tpa/cliopt/cliopt.h"
#include "tpa/platform/args.h"
#include "tpa/sdk/adapter.h"

int main(int argc, char** argv) {
  tpa::platform::SetArgs(argc, argv);
  tpa::cliopt::Install();
  // Reads the options, the logging settings and the state file (or prints the model).
  auto adapter = tpa::sdk::New<jobs::JobState>("Jobs Example", "Example");
  // Runs the workflow, writes the state file back and ends with the returned code.
  adapter->Run(jobs::CountMirrors);
  return 0;
}
