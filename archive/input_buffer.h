// InputBuffer: the read-ahead buffer that the tar and gzip readers share. The
// unread bytes sit at its front; Fill moves them there and reads more behind
// them from whatever source its caller names.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

#include "tpa/base/result.h"

namespace tpa::archive {

class InputBuffer {
 public:
  // Reads fill at most `capacity` bytes; `slack` more leave room for bytes put back.
  explicit InputBuffer(std::size_t capacity, std::size_t slack = 0)
      : buf_(std::make_unique_for_overwrite<char[]>(capacity + slack)), capacity_(capacity) {}

  // The unread bytes.
  const char* data() const { return buf_.get() + pos_; }
  std::size_t size() const { return end_ - pos_; }
  std::size_t capacity() const { return capacity_; }
  void Consume(std::size_t n) { pos_ += n; }

  // Makes `n` bytes (at most the capacity) available, calling
  // `read(std::span<char>) -> Result<std::size_t>` for more; false when it
  // returns 0 first (what it had stays buffered).
  template <typename Read>
  Result<bool> Fill(std::size_t n, Read&& read) {
    if (size() >= n) return true;
    MoveToFront();
    while (end_ < n) {
      TPA_ASSIGN_OR_RETURN(const std::size_t got, read(std::span<char>(buf_.get() + end_, capacity_ - end_)));
      if (got == 0) return false;
      end_ += got;
    }
    return true;
  }

  // Puts `bytes` back in front of the unread ones (at most the slack more
  // than were consumed since the last Fill).
  void PutBack(std::span<const char> bytes) {
    const std::size_t k = bytes.size();
    if (pos_ < k) {
      std::memmove(buf_.get() + k, buf_.get() + pos_, size());
      end_ += k - pos_;
      pos_ = k;
    }
    pos_ -= k;
    std::memcpy(buf_.get() + pos_, bytes.data(), k);
  }

 private:
  void MoveToFront() {
    if (pos_ == 0) return;
    std::memmove(buf_.get(), buf_.get() + pos_, size());
    end_ -= pos_;
    pos_ = 0;
  }

  std::unique_ptr<char[]> buf_;
  std::size_t capacity_;
  std::size_t pos_ = 0;  // the unread bytes are buf_[pos_, end_)
  std::size_t end_ = 0;
};

}  // namespace tpa::archive
