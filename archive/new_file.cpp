#include "tpa/archive/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tpa/base/format.h"
#include "tpa/platform/internal/errno_error.h"

namespace tpa::archive {
namespace {

using platform::ErrnoError;
using platform::PendingFile;
using platform::PendingLink;

// A name removed by another process between two looks is looked at again.
constexpr int kTries = 16;
constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Makes an entry at `name` in `dir` with `create` (0 or the errno value,
// EEXIST when the name is taken). 0 with `taken` 0 when made; 0 with `taken`
// the mode of what stands at the name (a link not followed) when that is
// taken; or the errno value.
template <typename Create>
int CreateUnlessTaken(int dir, const char* name, mode_t& taken, Create create) {
  for (int tries = 0; tries < kTries; ++tries) {
    taken = 0;
    if (const int err = create(); err != EEXIST) return err;
    struct stat st = {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      taken = st.st_mode;
      return 0;
    }
    if (errno != ENOENT) return errno;  // ENOENT: removed meanwhile, the name is free again
  }
  return EEXIST;
}

}  // namespace

Error NewFile::Commit() {
  if (!replacement_) {
    // Closed at once, so the file can be run while the extraction goes on.
    if (::close(fd_.release()) != 0 && errno != EINTR) return ErrnoError("close", shown_, errno);
    return {};
  }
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
  mode_t taken = 0;
  const int err = CreateUnlessTaken(dir, name, taken, [&] {
    f.fd_.reset(::openat(dir, name, kCreate, 0755));
    return f.fd_.valid() ? 0 : errno;
  });
  if (err != 0) return ErrnoError("open", shown, err);
  if (taken == 0) return Result<NewFile>(std::move(f));
  if (S_ISDIR(taken)) return ErrnoError("open", shown, EISDIR);
  // A regular file hands its permission on; a link, pipe or device counts as no file.
  const bool keep_mode = S_ISREG(taken);
  TPA_RETURN_IF_ERROR(OpenReplacement(f, dir, keep_mode ? taken & 0777 : 0755, keep_mode));
  return Result<NewFile>(std::move(f));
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

Error MakeSymlink(int dir, const char* target, const char* name, std::string_view shown) {
  auto fail = [&](std::string_view op, int err) {
    return ErrnoError(op, op == "symlink" ? Format("%s %s", target, shown) : std::string(shown), err);
  };
  mode_t taken = 0;
  const int err = CreateUnlessTaken(dir, name, taken, [&] { return ::symlinkat(target, dir, name) == 0 ? 0 : errno; });
  if (err != 0) return fail("symlink", err);
  if (taken == 0) return {};
  if (S_ISDIR(taken)) return fail("symlink", EEXIST);
  // Made and renamed at once: the window in which a kill leaves the hidden link stays small.
  PendingLink link;
  if (const int made = link.Create(dir, target)) return fail("symlink", made);
  if (const int renamed = link.Commit(name)) return fail("rename", renamed);
  return {};
}

}  // namespace tpa::archive
