// Inflater: raw deflate data (RFC 1951) decompressed for the gzip reader, with
// the CRC-32 and length of what comes out. It inflates through ISA-L's igzip
// when that library can be loaded (isal.h), and otherwise through the
// system's zlib, loaded then (linked into the fully static build): a runner
// without ISA-L is slower at gzip, not unable. A build configured for zlib
// alone (the fully static one) never tries ISA-L.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "tpa/base/result.h"

namespace tpa::archive {

class InflateBackend;

// What one Inflate call did.
struct InflateStep {
  std::size_t used = 0;      // input bytes taken
  std::size_t produced = 0;  // output bytes written
  bool end = false;          // the deflate data ended in this call
  // At the end, the input bytes that the decoder had taken past the deflate
  // data, to be read again: igzip reads ahead by whole words, zlib never does.
  std::array<char, 8> ahead{};
  std::size_t ahead_size = 0;
};

class Inflater {
 public:
  // ISA-L's decoder when the library loads, else zlib's; nothing is logged
  // about the choice. An error only when zlib cannot be loaded or set up
  // either: "gzip: cannot load libz.so.1: ..." names the library.
  static Result<Inflater> New();

  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;
  ~Inflater();

  // "isal" or "zlib": the library this inflater decodes with.
  std::string_view backend() const;

  // Starts the deflate data of the next member: output, CRC-32 and length from zero.
  void Reset();

  // Inflates the bytes of `in` into `out`. An error says what is wrong with
  // the data ("invalid deflate block"); after one the inflater needs a Reset.
  Result<InflateStep> Inflate(std::span<const char> in, std::span<char> out);

  // The CRC-32 and the length modulo 2^32 of the output since Reset, as a
  // gzip member's trailer holds them.
  std::uint32_t crc() const;
  std::uint32_t size() const;

  // The CRC-32 of `data` continued from `crc` (0 to start), for header checksums.
  std::uint32_t Crc32(std::uint32_t crc, std::span<const char> data) const;

 private:
  explicit Inflater(std::unique_ptr<InflateBackend> backend);
  std::unique_ptr<InflateBackend> backend_;
};

// Test seam: while set, New acts as on a machine where ISA-L cannot be
// loaded and hands out zlib's decoder. Nothing but tests calls it.
void SetIsalUnavailableForTesting(bool unavailable);

}  // namespace tpa::archive
