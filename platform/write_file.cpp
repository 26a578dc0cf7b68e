// Writing a file whole. The text goes to a new file in the old one's directory,
// which is then renamed over it: a full disk, a failed write or a killed
// process leaves the old file as it was. Where a rename would change what
// others see (the file is no regular file, has other links, belongs to another
// user, or its directory refuses the rename), the file is written in place, as
// it always was, but with the new length reserved before anything is
// overwritten and the old tail cut only after the write.
//
// There is no fsync: the aim is a whole file after a failed write or a killed
// process, not after a power cut, and a flush would cost every save the
// disk's latency.
//
// A file that is no regular file (a FIFO, a pipe reached through /dev/fd, a
// terminal) is written without blocking: the save goes on while a reader
// takes the text and fails once nothing was taken for kStallLimit. A pipe
// that nobody reads (the state file given as <(...), or a FIFO whose writer
// has gone) would otherwise hold the process for good once its buffer is full.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tpa/base/format.h"
#include "tpa/platform/internal/errno_error.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/platform/internal/files.h"
#include "tpa/platform/pending_file.h"
#include "tpa/platform/syscall_text.h"

namespace tpa::platform {
namespace {

// The kernel's own bound on a chain of symbolic links.
constexpr int kMaxLinks = 40;

struct Text {
  std::vector<iovec> pieces;
  std::size_t size = 0;
};

using Clock = std::chrono::steady_clock;

// What WriteAll gives when nothing was taken for kStallLimit.
constexpr int kStalled = -1;

// Waits until a descriptor in non-blocking mode takes more, for what is left
// of kStallLimit since `since`; false when the time is up.
bool WaitForRoom(int fd, Clock::time_point since) {
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(since + kStallLimit - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready > 0) return true;  // room, or an error that the next write reports
    if (ready == 0) return false;
    if (errno != EINTR) return true;
  }
}

// Writes every piece from the descriptor's offset; 0, the errno value or
// kStalled, with what was written in `written`. One writev(2) does it all but
// for a short write or more than IOV_MAX pieces. A descriptor in non-blocking
// mode is waited for while it takes the text.
int WriteAll(int fd, std::vector<iovec> iov, std::size_t& written) {
  written = 0;
  Clock::time_point progress = Clock::now();
  for (std::size_t first = 0; first < iov.size();) {
    const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, iov.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return errno;
      if (!WaitForRoom(fd, progress)) return kStalled;
      continue;
    }
    written += static_cast<std::size_t>(n);
    progress = Clock::now();
    for (auto left = static_cast<std::size_t>(n); left > 0 && first < iov.size();) {
      const std::size_t take = std::min(left, iov[first].iov_len);
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + take;
      iov[first].iov_len -= take;
      left -= take;
      if (iov[first].iov_len == 0) ++first;
    }
  }
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether replacing the file by another would change what others see of it
// (whether it belongs to another user shows once the new file is made).
bool RenameWouldShow(const struct stat& st) { return !S_ISREG(st.st_mode) || st.st_nlink > 1; }

// The directory part of `path` and its last element.
std::pair<std::string, std::string> Split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  return {std::string(path.substr(0, std::max<std::size_t>(slash, 1))), std::string(path.substr(slash + 1))};
}

// The path a chain of symbolic links starting at `path` ends at, so that the
// file it points to is replaced and the link stays a link.
std::optional<std::string> FollowLinks(std::string path) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    if (n < 0) return errno == EINVAL ? std::optional(std::move(path)) : std::nullopt;  // EINVAL: not a link
    if (n == 0 || static_cast<std::size_t>(n) == sizeof link) return std::nullopt;
    const std::string_view target(link, static_cast<std::size_t>(n));
    if (target.front() == '/') {
      path.assign(target);
    } else {
      const std::string dir = Split(path).first;
      path = (dir == "/" ? dir : dir + "/") + std::string(target);
    }
  }
  return std::nullopt;
}

// Gives the new file the old one's group and permission bits (in that order:
// a change of group clears set-id bits) and writes the text into it. False
// when the old file belongs to another user: the new one would be ours.
bool Fill(int fd, const struct stat& old, const Text& text) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != old.st_uid) return false;
  const bool regroup = st.st_gid != old.st_gid;
  if (regroup && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return false;
  if ((regroup || (st.st_mode & 07777) != (old.st_mode & 07777)) && ::fchmod(fd, old.st_mode & 07777) != 0)
    return false;
  std::size_t written;
  return WriteAll(fd, text.pieces, written) == 0;
}

// Replaces the file that `st` describes, reached through `path`, by a new one
// holding the text (platform/pending_file.h). False, with nothing left behind
// and the old file as it was, whenever that cannot be done.
bool Replace(const std::string& path, const struct stat& st, const Text& text) {
  const std::optional<std::string> target = FollowLinks(path);
  if (!target) return false;
  const auto [dir_path, name] = Split(*target);
  UniqueFd dir(::open(dir_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // The name must still hold the file that was opened, or the rename would
  // replace another.
  struct stat now {};
  if (!dir.valid() || ::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, st)) {
    return false;
  }
  // Made with the old permission bits, which the umask mostly leaves as they are.
  const mode_t mode = st.st_mode & 0777;
  // The text is in memory: where an unnamed file cannot be named, it is
  // written once more to a named one.
  for (PendingFile::Kind kind : {PendingFile::Kind::kAuto, PendingFile::Kind::kNamed}) {
    PendingFile file;
    if (file.Create(dir.get(), mode, kind) != 0 || !Fill(file.fd(), st, text)) return false;
    std::string_view op;
    const int err = file.Commit(name.c_str(), /*exchange=*/false, op);
    if (err == 0) return true;
    if (op != "link") return false;
  }
  return false;
}

// Whether fallocate(2) failed only because the file system cannot reserve.
bool ReserveUnsupported(int err) { return err == EOPNOTSUPP || err == ENOSYS; }

// Writes the text over the old content and then cuts the rest. The new length
// is reserved first without changing the size (FALLOC_FL_KEEP_SIZE, so no
// zeros ever show at the end), so that a full disk fails before anything is
// overwritten; where reserving is not supported the text is written anyway.
// Any other kind of file is written in non-blocking mode (on a description of
// its own: the open made it).
Error WriteInPlace(int fd, const struct stat& st, const Text& text, std::string_view path) {
  const bool regular = S_ISREG(st.st_mode);
  if (regular && text.size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size)) != 0 &&
      !ReserveUnsupported(errno)) {
    return ErrnoError("write", path, errno);
  }
  if (!regular && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return ErrnoError("write", path, errno);
  std::size_t written;
  if (const int err = WriteAll(fd, text.pieces, written); err == kStalled) {
    return Errorf("write %s: nothing read the text for %d s (%d of %d bytes written)", path, kStallLimit.count(),
                  written, text.size);
  } else if (err != 0) {
    return ErrnoError("write", path, err);
  }
  if (regular && ::ftruncate(fd, static_cast<off_t>(text.size)) != 0) return ErrnoError("truncate", path, errno);
  return {};
}

Error Write(std::string_view path, const Text& text, unsigned mode) {
  TPA_RETURN_IF_ERROR(CheckSyscallText("open", path));
  const std::string p(path);
  // Opened as it always was (only without cutting it), for the same errors (a
  // file that cannot be written, a missing directory) and so that a missing
  // file, or the missing target of a dangling link, is created with `mode`.
  UniqueFd fd(::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode));
  if (!fd.valid()) return ErrnoError("open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ErrnoError("open", path, errno);
  if (!RenameWouldShow(st) && Replace(p, st, text)) return {};
  return WriteInPlace(fd.get(), st, text, path);
}

}  // namespace

Error WriteFile(std::string_view path, std::string_view data, unsigned mode) {
  Text text;
  if (!data.empty()) text.pieces.push_back({const_cast<char*>(data.data()), data.size()});
  text.size = data.size();
  return Write(path, text, mode);
}

Error WriteFile(std::string_view path, std::span<const std::string> pieces, unsigned mode) {
  Text text;
  for (const std::string& piece : pieces) {
    if (!piece.empty()) text.pieces.push_back({const_cast<char*>(piece.data()), piece.size()});
    text.size += piece.size();
  }
  return Write(path, text, mode);
}

}  // namespace tpa::platform
