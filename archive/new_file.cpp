#include "tpa/archive/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tpa/platform/internal/errno_error.h"

namespace tpa::archive {
namespace {

using platform::ErrnoError;
using platform::PendingFile;

// A name removed by another process between two looks is looked at again.
constexpr int kTries = 16;
constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Error NewFile::Commit() {
  if (!replacement_) return {};
  // The two names are exchanged and the old file, now under the hidden name,
  // is removed. A plain rename over the name would do the same in one step,
  // but ext4 then starts writing the new file out at once (its guard for
  // programs that replace files without fsync), which made an install over an
  // existing one three times slower than a fresh one; exchanged, it costs what
  // removing the old file and writing a new one costs. Like the rest of the
  // extraction this aims at a whole file for readers and after a kill, not
  // after a power cut.
  std::string_view op;
  if (const int err = replacement_->Commit(name_, /*exchange=*/true, op)) return ErrnoError(op, shown_, err);
  return {};
}

Result<NewFile> FileMaker::Create(int dir, const char* name, std::string_view shown) {
  NewFile f(name, shown);
  for (int tries = 0; tries < kTries; ++tries) {
    f.fd_.reset(::openat(dir, name, kCreate, 0755));
    if (f.fd_.valid()) return Result<NewFile>(std::move(f));
    if (errno != EEXIST) return ErrnoError("open", shown, errno);
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: the name is free again
      return ErrnoError("open", shown, errno);
    }
    if (S_ISDIR(st.st_mode)) return ErrnoError("open", shown, EISDIR);
    // A regular file hands its permission on; a link, pipe or device counts as no file.
    const bool keep_mode = S_ISREG(st.st_mode);
    TPA_RETURN_IF_ERROR(OpenReplacement(f, dir, keep_mode ? st.st_mode & 0777 : 0755, keep_mode));
    return Result<NewFile>(std::move(f));
  }
  return ErrnoError("open", shown, EEXIST);
}

Error FileMaker::OpenReplacement(NewFile& f, int dir, mode_t mode, bool keep_mode) {
  // The data comes from a stream and cannot be written twice, so whether an
  // unnamed file can be named at all is tried first, on an empty one.
  if (how_ == Replace::kAuto && !probed_) {
    probed_ = true;
    PendingFile probe;
    if (probe.Create(dir, 0600) == 0 && probe.Name() != 0) how_ = Replace::kNamedTemp;
  }
  PendingFile& file = f.replacement_.emplace();
  const auto kind = how_ == Replace::kAuto ? PendingFile::Kind::kAuto : PendingFile::Kind::kNamed;
  if (const int err = file.Create(dir, mode, kind)) return ErrnoError("open", f.shown_, err);
  // The creation mode went through the umask; the old file's bits are kept as they were.
  if (keep_mode && ::fchmod(file.fd(), mode) != 0) return ErrnoError("chmod", f.shown_, errno);
  return {};
}

}  // namespace tpa::archive
