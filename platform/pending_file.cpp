#include "tpa/platform/pending_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace tpa::platform {
namespace {

// Names that another process holds are given up for the next.
constexpr int kTries = 100;

// What open(O_TMPFILE) fails with where the kernel or the file system lacks it.
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// A short hidden name that differs from call to call. Nothing depends on it
// being hard to guess: a name that is taken is refused (O_EXCL, linkat) and
// another one tried.
std::string HiddenName() {
  static std::uint64_t calls = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);  // no system call: the vDSO answers
  // The clock, the call and this process's stack address, mixed (splitmix64).
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
  x ^= (++calls << 48) ^ reinterpret_cast<std::uintptr_t>(&now);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  x ^= x >> 31;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".tpa-";
  for (int i = 0; i < 12; ++i, x >>= 4) name.push_back(kHex[x & 0xF]);
  return name;
}

// Makes something under a fresh hidden name with `make` (0 or the errno
// value) and keeps the name in `hidden`; a name that is taken is given up.
template <typename Make>
int TakeHiddenName(std::string& hidden, Make make) {
  for (int tries = 0; tries < kTries; ++tries) {
    std::string name = HiddenName();
    const int err = make(name);
    if (err == 0) hidden = std::move(name);
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

// How an unnamed file is linked into a directory: by its descriptor (which
// needs a capability before Linux 6.10) or through /proc.
enum class Link { kUnknown, kDescriptor, kProc };
Link link_way = Link::kUnknown;

int LinkAs(Link how, int fd, int dir, const std::string& name) {
  if (how == Link::kDescriptor) return ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
  char self[32];
  ::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, self, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Links `fd` as `name`, the first time trying each way in turn.
int LinkUnnamed(int fd, int dir, const std::string& name) {
  if (link_way != Link::kUnknown) return LinkAs(link_way, fd, dir, name);
  int err = 0;
  for (Link how : {Link::kDescriptor, Link::kProc}) {
    err = LinkAs(how, fd, dir, name);
    if (err == 0) link_way = how;
    if (err == 0 || err == EEXIST) return err;  // a taken name says nothing about the way
  }
  return err;
}

}  // namespace

PendingFile::PendingFile(PendingFile&& other) noexcept
    : dir_(other.dir_), fd_(std::move(other.fd_)), hidden_(std::exchange(other.hidden_, {})) {}

PendingFile::~PendingFile() {
  if (!hidden_.empty()) ::unlinkat(dir_, hidden_.c_str(), 0);
}

int PendingFile::Create(int dir, mode_t mode, Kind kind) {
  dir_ = dir;
  if (kind == Kind::kAuto) {
    fd_.reset(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd_.valid()) return 0;
    if (!NoUnnamedFiles(errno)) return errno;
  }
  return TakeHiddenName(hidden_, [&](const std::string& name) {
    fd_.reset(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    return fd_.valid() ? 0 : errno;
  });
}

int PendingFile::Name() {
  if (!hidden_.empty()) return 0;
  return TakeHiddenName(hidden_, [&](const std::string& name) { return LinkUnnamed(fd_.get(), dir_, name); });
}

int PendingFile::Commit(const char* name, bool exchange, std::string_view& op) {
  op = "link";
  if (const int err = Name()) return err;
  // Closed before it takes the name: a file still open for writing cannot be
  // run (execve fails with ETXTBSY), so a Teleport started at the name the
  // moment it is in place would fail.
  op = "close";
  if (::close(fd_.release()) != 0 && errno != EINTR) return errno;
  if (exchange && ::renameat2(dir_, hidden_.c_str(), dir_, name, RENAME_EXCHANGE) == 0) {
    op = "remove";
    if (::unlinkat(dir_, hidden_.c_str(), 0) == 0) {
      hidden_.clear();
      return 0;
    }
    const int err = errno;
    // A directory made at the name meanwhile is put back where it stood.
    if (err == EISDIR && ::renameat2(dir_, hidden_.c_str(), dir_, name, RENAME_EXCHANGE) == 0) {
      op = "rename";
      return EISDIR;
    }
    hidden_.clear();  // the new file is in place; only the old one is left over
    return err;
  }
  // Renamed over the name: asked so, or no exchange on this file system
  // (EINVAL), or the name was removed meanwhile (ENOENT).
  op = "rename";
  if (::renameat(dir_, hidden_.c_str(), dir_, name) != 0) return errno;
  hidden_.clear();
  return 0;
}

PendingLink::~PendingLink() {
  if (!hidden_.empty()) ::unlinkat(dir_, hidden_.c_str(), 0);
}

int PendingLink::Create(int dir, const char* target) {
  dir_ = dir;
  return TakeHiddenName(
      hidden_, [&](const std::string& name) { return ::symlinkat(target, dir, name.c_str()) == 0 ? 0 : errno; });
}

int PendingLink::Commit(const char* name) {
  if (::renameat(dir_, hidden_.c_str(), dir_, name) != 0) return errno;
  hidden_.clear();
  return 0;
}

}  // namespace tpa::platform
