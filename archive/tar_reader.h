// TarReader: the entries of a tar archive (ustar, pax and GNU forms) read one
// after the other from a byte stream, each entry's data streamed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tpa/archive/byte_stream.h"
#include "tpa/archive/input_buffer.h"
#include "tpa/base/error.h"
#include "tpa/base/result.h"

namespace tpa::archive {
namespace tar {
struct Block;
struct Metadata;
struct Region;
}  // namespace tar

// What an entry's header says, after extended headers are merged into it.
struct TarHeader {
  // '0' regular (also for the old NUL flag, '5' when the name ends in "/"),
  // '1' hard link, '2' symbolic link, '5' directory, 'g' pax global header,
  // and any other flag as stored.
  char type_flag = '0';
  std::string name;
  std::string link_name;
  // The bytes data() reads: for a sparse file its full size, holes included.
  std::int64_t size = 0;
  std::int64_t mode = 0;
  std::int64_t uid = 0;
  std::int64_t gid = 0;
  std::int64_t mod_time = 0;  // seconds since the epoch
  std::string user_name;
  std::string group_name;
};

// Memory stays bounded whatever the archive says: each extended header (pax
// records, GNU long name or long link target, sparse map) may hold at most
// kMaxExtendedHeader bytes, and what the reader keeps of those before one
// entry (names, link target, the pax values it acts on) at most
// kMaxEntryMetadata together; beyond either the reader fails with an error
// naming the limit. From a file (ByteStream::Positional) headers and small
// data are read ahead through one buffer, and larger data is handed to the
// kernel from its offset.
class TarReader {
 public:
  static constexpr std::int64_t kMaxExtendedHeader = 1 << 20;
  static constexpr std::int64_t kMaxEntryMetadata = 1 << 20;

  // `in` must outlive the reader.
  explicit TarReader(ByteStream& in);
  ~TarReader();
  TarReader(const TarReader&) = delete;
  TarReader& operator=(const TarReader&) = delete;

  // Moves to the next entry, passing over what is left of the current one's
  // data. False at the end of the archive: two zero blocks, or the input
  // ending where a header would start.
  Result<bool> Next();

  const TarHeader& header() const { return header_; }

  // The current entry's data; a pax sparse file reads with its holes as zero
  // bytes, or passes over them with SkipHole. Empty for links, directories,
  // devices and pipes.
  ByteStream& data() { return data_; }

 private:
  class DataStream : public ByteStream {
   public:
    explicit DataStream(TarReader& r) : r_(r) {}
    Result<std::size_t> Read(std::span<char> buf) override { return r_.ReadData(buf); }
    std::uint64_t SkipHole(std::uint64_t max) override { return r_.SkipHole(max); }
    bool CanTransfer() const override { return r_.CanTransferData(); }
    Result<std::size_t> Transfer(int out_fd, std::uint64_t out_offset, std::size_t max) override {
      return r_.TransferData(out_fd, out_offset, max);
    }

   private:
    TarReader& r_;
  };

  // The steps of Next, one per kind of header.
  Result<bool> ReadNext();
  void Clear();  // forgets the entry before
  // The next header block; false at the end of the archive.
  Result<bool> ReadBlock(tar::Block& b);
  // After a zero block: the second one of the end marker, or the input's end.
  Error ReadEndMarker();
  Error ReadPaxHeader(const tar::Block& b, tar::Metadata& meta);
  Error ReadLongName(const tar::Block& b, tar::Metadata& meta);
  void StartGlobalHeader(tar::Block& b);
  Error StartEntry(tar::Block& b, tar::Metadata& meta);
  Error SkipGnuSparseExtensions();
  Error StartPaxSparse(tar::Metadata& meta);
  // An extended header's data, within the bound on each.
  Result<std::string> ReadExtended(const tar::Block& b, const char* what, tar::Metadata& meta);

  // Reads what follows the buffered bytes: from a file at the reader's own
  // offset, else the stream's next bytes.
  Result<std::size_t> ReadInput(std::span<char> buf);
  // Makes `n` bytes available in the buffer; false when the input ends first
  // (what it had stays buffered).
  Result<bool> Fill(std::size_t n);
  std::size_t Buffered() const { return input_.size(); }
  // Passes over `n` bytes that the buffer holds.
  void Consume(std::size_t n);
  // Passes over the rest of the current entry and its padding.
  Error SkipRest();
  void StartData(std::int64_t size);
  Error UnexpectedEnd() const;

  // The current entry's data.
  Result<std::size_t> ReadRaw(std::span<char> buf);  // the stored bytes, no holes
  Result<std::size_t> ReadData(std::span<char> buf);
  std::uint64_t SkipHole(std::uint64_t max);
  bool CanTransferData() const;
  Result<std::size_t> TransferData(int out_fd, std::uint64_t out_offset, std::size_t max);

  ByteStream& in_;
  DataStream data_;
  const bool positional_;     // `in_` is a file, read at offsets of the reader's own
  const std::uint64_t base_;  // where in that file the archive starts
  InputBuffer input_;
  std::int64_t offset_ = 0;  // bytes of the archive consumed

  TarHeader header_;
  std::int64_t raw_left_ = 0;  // stored data bytes of the current entry not yet read
  std::int64_t pad_ = 0;       // zero bytes after them, up to the next block
  bool sparse_ = false;
  std::vector<tar::Region> regions_;
  std::size_t region_ = 0;
  std::int64_t logical_ = 0;  // position in a sparse entry's full data
  bool done_ = false;
  Error failed_;
};

}  // namespace tpa::archive
