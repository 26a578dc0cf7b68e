// UnTar: unpacks a tar archive, plain or gzip-compressed, into a directory.
#pragma once

#include <string_view>

#include "tpa/archive/byte_stream.h"
#include "tpa/base/error.h"

namespace tpa::sdk {

// Unpacks `archive` (chosen by its extension: ".tar" plain, ".gz" gzip) into
// `dir`, or into the working directory when `dir` is empty. Regular files,
// symbolic links and directories are created in archive order; a regular file
// replaces whatever stands at its path (a directory excepted) and is new
// there: permission 0755, or that of the regular file it replaces. A symbolic
// link replaces a non-directory at its path in the same way. Any other
// entry kind stops the extraction with an error, and so does an entry that
// would create or change anything outside `dir`.
[[nodiscard]] Error UnTar(std::string_view archive, std::string_view dir);

// Writes all of `in` into the file at `path`, created with permission 0755 when
// missing; an existing file is written from its first byte and cut to the new length.
[[nodiscard]] Error createFileWithReader(std::string_view path, archive::ByteStream& in);

}  // namespace tpa::sdk
