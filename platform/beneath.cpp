#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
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

void PushFront(std::deque<std::string>& todo, std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) parts.emplace_back(path.substr(i, end - i));
    i = end + 1;
  }
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

// The target of the link `name` in `dir`, or false when it is no link.
bool ReadLink(int dir, const std::string& name, std::string& target) {
  char buf[4096];
  ssize_t n = ::readlinkat(dir, name.c_str(), buf, sizeof buf);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return false;
  target.assign(buf, static_cast<std::size_t>(n));
  return true;
}

BeneathFd Walk(int root, std::string_view path, int flags, mode_t mode) {
  std::vector<UniqueFd> stack;  // the directories entered below root
  auto cur = [&] { return stack.empty() ? root : stack.back().get(); };
  std::deque<std::string> todo;
  PushFront(todo, path);
  int links = 0;
  for (;;) {
    if (todo.empty()) {
      int fd = ::openat(cur(), ".", flags | O_CLOEXEC, mode);
      if (fd < 0) return {{}, errno};
      return {UniqueFd(fd), 0};
    }
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (stack.empty()) return {{}, EXDEV};
      stack.pop_back();
      continue;
    }
    std::string target;
    if (ReadLink(cur(), name, target)) {
      if (++links > kMaxLinks) return {{}, ELOOP};
      if (target.empty()) return {{}, ENOENT};
      if (target.front() == '/') return {{}, EXDEV};
      PushFront(todo, target);
      continue;
    }
    // Not a link when looked at: O_NOFOLLOW keeps it that way if it changes.
    if (!todo.empty()) {
      int fd = ::openat(cur(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return {{}, errno};
      stack.emplace_back(fd);
      continue;
    }
    int fd = ::openat(cur(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return {{}, errno};
    UniqueFd opened(fd);
    struct stat st;
    if ((flags & O_PATH) && (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode))) return {{}, ELOOP};
    return {std::move(opened), 0};
  }
}

}  // namespace

BeneathFd OpenBeneath(int root, std::string_view path, int flags, mode_t mode, Resolve how) {
  if (how == Resolve::kAuto && HaveOpenat2()) {
    std::string p = path.empty() ? std::string(".") : std::string(path);
    long fd = Openat2(root, p.c_str(), flags, mode);
    if (fd < 0) return {{}, errno};
    return {UniqueFd(static_cast<int>(fd)), 0};
  }
  return Walk(root, path, flags, mode);
}

}  // namespace tpa::platform
