/*
 * Hands both calls on to the archive library and returns its Error to the caller.
 */
#include "tpa/sdk/untar.h"

#include "tpa/archive/extract.h"

namespace tpa::sdk {

Error UnTar(std::string_view archive, std::string_view dir) { return archive::Extract(archive, dir); }

Error createFileWithReader(std::string_view path, archive::ByteStream& in) {
  return archive::WriteFileInPlace(path, in);
}

}  // namespace tpa::sdk
