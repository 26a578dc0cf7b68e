// Inflater: raw deflate data (RFC 1951) decompressed for the gzip reader, with
// the CRC-32 and length of what comes out. The backend is chosen at build time:
// ISA-L's igzip, opened on first use (isal.h), or zlib, linked in, which a
// fully static program needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"

namespace tpa::archive {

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
  // An error names the backend library when it cannot be loaded.
  static Result<Inflater> New();

  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;
  ~Inflater();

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
  struct State;
  explicit Inflater(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tpa::archive
