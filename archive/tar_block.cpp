// A header block: numeric fields are octal text padded with spaces or NULs,
// or, when the first byte has its high bit set, a big-endian two's complement
// number in the remaining bits (base-256, for values too wide for octal).
// Either checksum of ustar.h passes, of unsigned or of signed bytes. The magic
// tells the dialect: "ustar\0" "00" (ustar and pax) adds a name prefix, star
// adds a trailer "tar\0" and shortens the prefix, "ustar " " \0" (GNU) uses
// that space for times and an old sparse map, and none at all is the old v7
// layout.
#include "tpa/archive/tar_block.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "tpa/archive/ustar.h"
#include "tpa/base/format.h"

namespace tpa::archive::tar {
namespace {

using ustar::kGnuIsExtended;
using ustar::kStarPrefixSize;
using ustar::kStarTrailer;

enum class Dialect { kV7, kUstar, kStar, kGnu };

template <std::size_t N>
std::string_view Field(const char (&f)[N]) {
  return std::string_view(f, N);
}

bool ParseNumber(std::string_view f, std::int64_t& out) {
  if (!f.empty() && (static_cast<unsigned char>(f[0]) & 0x80)) {
    // Base-256: -a-1 == ~a lets negative numbers be read by inverting.
    const unsigned char inv = (static_cast<unsigned char>(f[0]) & 0x40) ? 0xff : 0x00;
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(f[i]) ^ inv;
      if (i == 0) c &= 0x7f;
      if ((x >> 56) > 0) return false;
      x = x << 8 | c;
    }
    if ((x >> 63) > 0) return false;
    out = inv == 0xff ? ~static_cast<std::int64_t>(x) : static_cast<std::int64_t>(x);
    return true;
  }
  while (!f.empty() && (f.front() == ' ' || f.front() == '\0')) f.remove_prefix(1);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.remove_suffix(1);
  f = CString(f);
  std::int64_t v = 0;
  for (char c : f) {
    if (c < '0' || c > '7') return false;
    if (v > (std::numeric_limits<std::int64_t>::max() >> 3)) return false;
    v = v * 8 + (c - '0');
  }
  out = v;
  return true;
}

bool ChecksumMatches(const char* raw, const ustar::Header& h) {
  std::int64_t want = 0;
  if (!ParseNumber(Field(h.chksum), want)) return false;
  return want == ustar::Checksum(raw) || want == ustar::Checksum(raw, /*as_signed=*/true);
}

Dialect DialectOf(const char* raw, const ustar::Header& h) {
  std::string_view magic = Field(h.magic);
  if (magic == ustar::kMagic) {
    return std::string_view(raw + kStarTrailer, ustar::kStarTrailerText.size()) == ustar::kStarTrailerText
               ? Dialect::kStar
               : Dialect::kUstar;
  }
  if (magic == ustar::kGnuMagic && Field(h.version) == ustar::kGnuVersion) return Dialect::kGnu;
  return Dialect::kV7;
}

// The name, with the prefix that ustar and star put before it.
std::string NameOf(const ustar::Header& h, Dialect dialect) {
  std::string name(CString(Field(h.name)));
  if (dialect != Dialect::kUstar && dialect != Dialect::kStar) return name;
  std::string_view prefix = Field(h.prefix);
  if (dialect == Dialect::kStar) prefix = prefix.substr(0, kStarPrefixSize);
  prefix = CString(prefix);
  return prefix.empty() ? name : std::string(prefix) + "/" + name;
}

Error ReadNumbers(const ustar::Header& h, std::int64_t at, TarHeader& hdr) {
  struct NumberField {
    const char* label;
    std::string_view text;
    std::int64_t* out;
  } numbers[] = {{"mode", Field(h.mode), &hdr.mode},
                 {"uid", Field(h.uid), &hdr.uid},
                 {"gid", Field(h.gid), &hdr.gid},
                 {"size", Field(h.size), &hdr.size},
                 {"mtime", Field(h.mtime), &hdr.mod_time}};
  for (const NumberField& f : numbers) {
    if (!ParseNumber(f.text, *f.out)) return Errorf("tar: invalid %s field in the header at byte %d", f.label, at);
  }
  if (hdr.size < 0) return Errorf("tar: negative size in the header at byte %d", at);
  return {};
}

}  // namespace

bool IsZeroBlock(const char* p) {
  return std::all_of(p, p + kBlock, [](char c) { return c == '\0'; });
}

Error ReadHeaderBlock(const char* raw, std::int64_t at, Block& b) {
  ustar::Header h{};
  std::memcpy(&h, raw, kBlock);
  if (!ChecksumMatches(raw, h)) return Errorf("tar: invalid header checksum at byte %d", at);
  const Dialect dialect = DialectOf(raw, h);
  b.at = at;
  b.type_flag = h.typeflag;
  b.gnu_extended = raw[kGnuIsExtended] != '\0';
  TarHeader& hdr = b.hdr;
  hdr.name = NameOf(h, dialect);
  TPA_RETURN_IF_ERROR(ReadNumbers(h, at, hdr));
  hdr.type_flag = h.typeflag;
  hdr.link_name = std::string(CString(Field(h.linkname)));
  if (dialect != Dialect::kV7) {
    hdr.user_name = std::string(CString(Field(h.uname)));
    hdr.group_name = std::string(CString(Field(h.gname)));
  }
  return {};
}

}  // namespace tpa::archive::tar
