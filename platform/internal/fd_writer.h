// FdWriter: a Writer straight onto a file descriptor, one write(2) per Write,
// with no buffering, so every line is out when the call returns.
#pragma once

#include <unistd.h>

#include <cerrno>

#include "tpa/base/internal/writer.h"
#include "tpa/platform/internal/errno_error.h"

namespace tpa::platform {

class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Error Write(std::string_view data) override {
    if (data.empty()) return {};
    ssize_t n;
    do {
      n = ::write(fd_, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return ErrnoError("write", fd_ == 1 ? "/dev/stdout" : fd_ == 2 ? "/dev/stderr" : "fd", errno);
    if (static_cast<std::size_t>(n) != data.size()) return Error::New("short write");
    return {};
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The process's standard output and standard error.
inline FdWriter& Stdout() {
  static FdWriter w(1);
  return w;
}
inline FdWriter& Stderr() {
  static FdWriter w(2);
  return w;
}

}  // namespace tpa::platform
