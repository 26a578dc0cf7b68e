// The extraction engine: a tar archive, plain or gzip-compressed, unpacked
// into a directory entry by entry, nothing outside that directory created or
// changed. sdk::UnTar and sdk::createFileWithReader are its entry points.
#pragma once

#include <string_view>

#include "tpa/archive/byte_stream.h"
#include "tpa/archive/new_file.h"
#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/platform/internal/fd.h"

namespace tpa::archive {

// Unpacks `archive` (chosen by its extension: ".tar" plain, ".gz" gzip) into
// `dir`, or into the working directory when `dir` is empty. Regular files,
// symbolic links and directories are created in archive order; a regular file
// or a symbolic link replaces whatever non-directory stands at its path. Any
// other entry kind stops the extraction with an error, and so does an entry
// that would create or change anything outside `dir`. `how` chooses how
// replacements of files are written (tests try both).
[[nodiscard]] Error Extract(std::string_view archive, std::string_view dir, Replace how = Replace::kAuto);

// The same for the archive already open as `fd`, read from its first byte
// whatever was read of it before; `archive` is its path, whose extension
// chooses the kind and which messages name. What checks an archive before it
// is unpacked (its published checksum) reads the same open file, so nothing
// renamed over the path meanwhile is unpacked in its place.
[[nodiscard]] Error Extract(int fd, std::string_view archive, std::string_view dir, Replace how = Replace::kAuto);

// Opens the archive at `path` for reading as Extract does ("open PATH:
// reason"). A FIFO or device at the path never holds the open up; a pipe is
// then read as it comes, waiting for data its writer has not yet written.
Result<platform::UniqueFd> OpenArchive(std::string_view path);

// Whether Extract reads the archive at `archive` at all: its extension (from
// the last "." of its last element) names one of the kinds, ".gz" or ".tar".
bool Extractable(std::string_view archive);

// Writes all of `in` into the file at `path`, created with permission 0755
// when missing; an existing file is written in place from its first byte and
// cut to the new length.
[[nodiscard]] Error WriteFileInPlace(std::string_view path, ByteStream& in);

}  // namespace tpa::archive
