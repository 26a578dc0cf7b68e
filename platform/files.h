// Whole-file reads and writes for the state file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tpa::platform {

// The whole content of the file at `path`. Errors read "open PATH: reason" or
// "read PATH: reason"; a file longer than `limit` bytes is refused before it is
// held in memory (so /dev/zero or a runaway file can't exhaust memory).
Result<std::string> ReadFile(std::string_view path, std::size_t limit);

// Opens `path` read-write, creating it with `mode` (less the umask) and cutting
// it to zero length, and writes `data`; "open PATH: reason" when the open fails.
// The file is closed on every path; a failed close is not reported.
Error WriteFile(std::string_view path, std::string_view data, unsigned mode);
// The same for data held in pieces, written in order with one writev(2).
Error WriteFile(std::string_view path, std::span<const std::string> pieces, unsigned mode);

}  // namespace tpa::platform
