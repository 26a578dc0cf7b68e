#include "tpa/platform/syscall_text.h"

#include <cerrno>
#include <string>

#include "tpa/platform/internal/errno_error.h"

namespace tpa::platform {

Error CheckSyscallText(std::string_view op, std::string_view path) {
  if (SyscallSafe(path)) return {};
  // A raw NUL would vanish from the log line and hide what was refused.
  std::string shown;
  for (char c : path) {
    if (c == '\0') {
      shown += "\\x00";
    } else {
      shown += c;
    }
  }
  return ErrnoError(op, shown, EINVAL);
}

}  // namespace tpa::platform
