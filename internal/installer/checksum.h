// The published checksum of a download: a file ARCHIVE.sha256 beside the
// archive (its path with ".sha256" appended) holding lines as sha256sum
// writes them, "HEX  NAME" or "HEX *NAME". Where that file exists the archive
// must match it before anything is unpacked; where it does not, nothing is
// checked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tpa/base/error.h"
#include "tpa/base/result.h"

namespace tpa::installer {

// A checksum file larger than this is refused unread.
inline constexpr std::size_t kMaxChecksumFile = 64 * 1024;

// The checksum file of an archive: its path with ".sha256" appended.
std::string ChecksumPath(std::string_view archive);

// The SHA-256 that the text of a checksum file gives for the file `name`, in
// lower case. NAME is compared whole and exactly; HEX is 64 hex digits in
// either case. Lines for other names, and lines not of the form, are passed
// over. An error when no line is for `name`, when one for it is malformed, or
// when two for it disagree.
Result<std::string> FindChecksum(std::string_view text, std::string_view name);

// Checks the archive at `archive` against its checksum file, when it has one.
// Nothing is looked for when the archive cannot be opened or its extension is
// neither ".gz" nor ".tar" (the extraction reports those), nor for an empty
// path. A checksum file that is there but cannot be read, is not a regular
// file, is too large or holds no valid line for the archive's base name is an
// error, and so is a mismatch: "checksum mismatch for NAME: want HEX, got HEX".
Error VerifyChecksum(const std::string& archive);

}  // namespace tpa::installer
