// A pseudo-terminal in raw mode (no line-feed translation), and a read of
// what waits on its master side.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tpa/platform/internal/fd.h"

namespace tpa::test {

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

}  // namespace tpa::test
