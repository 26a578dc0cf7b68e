#include "tpa/platform/internal/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tpa/base/format.h"
#include "tpa/base/internal/large_buffer.h"
#include "tpa/platform/internal/errno_error.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/platform/syscall_text.h"

namespace tpa::platform {

Result<std::string> ReadFile(std::string_view path, std::size_t limit) {
  TPA_RETURN_IF_ERROR(CheckSyscallText("open", path));
  const std::string p(path);
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoError("open", path, errno);
  std::string data;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > limit) return Errorf("read %s: file is larger than the limit of %d bytes", path, limit);
    ReserveLarge(data, size + 1, size);  // one more byte: the read that finds the end
  }
  char buf[65536];
  while (true) {
    // Read straight into the string when it has room; the buffer serves the rest.
    ssize_t n;
    if (data.capacity() - data.size() >= sizeof buf) {
      const std::size_t old = data.size();
      data.resize(data.capacity());
      n = ::read(fd.get(), data.data() + old, data.size() - old);
      data.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
    } else {
      n = ::read(fd.get(), buf, sizeof buf);
      if (n > 0) data.append(buf, static_cast<std::size_t>(n));
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("read", path, errno);
    }
    if (n == 0) break;
    if (data.size() > limit) return Errorf("read %s: file is larger than the limit of %d bytes", path, limit);
  }
  return data;
}

}  // namespace tpa::platform
