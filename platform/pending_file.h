// PendingFile: a new file in a directory, written before it takes its name,
// then put in place in one step, so that readers of the name see the old file
// or the new one, never a mix. The state file's save and the extraction's
// replacements share it. PendingLink does the same for a symbolic link.
//
// It is an unnamed file (O_TMPFILE) where the file system allows it: a process
// killed while writing it leaves nothing behind. It gets a short hidden name
// (".tpa-" and twelve hex digits) only just before the rename; where the file
// system has no unnamed files it is made under such a name from the start,
// with O_EXCL. A hidden name is removed when the file goes uncommitted.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "tpa/platform/internal/fd.h"

namespace tpa::platform {

class PendingFile {
 public:
  enum class Kind {
    kAuto,   // unnamed where the file system allows, else named
    kNamed,  // under a hidden name from the start
  };

  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();

  // A new file in the directory `dir` (which must outlive it) with permission
  // bits `mode` (less the umask); 0 or the errno value.
  int Create(int dir, mode_t mode, Kind kind = Kind::kAuto);

  int fd() const { return fd_.get(); }

  // Gives an unnamed file its hidden name in the directory; 0 (also when it
  // has one) or the errno value. Linking an unnamed file needs, by kernel and
  // privileges, either its descriptor or /proc: the way that works is found
  // on the first call and kept for the process.
  int Name();

  // Puts the file in place of `name` in its directory, naming it first when
  // needed and closing it (fd() is then -1) before it takes the name, so
  // that it is never at the name while open for writing. With `exchange`,
  // the two names are swapped and the old file, now under the hidden name,
  // is removed (new_file.cpp says why); else it is renamed over `name`. 0 or
  // the errno value, with `op` the operation that failed ("link", "close",
  // "rename", "remove"); on failure the old file stays where it was, but
  // when only its removal failed.
  int Commit(const char* name, bool exchange, std::string_view& op);

 private:
  int dir_ = -1;
  UniqueFd fd_;
  std::string hidden_;  // the hidden name while the file has one
};

// A symbolic link made under a hidden name (as a named PendingFile's) beside
// the name it is to take, then renamed over that name. A kill between the two
// steps leaves the hidden link; a link that goes uncommitted is removed.
class PendingLink {
 public:
  PendingLink() = default;
  PendingLink(const PendingLink&) = delete;
  PendingLink& operator=(const PendingLink&) = delete;
  ~PendingLink();

  // A new link holding `target` in the directory `dir` (which must outlive
  // it); 0 or the errno value.
  int Create(int dir, const char* target);

  // Renames the link over `name` in its directory; 0 or the errno value.
  int Commit(const char* name);

 private:
  int dir_ = -1;
  std::string hidden_;
};

}  // namespace tpa::platform
