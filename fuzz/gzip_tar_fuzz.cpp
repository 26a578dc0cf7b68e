// Fuzzes the path of a .tar.gz archive: gzip stream, tar entries, and the
// check of the stream's rest after the end of the archive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "tpa/archive/gzip_reader.h"
#include "tpa/archive/tar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tpa::archive::MemoryReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  tpa::Result<std::unique_ptr<tpa::archive::GzipReader>> gz = tpa::archive::GzipReader::Open(in);
  if (!gz.ok()) return 0;
  tpa::archive::TarReader tar(**gz);
  static char buf[1 << 16];
  for (;;) {
    tpa::Result<bool> next = tar.Next();
    if (!next.ok()) return 0;
    if (!*next) break;
    tpa::archive::ByteStream& entry = tar.data();
    for (;;) {
      if (entry.SkipHole(std::numeric_limits<std::uint64_t>::max()) > 0) continue;
      tpa::Result<std::size_t> n = entry.Read(buf);
      if (!n.ok()) return 0;
      if (*n == 0) break;
    }
  }
  (*gz)->Drain().IgnoreError();
  return 0;
}
