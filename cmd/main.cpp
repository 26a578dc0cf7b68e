// teleport-adapter install|execute STATE.json
#include <malloc.h>

#include <cstdlib>

#include "tpa/cliopt/cliopt.h"
#include "tpa/cmd/dispatch.h"
#include "tpa/platform/args.h"
#include "tpa/platform/internal/signals.h"

int main(int argc, char** argv) {
  // Large blocks (archive names, state-file pieces) are mapped and handed back
  // when freed, so the peak memory is what is in use, not what was once: a
  // fixed threshold stops the C library from raising it after the first free.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Before the first line is written: a misuse line on a closed standard
  // output must end with 1, not with SIGPIPE.
  tpa::platform::PrepareProcessSignals();
  tpa::platform::SetArgs(argc, argv);
  tpa::cliopt::Install();
  if (const int code = tpa::cmd::run(tpa::platform::Args()); code != 0) std::exit(code);
  return 0;
}
