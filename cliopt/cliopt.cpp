#include "tpa/cliopt/cliopt.h"

#include "tpa/cliopt/internal/dash_writer.h"
#include "tpa/flags/internal/flags.h"
#include "tpa/platform/internal/fd_writer.h"

namespace tpa::cliopt {

Error appendDashWriter::Write(std::string_view chunk) {
  if (chunk.starts_with("  -")) {
    w->Write("  --").IgnoreError();
    w->Write(chunk.substr(3)).IgnoreError();
  } else {
    w->Write(chunk).IgnoreError();
  }
  return {};
}

void Install() {
  // Static, so the writer outlives this call.
  static appendDashWriter writer(&platform::Stderr());
  flags::CommandLine().SetOutput(&writer);
}

}  // namespace tpa::cliopt
