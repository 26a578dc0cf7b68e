// Whole-file reads and writes for the state file.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "tpa/base/error.h"
#include "tpa/base/result.h"

namespace tpa::platform {

// How long a write waits for a pipe or terminal that takes nothing more.
inline constexpr std::chrono::seconds kStallLimit{5};

// The whole content of the file at `path`. Errors read "open PATH: reason" or
// "read PATH: reason" ("open PATH: invalid argument" for a path holding a NUL
// byte); a file longer than `limit` bytes is refused before it is held in
// memory (so /dev/zero or a runaway file can't exhaust memory).
Result<std::string> ReadFile(std::string_view path, std::size_t limit);

// Writes `data` as the whole new content of the file at `path`, so that a
// failure or a killed process leaves the old content whole: a new file in the
// same directory (the final target's, when `path` is a symbolic link) renamed
// over the old one, with its permission bits and group. Where a rename would
// change what others see (no regular file, more than one hard link, another
// owner, a directory that refuses it) the file is written in place, a full
// disk failing before anything is overwritten. A missing file is created with
// `mode` less the umask. Errors read "open PATH: reason" when `path` cannot be
// opened for writing (or holds a NUL byte), else "write PATH: reason".
//
// Any other kind of file (a FIFO, a pipe, a terminal) is written without ever
// blocking: while a reader takes the text the write goes on, and once nothing
// was taken for kStallLimit it fails with "write PATH: nothing read the text
// for 5 s (N of M bytes written)". What a pipe's buffer takes counts as taken.
Error WriteFile(std::string_view path, std::string_view data, unsigned mode);
// The same for data held in pieces, written in order with one writev(2).
Error WriteFile(std::string_view path, std::span<const std::string> pieces, unsigned mode);

}  // namespace tpa::platform
