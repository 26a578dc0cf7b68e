#include "tpa/sdk/untar.h"

#include "tpa/archive/extract.h"

namespace tpa::sdk {

Error UnTar(std::string_view archive, std::string_view dir) { return archive::Extract(archive, dir); }

Result<Archive> Archive::Open(std::string_view path) {
  TPA_ASSIGN_OR_RETURN(platform::UniqueFd fd, archive::OpenArchive(path));
  return Archive(std::move(fd), path);
}

Error UnTar(const Archive& archive, std::string_view dir) {
  return archive::Extract(archive.fd(), archive.path(), dir);
}

bool Extractable(std::string_view archive) { return archive::Extractable(archive); }

Error createFileWithReader(std::string_view path, archive::ByteStream& in) {
  return archive::WriteFileInPlace(path, in);
}

}  // namespace tpa::sdk
