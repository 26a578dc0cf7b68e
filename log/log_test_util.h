// Shared helpers for the logging tests: fixed times and zones, capture of a
// real descriptor (standard output or error), a pseudo-terminal, and a hook
// that records what it is given.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tpa/log/logger.h"
#include "tpa/platform/internal/fd.h"

namespace tpa::log::testing {

inline Time At(std::int64_t seconds, std::int64_t nanos = 0) {
  return Time{} + std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
}

// 2024-05-01 12:30:05 UTC.
inline constexpr std::int64_t kMay1 = 1714566605;

// Sets the process's time zone for the local-time conversions.
inline void UseZone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

// Runs fn with descriptor fd pointing where `target` points, then puts fd back.
inline void WithFdRedirected(int fd, int target, const std::function<void()>& fn) {
  platform::UniqueFd saved(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  ASSERT_TRUE(saved.valid());
  ASSERT_EQ(::dup2(target, fd), fd);
  fn();
  ASSERT_EQ(::dup2(saved.get(), fd), fd);
}

// Runs fn with descriptor fd pointing at a fresh memory file; gives what was
// written to fd meanwhile.
inline std::string CaptureFd(int fd, const std::function<void()>& fn) {
  platform::UniqueFd file(::memfd_create("capture", MFD_CLOEXEC));
  EXPECT_TRUE(file.valid());
  WithFdRedirected(fd, file.get(), fn);
  std::string text;
  char buf[4096];
  ssize_t n;
  for (off_t at = 0; (n = ::pread(file.get(), buf, sizeof buf, at)) > 0; at += n) text.append(buf, n);
  return text;
}

// A pseudo-terminal in raw mode (no line-feed translation), or none when the
// system offers none.
struct Pty {
  platform::UniqueFd master, slave;
};

inline std::optional<Pty> OpenPty() {
  Pty pty;
  pty.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.master.valid() || ::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0) {
    return std::nullopt;
  }
  char name[128];
  if (::ptsname_r(pty.master.get(), name, sizeof name) != 0) return std::nullopt;
  pty.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.slave.valid()) return std::nullopt;
  termios raw{};
  if (::tcgetattr(pty.slave.get(), &raw) != 0) return std::nullopt;
  ::cfmakeraw(&raw);
  if (::tcsetattr(pty.slave.get(), TCSANOW, &raw) != 0) return std::nullopt;
  return pty;
}

// Reads what is waiting on a pty's master side.
inline std::string ReadAvailable(int fd) {
  std::string text;
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
  ::fcntl(fd, F_SETFL, flags);
  return text;
}

// Records "name:message" into a shared journal, so tests see the order of
// calls across hooks; fails with `error` when it is set.
class RecordingHook : public Hook {
 public:
  RecordingHook(std::string name, std::vector<std::string>& journal, std::vector<Level> levels = AllLevels(),
                ::tpa::Error error = {})
      : name_(std::move(name)), journal_(journal), levels_(std::move(levels)), error_(std::move(error)) {}

  std::vector<Level> Levels() const override {
    ++levels_calls;
    return levels_;
  }
  ::tpa::Error Fire(const Entry& entry) override {
    journal_.push_back(name_ + ":" + entry.message());
    return error_;
  }

  mutable int levels_calls = 0;

 private:
  std::string name_;
  std::vector<std::string>& journal_;
  std::vector<Level> levels_;
  ::tpa::Error error_;
};

}  // namespace tpa::log::testing
