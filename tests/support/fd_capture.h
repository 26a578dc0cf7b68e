// Capture of a process descriptor (standard output or error, say): while a
// CaptureFd lives, the descriptor writes into a fresh memory file.
//
//   CaptureFd out(1);
//   RunThatPrints();
//   EXPECT_EQ(out.text(), "done\n");
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace tpa::test {

class CaptureFd {
 public:
  explicit CaptureFd(int fd) : fd_(fd), saved_(::dup(fd)), file_(::memfd_create("capture", MFD_CLOEXEC)) {
    ::dup2(file_, fd_);
  }
  ~CaptureFd() {
    Restore();
    ::close(file_);
  }
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;

  // What was written so far.
  std::string text() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(file_, buf, sizeof buf, at)) > 0; at += n) {
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Points the descriptor back where it pointed before; text() still reads.
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int fd_;
  int saved_;
  int file_;
};

// Runs fn with descriptor fd pointing where `target` points, then puts fd back.
inline void WithFdRedirected(int fd, int target, const std::function<void()>& fn) {
  const int saved = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(target, fd), fd);
  fn();
  ASSERT_EQ(::dup2(saved, fd), fd);
  ::close(saved);
}

// What `fn` wrote to descriptor fd.
inline std::string CaptureOutput(int fd, const std::function<void()>& fn) {
  CaptureFd capture(fd);
  fn();
  capture.Restore();
  return capture.text();
}

}  // namespace tpa::test
