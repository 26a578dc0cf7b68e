#include "tpa/archive/new_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "tpa/platform/internal/errno_error.h"

namespace tpa::archive {
namespace {

using platform::ErrnoError;

// Names are random; a name another process holds is given up for the next.
constexpr int kTries = 16;
constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// What open(O_TMPFILE) fails with where the kernel or the file system lacks it.
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

std::uint64_t Mix(std::uint64_t& state) {  // splitmix64
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace

NewFile::NewFile(NewFile&& other) noexcept
    : maker_(other.maker_),
      dir_(other.dir_),
      name_(other.name_),
      shown_(other.shown_),
      fd_(std::move(other.fd_)),
      replacing_(other.replacing_),
      unnamed_(other.unnamed_),
      temp_(std::exchange(other.temp_, {})) {}

NewFile::~NewFile() {
  if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
}

Error NewFile::Commit() {
  if (!replacing_) return {};
  if (unnamed_) {
    // Named only now, just before the rename: a process killed while writing leaves nothing.
    if (int err = maker_->LinkUnnamed(fd_.get(), dir_, temp_)) return ErrnoError("link", shown_, err);
    unnamed_ = false;
  }
  // The two names are exchanged and the old file, now under the temporary
  // name, is removed. A plain rename over the name would do the same in one
  // step, but ext4 then starts writing the new file out at once (its guard for
  // programs that replace files without fsync), which made an install over an
  // existing one three times slower than a fresh one; exchanged, it costs what
  // removing the old file and writing a new one costs. Like the rest of the
  // extraction this aims at a whole file for readers and after a kill, not
  // after a power cut.
  if (::renameat2(dir_, temp_.c_str(), dir_, name_, RENAME_EXCHANGE) == 0) {
    if (::unlinkat(dir_, temp_.c_str(), 0) == 0) {
      temp_.clear();
      return {};
    }
    const int err = errno;
    // A directory made at the name meanwhile is put back where it stood.
    if (err == EISDIR && ::renameat2(dir_, temp_.c_str(), dir_, name_, RENAME_EXCHANGE) == 0) {
      return ErrnoError("rename", shown_, EISDIR);
    }
    temp_.clear();  // the new file is in place; only the old one is left over
    return ErrnoError("remove", shown_, err);
  }
  // No exchange on this file system (EINVAL), or the name was removed meanwhile (ENOENT).
  if (::renameat(dir_, temp_.c_str(), dir_, name_) != 0) return ErrnoError("rename", shown_, errno);
  temp_.clear();
  return {};
}

FileMaker::FileMaker(Replace how) : how_(how) {
  if (::getrandom(&seed_, sizeof seed_, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed_)) {
    seed_ = static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(::time(nullptr));
  }
}

std::string FileMaker::TempName() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".tpa-";
  std::uint64_t bits = Mix(seed_);
  for (int i = 0; i < 8; ++i, bits /= 36) name += kAlphabet[bits % 36];
  return name;
}

Result<NewFile> FileMaker::Create(int dir, const char* name, std::string_view shown) {
  NewFile f(*this, dir, name, shown);
  for (int tries = 0; tries < kTries; ++tries) {
    int fd = ::openat(dir, f.name_, kCreate, 0755);
    if (fd >= 0) {
      f.fd_.reset(fd);
      return Result<NewFile>(std::move(f));
    }
    if (errno != EEXIST) return ErrnoError("open", shown, errno);
    struct stat st;
    if (::fstatat(dir, f.name_, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: the name is free again
      return ErrnoError("open", shown, errno);
    }
    if (S_ISDIR(st.st_mode)) return ErrnoError("open", shown, EISDIR);
    // A regular file hands its permission on; a link, pipe or device counts as no file.
    const bool keep_mode = S_ISREG(st.st_mode);
    TPA_RETURN_IF_ERROR(OpenReplacement(f, keep_mode ? st.st_mode & 0777 : 0755, keep_mode));
    return Result<NewFile>(std::move(f));
  }
  return ErrnoError("open", shown, EEXIST);
}

Error FileMaker::OpenReplacement(NewFile& f, mode_t mode, bool keep_mode) {
  f.replacing_ = true;
  if (how_ == Replace::kAuto && link_ == Link::kUnknown) link_ = Probe(f.dir_);
  if (how_ == Replace::kAuto && (link_ == Link::kEmptyPath || link_ == Link::kProcFd)) {
    int fd = ::openat(f.dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      f.fd_.reset(fd);
      f.unnamed_ = true;
    } else if (!NoUnnamedFiles(errno)) {
      return ErrnoError("open", f.shown_, errno);
    }
  }
  for (int tries = 0; !f.fd_.valid() && tries < kTries; ++tries) {
    std::string temp = TempName();
    int fd = ::openat(f.dir_, temp.c_str(), kCreate, mode);
    if (fd >= 0) {
      f.fd_.reset(fd);
      f.temp_ = std::move(temp);
    } else if (errno != EEXIST) {
      return ErrnoError("open", f.shown_, errno);
    }
  }
  if (!f.fd_.valid()) return ErrnoError("open", f.shown_, EEXIST);
  // The creation mode went through the umask; the old file's bits are kept as they were.
  if (keep_mode && ::fchmod(f.fd_.get(), mode) != 0) return ErrnoError("chmod", f.shown_, errno);
  return {};
}

int FileMaker::LinkAs(Link how, int fd, int dir, const std::string& name) {
  if (how == Link::kEmptyPath) return ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, path, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int FileMaker::LinkUnnamed(int fd, int dir, std::string& temp) {
  for (int tries = 0; tries < kTries; ++tries) {
    std::string name = TempName();
    int err = LinkAs(link_, fd, dir, name);
    if (err == 0) {
      temp = std::move(name);
      return 0;
    }
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

FileMaker::Link FileMaker::Probe(int dir) {
  // Linking an unnamed file by its descriptor needs CAP_DAC_READ_SEARCH;
  // through /proc it needs /proc. Which one works is a property of the process.
  platform::UniqueFd empty(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!empty.valid()) return NoUnnamedFiles(errno) ? Link::kUnknown : Link::kNone;
  for (Link how : {Link::kEmptyPath, Link::kProcFd}) {
    std::string name = TempName();
    if (LinkAs(how, empty.get(), dir, name) == 0) {
      ::unlinkat(dir, name.c_str(), 0);
      return how;
    }
  }
  return Link::kNone;
}

}  // namespace tpa::archive
