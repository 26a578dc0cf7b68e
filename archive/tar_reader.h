// TarReader: the entries of a tar archive (ustar, pax and GNU forms) read one
// after the other from a byte stream, each entry's data streamed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/byte_stream.h"
#include "base/error.h"
#include "base/result.h"

namespace tpa::archive {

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

class TarReader {
 public:
  // `in` must outlive the reader.
  explicit TarReader(ByteStream& in);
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
  struct Region {
    std::int64_t offset;
    std::int64_t length;
  };

  class DataStream : public ByteStream {
   public:
    explicit DataStream(TarReader& r) : r_(r) {}
    Result<std::size_t> Read(std::span<char> buf) override { return r_.ReadData(buf); }
    std::uint64_t SkipHole(std::uint64_t max) override { return r_.SkipHole(max); }
    bool CanTransfer() const override { return r_.CanTransferData(); }
    Result<std::size_t> Transfer(int out_fd, std::size_t max) override {
      return r_.TransferData(out_fd, max);
    }

   private:
    TarReader& r_;
  };

  Result<bool> ReadNext();
  // Makes `n` bytes available in the buffer; false when the input ends first
  // (what it had stays buffered).
  Result<bool> Fill(std::size_t n);
  // Reads the current entry's stored bytes (no holes).
  Result<std::size_t> ReadRaw(std::span<char> buf);
  Result<std::size_t> ReadData(std::span<char> buf);
  std::uint64_t SkipHole(std::uint64_t max);
  bool CanTransferData() const;
  Result<std::size_t> TransferData(int out_fd, std::size_t max);
  // Passes over the rest of the current entry and its padding.
  Error SkipRest();
  Result<std::string> ReadSpecial(std::int64_t size, const char* what);
  Error ReadSparseMap1(std::int64_t real_size);
  Error CheckRegions(std::int64_t real_size);
  Error UnexpectedEnd() const;

  ByteStream& in_;
  DataStream data_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;  // unread bytes are buf_[pos_, end_)
  std::size_t end_ = 0;
  std::int64_t offset_ = 0;  // bytes of the stream consumed
  bool transfer_source_;     // read headers block by block, leaving data to transfers

  TarHeader header_;
  std::int64_t raw_left_ = 0;  // stored data bytes of the current entry not yet read
  std::int64_t pad_ = 0;       // zero bytes after them, up to the next block
  bool sparse_ = false;
  std::vector<Region> regions_;
  std::size_t region_ = 0;
  std::int64_t logical_ = 0;  // position in a sparse entry's full data
  bool done_ = false;
  Error failed_;
};

}  // namespace tpa::archive
