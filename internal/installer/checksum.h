// The published checksum of a download: a file ARCHIVE.sha256 beside the
// archive (its path with ".sha256" appended) holding lines in the forms that
// sha256sum, its --tag option and openssl dgst write. Where that file exists
// the archive must match it before anything is unpacked; where it does not,
// nothing is checked.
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

// The SHA-256, in lower case, that the text of a checksum file gives for the
// archive whose base name is `name`. A byte-order mark at the start is passed
// over; lines end in LF or CR LF. The lines that count are
//   HEX  NAME    HEX *NAME    \HEX  NAME (NAME escaped: "\\", "\n", "\r")
//   HEX          SHA256 (NAME) = HEX      SHA2-256(NAME)= HEX
// with HEX 64 hex digits in either case; NAME is compared by its last path
// element, and one whose last element is empty, "." or ".." names no file.
// Blank lines, "#" comments, lines holding a NUL byte and lines of no form
// are passed over. The archive's line is the one naming it; failing that,
// the only line that counts, whatever it names. An error when two lines
// name the archive with different digests ("two different checksums for
// NAME"), when no line counts ("malformed checksum for NAME"), and when
// several count but none names it ("no checksum for NAME").
Result<std::string> FindChecksum(std::string_view text, std::string_view name);

// Checks the archive at `archive` against its checksum file, when it has one.
// Nothing is looked for when the archive cannot be opened or its extension is
// neither ".gz" nor ".tar" (the extraction reports those), nor for an empty
// path. A checksum file that is there but cannot be read, is not a regular
// file, is too large or gives no line for the archive (FindChecksum) is an
// error, and so is a mismatch: "checksum mismatch for NAME: want HEX, got HEX",
// NAME being the archive's base name whatever the line named.
Error VerifyChecksum(const std::string& archive);

}  // namespace tpa::installer
