// Fuzzes the tar reader: any input must end in entries or an error, never a
// crash, a hang or memory that grows with a size the input declares. Each
// input is read twice, as a stream and as a file read at offsets (the reader
// then reads ahead and jumps over unread data), and both must see the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "tpa/archive/tar_reader.h"

namespace {

// Bytes in memory read as a file is: at any offset, at most `chunk` per read.
class MemoryFile : public tpa::archive::ByteStream {
 public:
  MemoryFile(std::string_view data, std::size_t chunk) : data_(data), chunk_(chunk) {}
  tpa::Result<std::size_t> Read(std::span<char> buf) override {
    tpa::Result<std::size_t> n = ReadAt(pos_, buf);
    pos_ += *n;
    return n;
  }
  bool Positional() const override { return true; }
  std::uint64_t Position() const override { return pos_; }
  tpa::Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> buf) override {
    if (offset >= data_.size()) return std::size_t{0};
    const std::size_t n = std::min({buf.size(), chunk_, data_.size() - static_cast<std::size_t>(offset)});
    std::copy_n(data_.data() + offset, n, buf.data());
    return n;
  }

 private:
  std::string_view data_;
  std::size_t chunk_;
  std::uint64_t pos_ = 0;
};

// What the reader handed over: each entry's header and a digest of its data,
// then the error that ended the archive, if any.
std::string Read(tpa::archive::ByteStream& in, bool skip_data) {
  tpa::archive::TarReader tar(in);
  std::string seen;
  char buf[8192];
  for (;;) {
    tpa::Result<bool> next = tar.Next();
    if (!next.ok()) return seen + "error: " + next.error().message();
    if (!*next) return seen;
    const tpa::archive::TarHeader& h = tar.header();
    seen += std::string(1, h.type_flag) + h.name + "|" + h.link_name + "|" + std::to_string(h.size) + "\n";
    // Some entries are read to the end (holes skipped past a first read of
    // zeros), others left for Next to pass over.
    if (skip_data) continue;
    std::uint64_t digest = 0;
    bool first = true;
    for (;;) {
      if (!first) {
        if (std::uint64_t hole = tar.data().SkipHole(std::numeric_limits<std::uint64_t>::max())) {
          digest = digest * 31 + hole;
          continue;
        }
      }
      first = false;
      tpa::Result<std::size_t> n = tar.data().Read(buf);
      if (!n.ok()) return seen + "error: " + n.error().message();
      if (*n == 0) break;
      for (std::size_t i = 0; i < *n; ++i) digest = digest * 131 + static_cast<unsigned char>(buf[i]);
    }
    seen += std::to_string(digest) + "\n";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunks[] = {1, 7, 512, 4096, std::numeric_limits<std::size_t>::max()};
  // The input's first byte picks the size of the reads that hand out the rest
  // and whether entries are passed over unread.
  const std::size_t chunk = chunks[data[0] % 5];
  const bool skip_data = (data[0] & 0x80) != 0;
  const std::string_view archive(reinterpret_cast<const char*>(data) + 1, size - 1);
  tpa::archive::MemoryReader stream(archive, chunk);
  MemoryFile file(archive, chunk);
  if (Read(stream, skip_data) != Read(file, skip_data)) std::abort();
  return 0;
}
