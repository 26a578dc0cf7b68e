#include "tpa/platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace tpa::platform {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows

long Openat2(int dirfd, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  int tries = 0;
  do {
    fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
    // EAGAIN: a rename elsewhere raced with the lookup; it is safe to retry.
  } while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++tries < 16)));
  return fd;
}

// Whether the kernel offers openat2; a seccomp filter may also refuse it.
bool HaveOpenat2() {
  static const bool have = [] {
    long fd = Openat2(AT_FDCWD, ".", O_PATH, 0);
    if (fd >= 0) {
      ::close(static_cast<int>(fd));
      return true;
    }
    return errno != ENOSYS && errno != EPERM;
  }();
  return have;
}

// The elements still to be resolved: the path itself and the targets of the
// links met on the way, innermost last. Each text is read from its front, so
// a long path is never split into a copy per element.
class Pending {
 public:
  explicit Pending(std::string_view path) { texts_.push_back({std::string(path), 0}); }

  // Whether no element is left; passes over separators.
  bool Empty() {
    while (!texts_.empty()) {
      Text& t = texts_.back();
      while (t.at < t.text.size() && t.text[t.at] == '/') ++t.at;
      if (t.at < t.text.size()) return false;
      texts_.pop_back();
    }
    return true;
  }
  // The next element, or false when none is left.
  bool Next(std::string& name) {
    if (Empty()) return false;
    Text& t = texts_.back();
    std::size_t end = std::min(t.text.find('/', t.at), t.text.size());
    name.assign(t.text, t.at, end - t.at);
    t.at = end;
    return true;
  }
  void Push(std::string text) { texts_.push_back({std::move(text), 0}); }

 private:
  struct Text {
    std::string text;
    std::size_t at;
  };
  std::vector<Text> texts_;
};

// The target of the link `name` in `dir`, or false when it is no link.
bool ReadLink(int dir, const char* name, std::string& target) {
  char buf[4096];
  ssize_t n = ::readlinkat(dir, name, buf, sizeof buf);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return false;
  target.assign(buf, static_cast<std::size_t>(n));
  return true;
}

struct Identity {
  dev_t dev;
  ino_t ino;
  bool operator==(const Identity&) const = default;
};

// One element at a time, holding only the directory reached so far open.
// Going back up with ".." opens the parent of that directory and checks that
// it is the one passed on the way down (a directory moved meanwhile gives
// EAGAIN), so the walk never keeps a descriptor per level.
BeneathFd Walk(int root, std::string_view path, int flags, mode_t mode) {
  if (path.size() >= PATH_MAX) return {{}, ENAMETOOLONG};  // as openat2 refuses it
  UniqueFd cur;                                            // invalid: at root
  std::vector<Identity> above;                             // the directories entered below root, outermost first
  auto at = [&] { return cur.valid() ? cur.get() : root; };
  Pending todo(path);
  std::string name;
  int links = 0;
  // A link's target is resolved in its place, if it may be: 0 or the errno value.
  auto follow = [&](std::string target) {
    if (++links > kMaxLinks) return ELOOP;
    if (target.empty()) return ENOENT;
    if (target.front() == '/') return EXDEV;
    todo.Push(std::move(target));
    return 0;
  };
  while (todo.Next(name)) {
    if (name == ".") continue;
    if (name == "..") {
      if (above.empty()) return {{}, EXDEV};
      above.pop_back();
      if (above.empty()) {
        cur.reset();
        continue;
      }
      UniqueFd up(::openat(at(), "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st = {};
      if (!up.valid()) return {{}, errno};
      if (::fstat(up.get(), &st) != 0) return {{}, errno};
      if (Identity{st.st_dev, st.st_ino} != above.back()) return {{}, EAGAIN};
      cur = std::move(up);
      continue;
    }
    const bool last = todo.Empty();
    if (!last) {
      UniqueFd next(::openat(at(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) return {{}, errno};
      struct stat st = {};
      if (::fstat(next.get(), &st) != 0) return {{}, errno};
      if (S_ISDIR(st.st_mode)) {
        above.push_back({st.st_dev, st.st_ino});
        cur = std::move(next);
        continue;
      }
      std::string target;
      if (!S_ISLNK(st.st_mode) || !ReadLink(next.get(), "", target)) return {{}, ENOTDIR};
      if (int err = follow(std::move(target))) return {{}, err};
      continue;
    }
    std::string target;
    if (ReadLink(at(), name.c_str(), target)) {
      if (int err = follow(std::move(target))) return {{}, err};
      continue;
    }
    // Not a link when looked at: O_NOFOLLOW keeps it that way if it changes.
    int fd = ::openat(at(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return {{}, errno};
    UniqueFd opened(fd);
    struct stat st = {};
    if ((flags & O_PATH) && (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode))) return {{}, ELOOP};
    return {std::move(opened), 0};
  }
  int fd = ::openat(at(), ".", flags | O_CLOEXEC, mode);
  if (fd < 0) return {{}, errno};
  return {UniqueFd(fd), 0};
}

}  // namespace

BeneathFd OpenBeneath(int root, std::string_view path, int flags, mode_t mode, Resolve how) {
  if (how == Resolve::kAuto && HaveOpenat2()) {
    std::string p = path.empty() ? std::string(".") : std::string(path);
    long fd = Openat2(root, p.c_str(), flags, mode);
    if (fd >= 0) return {UniqueFd(static_cast<int>(fd)), 0};
    // EAGAIN still after the retries: renames elsewhere on a busy machine
    // keep restarting a long lookup. The walk checks each of its steps on its
    // own, with the same containment, and is not disturbed by them.
    if (errno != EAGAIN) return {{}, errno};
  }
  BeneathFd f;
  for (int tries = 0; tries < 16; ++tries) {
    f = Walk(root, path, flags, mode);
    if (f.err != EAGAIN) break;
  }
  return f;
}

}  // namespace tpa::platform
