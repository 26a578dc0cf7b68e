// The published checksum of a download: a file ARCHIVE.sha256 beside the
// archive (its path with ".sha256" appended) holding lines in the forms that
// sha256sum, its --tag option and openssl dgst write, or HEX NAME with one
// space between. Where anything stands at that path the archive must match
// it before anything is unpacked; only where nothing at all does is nothing
// checked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/sdk/untar.h"

namespace tpa::installer {

// A checksum file larger than this is refused unread.
inline constexpr std::size_t kMaxChecksumFile = 64 * 1024;

// The checksum file of an archive: its path with ".sha256" appended.
std::string ChecksumPath(std::string_view archive);

// The SHA-256, in lower case, that the text of a checksum file gives for the
// archive whose base name is `name`. A byte-order mark at the start is passed
// over; lines end in LF or CR LF. The lines that count are
//   HEX  NAME    HEX *NAME    HEX NAME     HEX
//   \HEX  NAME (NAME escaped: "\\", "\n", "\r")
//   SHA256 (NAME) = HEX        \SHA256 (NAME) = HEX (NAME escaped)
//   SHA2-256(NAME)= HEX        SHA256(NAME)= HEX          (stdin)= HEX
// with HEX 64 hex digits in either case; NAME is compared by its last path
// element, and one whose last element is empty, "." or ".." names no file.
// The openssl forms for standard input, (stdin) after an algorithm or alone,
// name no file, as a bare HEX does. Blank lines, "#" comments, lines holding
// a NUL byte and lines of no form are passed over. The archive's line is the
// one naming it; failing that, the only line that counts, whatever it names.
// An error when two lines name the archive with different digests ("two
// different checksums for NAME"), when no line counts ("malformed checksum
// for NAME"), and when several count but none names it ("no checksum for
// NAME").
Result<std::string> FindChecksum(std::string_view text, std::string_view name);

// Checks the opened archive against the checksum file beside its path, when
// one is there, reading the archive from its first byte. A checksum file that
// is there in any form but cannot be read (a link to nothing, a loop of
// links, a directory, no permission), is not a regular file, is too large or
// gives no line for the archive (FindChecksum) is an error naming it, and so
// is a mismatch: "checksum mismatch for NAME: want HEX, got HEX", NAME being
// the archive's base name whatever the line named. When debug lines were
// asked for, one says which file the archive was checked against, or that
// there was none.
Error VerifyChecksum(const sdk::Archive& archive);

}  // namespace tpa::installer
