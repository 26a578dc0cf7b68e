// SHA-256 of a file's content through OpenSSL's libcrypto, which uses the
// processor's SHA instructions where it has them (about 1.5 GB/s here,
// several times what a portable implementation reaches).
//
// The library is opened when something is first hashed, as ISA-L is for
// gzip: only an install that finds a published checksum hashes, and every
// other start of the program pays nothing for it. The fully static build
// links it in.
#pragma once

#include <string>
#include <string_view>

#include "tpa/base/result.h"

namespace tpa::installer {

// The SHA-256 of what is left to read from `fd`, as 64 lower-case hex digits.
// Errors read "read PATH: reason", or name the library when it cannot be
// loaded ("cannot load libcrypto.so.3: ...").
Result<std::string> Sha256Hex(int fd, std::string_view path);

}  // namespace tpa::installer
