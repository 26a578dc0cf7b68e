// Texts that reach the operating system as a path or as an argument of a child
// process. A system call reads them up to their first NUL byte, so a text with
// a NUL inside would silently name something else ("W/precious\0.tar" names
// W/precious): such a text is refused first, with the error the system gives
// for a bad argument.
#pragma once

#include <string_view>

#include "tpa/base/error.h"

namespace tpa::platform {

// Whether `text` reaches a system call whole: it holds no NUL byte.
inline bool SyscallSafe(std::string_view text) { return text.find('\0') == std::string_view::npos; }

// Ok when `path` holds no NUL byte; otherwise an ErrnoError with EINVAL for
// `op`, the NUL shown as \x00: "open W/precious\x00.tar: invalid argument".
Error CheckSyscallText(std::string_view op, std::string_view path);

}  // namespace tpa::platform
