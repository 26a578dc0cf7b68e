// Mounts for tests that run as root (a small file system to fill up, say),
// made in a mount namespace of the test process's own so that nothing leaks
// to the machine; programs the test starts inherit it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace tpa::test {

// Whether this process may mount: root, in a namespace of its own from now on.
inline bool PrivateMounts() {
  static const bool ok = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

// A tmpfs of `size` ("64k") at `dir`; false when it cannot be mounted.
inline bool MountTmpfs(const std::string& dir, const char* size) {
  const std::string options = std::string("size=") + size;
  return PrivateMounts() && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Writes to `path` until its file system is full.
inline void FillUp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

}  // namespace tpa::test
