// teleport-adapter install|execute STATE.json
#include <cstdlib>

#include "cliopt/cliopt.h"
#include "cmd/dispatch.h"
#include "platform/args.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  // Before the first line is written: a misuse line on a closed standard
  // output must end with 1, not with SIGPIPE.
  tpa::platform::PrepareProcessSignals();
  tpa::platform::SetArgs(argc, argv);
  tpa::cliopt::Install();
  if (const int code = tpa::cmd::run(tpa::platform::Args()); code != 0) std::exit(code);
  return 0;
}
