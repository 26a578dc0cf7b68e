// The header block of a tar entry, as its reader and its writers (the testing
// aids' and the tests' own) lay it out: 512 bytes of fixed fields in the ustar
// layout, the dialects' magic words, and the checksum rule. How the reader
// tells the dialects apart and reads their fields is in tar_block.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tpa::archive::ustar {

inline constexpr std::size_t kBlockSize = 512;

// The fields in their order. Numeric ones are octal text, right-aligned and
// ended by a NUL or a space; texts are NUL-terminated where shorter than
// their field.
struct Header {
  char name[100];
  char mode[8];
  char uid[8];
  char gid[8];
  char size[12];
  char mtime[12];
  char chksum[8];
  char typeflag;
  char linkname[100];
  char magic[6];
  char version[2];
  char uname[32];
  char gname[32];
  char devmajor[8];
  char devminor[8];
  char prefix[155];  // star: prefix[131], atime[12], ctime[12], pad[8], trailer[4]
  char pad[12];
};
static_assert(sizeof(Header) == kBlockSize);
static_assert(offsetof(Header, chksum) == 148 && offsetof(Header, typeflag) == 156);
static_assert(offsetof(Header, magic) == 257 && offsetof(Header, prefix) == 345);

// The magic and version of ustar (and pax), and of GNU tar; a block with
// neither is in the old v7 layout.
inline constexpr std::string_view kMagic{"ustar\0", 6};
inline constexpr std::string_view kVersion{"00", 2};
inline constexpr std::string_view kGnuMagic{"ustar ", 6};
inline constexpr std::string_view kGnuVersion{" \0", 2};

// What other dialects keep in the prefix's bytes. star shortens the prefix
// and ends the block with "tar\0"; GNU keeps times and an old sparse map
// there, and a byte that is not NUL when the map goes on in extension blocks.
inline constexpr std::size_t kStarPrefixSize = 131;
inline constexpr std::size_t kStarTrailer = 508;
inline constexpr std::string_view kStarTrailerText{"tar\0", 4};
inline constexpr std::size_t kGnuIsExtended = 482;

// The checksum: the sum of the block's bytes with the checksum field counted
// as eight spaces, the bytes taken as unsigned. Some old tools summed them as
// signed (`as_signed`), which a reader accepts as well.
inline std::int64_t Checksum(const char* block, bool as_signed = false) {
  constexpr std::size_t from = offsetof(Header, chksum);
  constexpr std::size_t to = from + sizeof(Header::chksum);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    const char c = i >= from && i < to ? ' ' : block[i];
    sum += as_signed ? static_cast<signed char>(c) : static_cast<unsigned char>(c);
  }
  return sum;
}

inline std::int64_t Checksum(const Header& h) { return Checksum(reinterpret_cast<const char*>(&h)); }

// The checksum field as writers fill it: six octal digits, a NUL and a space.
inline void PutChecksum(Header& h, std::uint32_t sum) {
  for (std::size_t i = 6; i-- > 0; sum >>= 3) h.chksum[i] = static_cast<char>('0' + (sum & 7));
  h.chksum[6] = '\0';
  h.chksum[7] = ' ';
}

}  // namespace tpa::archive::ustar
