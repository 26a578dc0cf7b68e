// NewFile: a regular file that an extraction writes whole. Where the name is
// free the file is created there at once (nothing else can be at it); where
// something stands at the name, the data goes to a new file beside it
// (platform/pending_file.h), which takes the name's place once complete, so
// readers of the name only ever see the old file or the new one, and a link,
// pipe or device at the name is replaced rather than written through.
// MakeSymlink puts a symbolic link in place the same way.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/platform/pending_file.h"

namespace tpa::archive {

// How a replacement is written before it takes the name's place.
enum class Replace {
  kAuto,       // an unnamed O_TMPFILE, named just before it goes in place,
               // where the file system and the process allow it; else kNamedTemp
  kNamedTemp,  // a file of a short hidden name made with O_EXCL
};

class NewFile {
 public:
  NewFile(NewFile&&) noexcept = default;
  NewFile& operator=(NewFile&&) = delete;
  // A replacement that was not committed is removed as it goes.
  ~NewFile() = default;

  int fd() const { return replacement_ ? replacement_->fd() : fd_.get(); }
  // Puts the data in place and closes the file (fd() is then -1): a fresh
  // file is closed; a replacement is closed, then takes the name's place, so
  // it is never at the name while open for writing (which would make running
  // it fail with ETXTBSY). Errors are worded "OP SHOWN: reason".
  Error Commit();

 private:
  friend class FileMaker;
  NewFile(const char* name, std::string_view shown) : name_(name), shown_(shown) {}

  const char* name_;  // NUL-terminated, owned by the caller
  std::string_view shown_;
  platform::UniqueFd fd_;                             // a fresh file
  std::optional<platform::PendingFile> replacement_;  // or a replacement
};

// Makes the files of one extraction; holds what it learnt of the system:
// whether unnamed files can be named, which is tried once, on an empty one,
// before any data is written to one.
class FileMaker {
 public:
  explicit FileMaker(Replace how = Replace::kAuto) : how_(how) {}

  // A new file for `name` in the directory `dir`. A fresh file gets 0755
  // less the umask; a replacement of a regular file takes its permission bits
  // (0777 only), of anything else 0755 less the umask. A directory at the
  // name fails with EISDIR. Errors are worded "OP SHOWN: reason", `shown`
  // naming the path in messages. `name`, `shown` and `dir` must outlive the
  // file (names from archives can be long: they are not copied).
  Result<NewFile> Create(int dir, const char* name, std::string_view shown);

 private:
  Error OpenReplacement(NewFile& f, int dir, mode_t mode, bool keep_mode);

  Replace how_;
  bool probed_ = false;
};

// Makes a symbolic link holding `target` at `name` in the directory `dir`:
// at once where the name is free; where a non-directory stands at it, under a
// hidden name beside it that is then renamed over the name, so readers see
// the old entry or the link, never nothing. A directory at the name fails
// with EEXIST. Errors are worded "symlink TARGET SHOWN: reason", or with the
// step that failed ("rename SHOWN: reason").
[[nodiscard]] Error MakeSymlink(int dir, const char* target, const char* name, std::string_view shown);

}  // namespace tpa::archive
