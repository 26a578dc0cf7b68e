// The extraction engine: a tar archive, plain or gzip-compressed, unpacked
// into a directory entry by entry, nothing outside that directory created or
// changed. sdk::UnTar and sdk::createFileWithReader are its entry points.
#pragma once

#include <string_view>

#include "tpa/archive/byte_stream.h"
#include "tpa/archive/new_file.h"
#include "tpa/base/error.h"

namespace tpa::archive {

// Unpacks `archive` (chosen by its extension: ".tar" plain, ".gz" gzip) into
// `dir`, or into the working directory when `dir` is empty. Regular files,
// symbolic links and directories are created in archive order; a regular file
// or a symbolic link replaces whatever non-directory stands at its path. Any
// other entry kind stops the extraction with an error, and so does an entry
// that would create or change anything outside `dir`. `how` chooses how
// replacements of files are written (tests try both).
[[nodiscard]] Error Extract(std::string_view archive, std::string_view dir, Replace how = Replace::kAuto);

// Whether Extract reads the archive at `archive` at all: its extension (from
// the last "." of its last element) names one of the kinds, ".gz" or ".tar".
bool Extractable(std::string_view archive);

// Writes all of `in` into the file at `path`, created with permission 0755
// when missing; an existing file is written in place from its first byte and
// cut to the new length.
[[nodiscard]] Error WriteFileInPlace(std::string_view path, ByteStream& in);

}  // namespace tpa::archive
