// The tar reader's header blocks: a 512-byte block checked against its
// checksum and its fields read in the dialect its magic names (ustar.h lays
// the block out, tar_block.cpp says how each dialect's fields are read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tpa/archive/tar_reader.h"
#include "tpa/archive/ustar.h"
#include "tpa/base/error.h"

namespace tpa::archive::tar {

inline constexpr std::size_t kBlock = ustar::kBlockSize;
// In a GNU sparse extension block: whether another one follows.
inline constexpr std::size_t kGnuExtIsExtended = 504;

// One header block, checked and its fields read.
struct Block {
  std::int64_t at = 0;        // its offset in the archive
  char type_flag = '\0';      // as stored
  bool gnu_extended = false;  // an old GNU sparse map goes on in extension blocks
  TarHeader hdr;              // what the block itself says
};

// The text of a field up to its first NUL.
inline std::string_view CString(std::string_view f) {
  std::size_t nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
}

// Whether the block at `p` is all zero bytes (the end-of-archive marker).
bool IsZeroBlock(const char* p);

// Checks the kBlock bytes at `raw`, found at byte `at` of the archive, and reads its fields.
Error ReadHeaderBlock(const char* raw, std::int64_t at, Block& b);

// The zero bytes that round `size` up to whole blocks.
inline std::int64_t Padding(std::int64_t size) {
  constexpr auto block = static_cast<std::int64_t>(kBlock);
  return (block - size % block) % block;
}

}  // namespace tpa::archive::tar
