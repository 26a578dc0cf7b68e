// appendDashWriter: the writer that Install puts in front of standard error,
// turning the "  -name" start of each option line into "  --name".
#pragma once

#include <string_view>

#include "tpa/base/internal/writer.h"

namespace tpa::cliopt {

// Rewrites one chunk at a time: a chunk that starts with "  -" goes on as
// "  --" and the rest of the chunk, in two writes; any other chunk goes on
// unchanged. Only the start of a chunk is looked at, so it relies on the option
// set writing each option line as one chunk. Always reports success: the
// results of the writes to `w` are not looked at.
struct appendDashWriter : Writer {
  explicit appendDashWriter(Writer* w) : w(w) {}
  Error Write(std::string_view chunk) override;

  Writer* w;
};

}  // namespace tpa::cliopt
