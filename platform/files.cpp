#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/format.h"
#include "platform/errno_error.h"
#include "platform/fd.h"

namespace tpa::platform {

Result<std::string> ReadFile(std::string_view path, std::size_t limit) {
  const std::string p(path);
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoError("open", path, errno);
  std::string data;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::size_t>(st.st_size) > limit) {
      return Errorf("read %s: file is larger than the limit of %d bytes", path, limit);
    }
    data.reserve(static_cast<std::size_t>(st.st_size) + 1);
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

namespace {

Error WriteVector(std::string_view path, std::vector<iovec> iov, unsigned mode) {
  const std::string p(path);
  UniqueFd fd(::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.valid()) return ErrnoError("open", path, errno);
  // One call writes it all but for a short write or more than IOV_MAX pieces.
  for (std::size_t first = 0; first < iov.size();) {
    const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd.get(), iov.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("write", path, errno);
    }
    for (auto left = static_cast<std::size_t>(n); left > 0 && first < iov.size();) {
      const std::size_t take = std::min(left, iov[first].iov_len);
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + take;
      iov[first].iov_len -= take;
      left -= take;
      if (iov[first].iov_len == 0) ++first;
    }
  }
  return {};
}

}  // namespace

Error WriteFile(std::string_view path, std::string_view data, unsigned mode) {
  std::vector<iovec> iov;
  if (!data.empty()) iov.push_back({const_cast<char*>(data.data()), data.size()});
  return WriteVector(path, std::move(iov), mode);
}

Error WriteFile(std::string_view path, std::span<const std::string> pieces, unsigned mode) {
  std::vector<iovec> iov;
  for (const std::string& piece : pieces) {
    if (!piece.empty()) iov.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  return WriteVector(path, std::move(iov), mode);
}

}  // namespace tpa::platform
