#include "tpa/archive/byte_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "tpa/platform/internal/errno_error.h"

namespace tpa::archive {
namespace {

// The errors of copy_file_range(2) that mean "not between these two files".
bool RefusedTransfer(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM;
}

Error WriteAll(int fd, std::span<const char> data, std::uint64_t at, std::string_view name) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::ErrnoError("write", name, errno);
    }
    if (n == 0) return platform::ErrnoError("write", name, EIO);
    data = data.subspan(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return {};
}

// Writes into one file at increasing offsets of its own, leaving holes as holes.
class Output {
 public:
  Output(int fd, std::string_view name, std::uint64_t at) : fd_(fd), name_(name), at_(at) {}

  std::uint64_t at() const { return at_; }

  Error Write(std::span<const char> data) {
    TPA_RETURN_IF_ERROR(WriteAll(fd_, data, at_, name_));
    Advance(data.size());
    return {};
  }

  void Advance(std::uint64_t n) {
    at_ += n;
    hole_at_end_ = false;
  }

  // Passes over `n` zero bytes. Bytes an older file left after the current
  // offset are cut first, so that the hole reads as zeros.
  Error Hole(std::uint64_t n) {
    if (n > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - at_) {
      return platform::ErrnoError("write", name_, EFBIG);
    }
    if (!cut_) {
      struct stat st = {};
      if (::fstat(fd_, &st) != 0) return platform::ErrnoError("stat", name_, errno);
      if (static_cast<std::uint64_t>(st.st_size) > at_ && ::ftruncate(fd_, static_cast<off_t>(at_)) != 0) {
        return platform::ErrnoError("truncate", name_, errno);
      }
      cut_ = true;
    }
    at_ += n;
    hole_at_end_ = true;
    return {};
  }

  // A hole at the end still has to give the file its size.
  Error Finish() {
    if (hole_at_end_ && ::ftruncate(fd_, static_cast<off_t>(at_)) != 0) {
      // Past the largest file the file system holds (EFBIG, or EINVAL for
      // lengths off_t cannot hold) the hole could not have been written.
      if (errno == EFBIG || errno == EINVAL) return platform::ErrnoError("write", name_, EFBIG);
      return platform::ErrnoError("truncate", name_, errno);
    }
    return {};
  }

 private:
  int fd_;
  std::string_view name_;
  std::uint64_t at_;
  bool cut_ = false;
  bool hole_at_end_ = false;
};

}  // namespace

Result<std::size_t> ByteStream::Transfer(int, std::uint64_t, std::size_t) {
  return platform::ErrnoError("copy_file_range", "stream", EINVAL);
}

Result<std::size_t> ByteStream::ReadAt(std::uint64_t, std::span<char>) {
  return platform::ErrnoError("pread", "stream", ESPIPE);
}

Result<std::size_t> ByteStream::TransferAt(std::uint64_t, int, std::uint64_t, std::size_t) {
  return platform::ErrnoError("copy_file_range", "stream", EINVAL);
}

FdReader::FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  // Pipes and sockets have no offset: they are read as they come.
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  positional_ = at >= 0;
  offset_ = positional_ ? static_cast<std::uint64_t>(at) : 0;
}

Result<std::size_t> FdReader::Read(std::span<char> buf) {
  if (positional_) {
    Result<std::size_t> n = ReadAt(offset_, buf);
    if (n.ok()) offset_ += *n;
    return n;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return platform::ErrnoError("read", name_, errno);
  }
}

Result<std::size_t> FdReader::ReadAt(std::uint64_t offset, std::span<char> buf) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::size_t{0};
  for (;;) {
    ssize_t n = ::pread(fd_, buf.data(), buf.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return platform::ErrnoError("read", name_, errno);
  }
}

Result<std::size_t> FdReader::Transfer(int out_fd, std::uint64_t out_offset, std::size_t max) {
  Result<std::size_t> n = TransferAt(offset_, out_fd, out_offset, max);
  if (n.ok()) offset_ += *n;
  return n;
}

Result<std::size_t> FdReader::TransferAt(std::uint64_t offset, int out_fd, std::uint64_t out_offset, std::size_t max) {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (!positional_ || !transferable_) return ByteStream::TransferAt(offset, out_fd, out_offset, max);
  if (offset > kLargest) return std::size_t{0};
  if (out_offset > kLargest) return platform::ErrnoError("write", "", EFBIG);
  // One call moves at most 1 GiB; larger counts gain nothing.
  max = std::min<std::size_t>(max, std::size_t{1} << 30);
  for (;;) {
    auto in_at = static_cast<off_t>(offset);
    auto out_at = static_cast<off_t>(out_offset);
    ssize_t n = ::copy_file_range(fd_, &in_at, out_fd, &out_at, max, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    int err = errno;
    if (RefusedTransfer(err)) transferable_ = false;
    return platform::ErrnoError("copy_file_range", name_, err);
  }
}

Result<std::uint64_t> CopyToFd(ByteStream& in, int out_fd, std::string_view out_name, std::span<char> buffer,
                               std::uint64_t out_offset) {
  Output out(out_fd, out_name, out_offset);
  std::uint64_t copied = 0;
  bool kernel = true;
  for (;;) {
    if (std::uint64_t hole = in.SkipHole(std::numeric_limits<std::uint64_t>::max())) {
      TPA_RETURN_IF_ERROR(out.Hole(hole));
      copied += hole;
      continue;
    }
    if (kernel && in.CanTransfer()) {
      Result<std::size_t> n = in.Transfer(out_fd, out.at(), std::numeric_limits<std::size_t>::max());
      if (n.ok()) {
        if (*n == 0) break;
        out.Advance(*n);
        copied += *n;
        continue;
      }
      const auto* errno_rep = n.error().As<platform::ErrnoRep>();
      if (errno_rep == nullptr) return n.error();
      if (!RefusedTransfer(errno_rep->err())) return platform::ErrnoError("write", out_name, errno_rep->err());
      kernel = false;  // the rest goes through the buffer
      continue;
    }
    TPA_ASSIGN_OR_RETURN(std::size_t n, in.Read(buffer));
    if (n == 0) break;
    TPA_RETURN_IF_ERROR(out.Write(buffer.first(n)));
    copied += n;
  }
  TPA_RETURN_IF_ERROR(out.Finish());
  return copied;
}

}  // namespace tpa::archive
