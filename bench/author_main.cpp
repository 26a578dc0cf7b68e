#include "jobs.h"
#include "tpa/cliopt/cliopt.h"
#include "tpa/platform/args.h"
#include "tpa/sdk/adapter.h"

int main(int argc, char** argv) {
  tpa::platform::SetArgs(argc, argv);
  tpa::cliopt::Install();
  auto adapter = tpa::sdk::New<jobs::JobState>("Jobs Example", "Example");
  adapter->Run(jobs::CountMirrors);
  return 0;
}
