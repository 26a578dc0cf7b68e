// teleport-adapter install|execute STATE.json
#include <cstdlib>

#include "cliopt/cliopt.h"
#include "cmd/dispatch.h"
#include "platform/args.h"

int main(int argc, char** argv) {
  tpa::platform::SetArgs(argc, argv);
  tpa::cliopt::Install();
  if (const int code = tpa::cmd::run(tpa::platform::Args()); code != 0) std::exit(code);
  return 0;
}
