// UnTar: unpacks a tar archive, plain or gzip-compressed, into a directory.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "tpa/archive/byte_stream.h"
#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/platform/internal/fd.h"

namespace tpa::sdk {

// Unpacks `archive` (chosen by its extension: ".tar" plain, ".gz" gzip) into
// `dir`, or into the working directory when `dir` is empty. Regular files,
// symbolic links and directories are created in archive order; a regular file
// replaces whatever stands at its path (a directory excepted) and is new
// there: permission 0755, or that of the regular file it replaces. A symbolic
// link replaces a non-directory at its path in the same way. Any other
// entry kind stops the extraction with an error, and so does an entry that
// would create or change anything outside `dir`.
[[nodiscard]] Error UnTar(std::string_view archive, std::string_view dir);

// An archive opened once, so that what reads it before it is unpacked (a
// check against its published checksum, say) and UnTar read the same file,
// whatever is renamed over its path in between.
//
//   TPA_ASSIGN_OR_RETURN(sdk::Archive archive, sdk::Archive::Open(path));
//   TPA_RETURN_IF_ERROR(CheckDigest(archive.fd()));
//   return sdk::UnTar(archive, dir);
class Archive {
 public:
  // Opens `path` for reading: "open PATH: reason", as UnTar reports it. A
  // FIFO at the path never holds the open up.
  static Result<Archive> Open(std::string_view path);

  // The open file, for reading; UnTar starts again from its first byte.
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

 private:
  Archive(platform::UniqueFd fd, std::string_view path) : fd_(std::move(fd)), path_(path) {}

  platform::UniqueFd fd_;
  std::string path_;
};

// UnTar of the opened `archive`, from its first byte whatever was read of it
// before; its path's extension chooses the kind, as above.
[[nodiscard]] Error UnTar(const Archive& archive, std::string_view dir);

// Whether UnTar reads the archive at `archive` at all: its extension (from the
// last "." of its last element) names one of the kinds, ".gz" or ".tar". An
// archive of any other name UnTar refuses unread.
bool Extractable(std::string_view archive);

// Writes all of `in` into the file at `path`, created with permission 0755 when
// missing; an existing file is written from its first byte and cut to the new length.
[[nodiscard]] Error createFileWithReader(std::string_view path, archive::ByteStream& in);

}  // namespace tpa::sdk
