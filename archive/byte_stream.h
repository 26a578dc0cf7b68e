// ByteStream: the sequential source of bytes that the file reader, the gzip
// reader and the tar reader's entry data share, and the streamed copy of one
// into a file (inside the kernel where both ends allow it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tpa/base/error.h"
#include "tpa/base/result.h"

namespace tpa::archive {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Reads up to buf.size() bytes; 0 only at the end of the stream (or for an empty buf).
  virtual Result<std::size_t> Read(std::span<char> buf) = 0;

  // At a run of zero bytes that need not be written (a hole of a sparse file),
  // passes over up to `max` of them and returns how many; 0 anywhere else.
  virtual std::uint64_t SkipHole(std::uint64_t /*max*/) { return 0; }

  // Whether Transfer can move the next bytes straight from a file to a file.
  virtual bool CanTransfer() const { return false; }
  // Moves up to `max` bytes into `out_fd` at `out_offset` without passing
  // them through this process (the file offset of `out_fd` is neither used
  // nor moved); 0 at the end of the stream. An ErrnoRep error with EXDEV,
  // EINVAL, ENOSYS, EOPNOTSUPP or EPERM means the kernel refuses this pair of
  // files and nothing was moved.
  virtual Result<std::size_t> Transfer(int out_fd, std::uint64_t out_offset, std::size_t max);

  // A stream over a file can also be read at explicit offsets, so that a
  // reader that reads ahead can still hand a later range of the file to the
  // kernel. Position() is the offset the next Read starts at; ReadAt and
  // TransferAt leave it where it is.
  virtual bool Positional() const { return false; }
  virtual std::uint64_t Position() const { return 0; }
  virtual Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> buf);
  // Transfer of the bytes from `offset` on.
  virtual Result<std::size_t> TransferAt(std::uint64_t offset, int out_fd, std::uint64_t out_offset, std::size_t max);
};

// Reads a file descriptor that someone else owns, from the offset it has when
// the reader is made: a file with pread(2) and copy_file_range(2) at an
// offset the reader keeps itself (the descriptor's own is left alone),
// anything else (a pipe) with read(2).
class FdReader : public ByteStream {
 public:
  // `name` stands for the file in error messages ("read NAME: ...").
  FdReader(int fd, std::string name);

  Result<std::size_t> Read(std::span<char> buf) override;
  bool CanTransfer() const override { return positional_ && transferable_; }
  Result<std::size_t> Transfer(int out_fd, std::uint64_t out_offset, std::size_t max) override;

  bool Positional() const override { return positional_; }
  std::uint64_t Position() const override { return offset_; }
  Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> buf) override;
  Result<std::size_t> TransferAt(std::uint64_t offset, int out_fd, std::uint64_t out_offset, std::size_t max) override;

 private:
  int fd_;
  std::string name_;
  std::uint64_t offset_ = 0;
  bool positional_ = false;
  bool transferable_ = true;  // cleared once the kernel refuses a transfer
};

// Reads bytes held in memory, at most `chunk` per read (to play a slow source).
class MemoryReader : public ByteStream {
 public:
  explicit MemoryReader(std::string_view data, std::size_t chunk = SIZE_MAX) : data_(data), chunk_(chunk) {}
  Result<std::size_t> Read(std::span<char> buf) override {
    const std::size_t n = std::min({buf.size(), chunk_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  std::string_view data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// The size of the blocks that copies and readers move at once.
inline constexpr std::size_t kBlockSize = 256 << 10;

// Copies the rest of `in` into the file `out_fd` from `out_offset` on (its
// start by default; the descriptor's own offset is neither used nor moved),
// in kernel transfers where possible and in blocks of `buffer` otherwise,
// holes left as holes; returns the bytes copied, holes included. Errors of
// `in` come back unchanged; write errors name `out_name` ("write NAME: no
// space left on device").
Result<std::uint64_t> CopyToFd(ByteStream& in, int out_fd, std::string_view out_name, std::span<char> buffer,
                               std::uint64_t out_offset = 0);

}  // namespace tpa::archive
