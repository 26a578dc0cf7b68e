#include "tpa/archive/dir_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "tpa/platform/beneath.h"
#include "tpa/platform/path.h"

namespace tpa::archive {
namespace {

using platform::UniqueFd;

constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Creates the target directory and its missing parents, each with permission
// 0755; the target comes from the caller, so its own path is followed as given.
int MkdirAll(const std::string& path, std::string& failed) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return 0;
    failed = path;
    return ENOTDIR;
  }
  std::string parent = platform::Dir(path);
  if (parent != path && parent != "." && parent != "/") {
    if (int err = MkdirAll(parent, failed)) return err;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    int err = errno;
    failed = path;
    return err;
  }
  return 0;
}

// Whether `rel` lies below `dir` (or is it), both cleaned; "" is the target.
bool Within(std::string_view rel, std::string_view dir) {
  if (dir.empty()) return true;
  return rel.starts_with(dir) && (rel.size() == dir.size() || rel[dir.size()] == '/');
}

}  // namespace

DirCursor::DirCursor(std::string_view dir)
    : dir_(dir), root_path_(dir.empty() ? std::string(".") : platform::Clean(dir)) {}

std::string DirCursor::Shown(std::string_view prefix) const { return platform::Join({dir_, prefix}); }

int DirCursor::OpenRoot(bool create, std::string& failed) {
  if (root_.valid()) return 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(root_path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      root_.reset(fd);
      return 0;
    }
    int err = errno;
    if (err != ENOENT || !create || attempt > 0) {
      failed = root_path_;
      return err;
    }
    if (int mk = MkdirAll(root_path_, failed)) return mk;
  }
  return ENOENT;
}

DirAt DirCursor::Open(std::string_view rel, bool create) {
  if (rel == ".") rel = {};
  DirAt out;
  if (int err = OpenRoot(create, out.failed)) {
    out.err = err;
    return out;
  }
  auto here = [&](const UniqueFd& fd) { return fd.valid() ? fd.get() : root_.get(); };
  if (holding_ && rel == held_path_) {
    out.fd = here(held_);
    return out;
  }

  // Start from the held directory when the path goes on from it, else from the target.
  UniqueFd cur;
  std::size_t at = 0;
  if (holding_ && Within(rel, held_path_)) {
    cur = std::move(held_);
    at = held_path_.size();
  }
  holding_ = false;
  held_.reset();

  while (at < rel.size()) {
    if (rel[at] == '/') {
      ++at;
      continue;
    }
    std::size_t end = rel.find('/', at);
    if (end == std::string_view::npos) end = rel.size();
    const std::string name(rel.substr(at, end - at));
    const std::string_view prefix = rel.substr(0, end);
    at = end;
    auto fail = [&](int err) {
      out.err = err;
      out.failed = Shown(prefix);
      return out;
    };

    // The last element of a directory entry is usually new: made first, then opened.
    bool made = false;
    if (create && end == rel.size()) {
      if (::mkdirat(here(cur), name.c_str(), 0755) != 0 && errno != EEXIST) return fail(errno);
      made = true;
    }
    int fd = ::openat(here(cur), name.c_str(), kDirFlags);
    if (fd < 0 && errno == ENOENT && create && !made) {
      if (::mkdirat(here(cur), name.c_str(), 0755) != 0 && errno != EEXIST) return fail(errno);
      fd = ::openat(here(cur), name.c_str(), kDirFlags);
    }
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
      // A symbolic link, or no directory at all: the contained resolution tells.
      platform::BeneathFd resolved = platform::OpenBeneath(root_.get(), prefix, O_PATH | O_DIRECTORY);
      if (resolved.err != 0) return fail(resolved.err);
      fd = resolved.fd.release();
    }
    if (fd < 0) return fail(errno);
    cur.reset(fd);
  }
  held_ = std::move(cur);
  held_path_.assign(rel);
  holding_ = true;
  out.fd = here(held_);
  return out;
}

}  // namespace tpa::archive
