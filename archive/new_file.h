// NewFile: a regular file that an extraction writes whole. Where the name is
// free the file is created there at once (nothing else can be at it); where
// something stands at the name, the data goes to a new file beside it, which
// is renamed over the name once complete, so readers of the name only ever
// see the old file or the new one, and a link, pipe or device at the name is
// replaced rather than written through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/platform/internal/fd.h"

namespace tpa::archive {

// How a replacement is written before it is renamed into place.
enum class Replace {
  kAuto,       // an unnamed O_TMPFILE, linked in just before the rename, where
               // the file system and the process allow it; else kNamedTemp
  kNamedTemp,  // a hidden file of a short random name made with O_EXCL
};

class FileMaker;

class NewFile {
 public:
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  // Removes a temporary file left by a replacement that was not committed.
  ~NewFile();

  int fd() const { return fd_.get(); }
  // Puts the data in place: nothing to do for a fresh file; a replacement is
  // renamed over the name. Errors are worded "rename SHOWN: reason".
  Error Commit();

 private:
  friend class FileMaker;
  NewFile(FileMaker& maker, int dir, const char* name, std::string_view shown)
      : maker_(&maker), dir_(dir), name_(name), shown_(shown) {}

  FileMaker* maker_;
  int dir_;
  const char* name_;  // NUL-terminated, owned by the caller
  std::string_view shown_;
  platform::UniqueFd fd_;
  bool replacing_ = false;
  bool unnamed_ = false;   // an O_TMPFILE not linked in yet
  std::string temp_;       // the temporary name while one is on disk
};

// Makes the files of one extraction; holds what it learnt about the system
// (whether unnamed files can be linked in) and the source of temporary names.
class FileMaker {
 public:
  explicit FileMaker(Replace how = Replace::kAuto);

  // A new file for `name` in the directory `dir`. A fresh file gets 0755
  // less the umask; a replacement of a regular file takes its permission bits
  // (0777 only), of anything else 0755 less the umask. A directory at the
  // name fails with EISDIR. Errors are worded "OP SHOWN: reason", `shown`
  // naming the path in messages. `name` and `shown` must outlive the file
  // (names from archives can be long: they are not copied).
  Result<NewFile> Create(int dir, const char* name, std::string_view shown);

 private:
  friend class NewFile;
  enum class Link { kUnknown, kEmptyPath, kProcFd, kNone };

  Error OpenReplacement(NewFile& f, mode_t mode, bool keep_mode);
  // Links the unnamed file `fd` into `dir` under a fresh temporary name.
  int LinkUnnamed(int fd, int dir, std::string& temp);
  int LinkAs(Link how, int fd, int dir, const std::string& name);
  // Whether unnamed files can be linked in at all, tried once on an empty one.
  Link Probe(int dir);
  std::string TempName();

  Replace how_;
  Link link_ = Link::kUnknown;
  std::uint64_t seed_;
};

}  // namespace tpa::archive
