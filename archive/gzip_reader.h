// GzipReader: a gzip stream (RFC 1952) decompressed through ISA-L or zlib
// (inflate.h), members that follow one another read as one stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "tpa/archive/byte_stream.h"
#include "tpa/archive/inflate.h"
#include "tpa/archive/input_buffer.h"
#include "tpa/base/error.h"
#include "tpa/base/result.h"

namespace tpa::archive {

class GzipReader : public ByteStream {
 public:
  // Reads and checks the header of the first member of `in`, which must outlive the reader.
  static Result<std::unique_ptr<GzipReader>> Open(ByteStream& in);
  ~GzipReader() override;

  // Decompressed bytes; a member's CRC-32 and length are checked when its end
  // is read, and an input that ends inside a member is an error. Bytes after
  // a member that do not start another one (1f 8b) end the stream unread.
  Result<std::size_t> Read(std::span<char> buf) override;

  // Reads the stream to its end, output discarded, so that every member left is checked.
  Error Drain();

  GzipReader(ByteStream& in, Inflater inflater);  // use Open

 private:
  enum class Phase { kHeader, kBody, kTrailer, kEnd };

  // Makes at least `n` input bytes available when the input has them; false at its end.
  Result<bool> Fill(std::size_t n);
  Error ReadHeader();
  Error ReadTrailer();

  ByteStream& in_;
  Inflater inflater_;
  InputBuffer input_;
  Phase phase_ = Phase::kHeader;
  int member_ = 0;  // the number of the member being read, from 1
};

}  // namespace tpa::archive
