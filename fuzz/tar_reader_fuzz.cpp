// Fuzzes the tar reader: any input must end in entries or an error, never a
// crash, a hang or memory that grows with a size the input declares.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "archive/tar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunks[] = {1, 7, 512, 4096, std::numeric_limits<std::size_t>::max()};
  // The input's first byte picks the size of the reads that hand out the rest.
  tpa::archive::MemoryReader in({reinterpret_cast<const char*>(data) + 1, size - 1}, chunks[data[0] % 5]);
  tpa::archive::TarReader tar(in);
  char buf[8192];
  for (;;) {
    tpa::Result<bool> next = tar.Next();
    if (!next.ok() || !*next) return 0;
    tpa::archive::ByteStream& entry = tar.data();
    // Some entries are read to the end (holes skipped past a first read of
    // zeros), others left for Next to pass over.
    if (data[0] & 0x80) continue;
    bool first = true;
    for (;;) {
      if (!first && entry.SkipHole(std::numeric_limits<std::uint64_t>::max()) > 0) continue;
      first = false;
      tpa::Result<std::size_t> n = entry.Read(buf);
      if (!n.ok()) return 0;
      if (*n == 0) break;
    }
  }
}
