// A tar reader written for the extraction rather than taken from a library:
// the extraction acts on the raw type flag of every entry (a hard link, a
// device or a pax global header must reach it as what it is) while pax
// extended headers and GNU long names must already be merged into the entry
// they describe, and no tar library that Debian ships offers both; libarchive,
// for one, folds the flags into its own file kinds.
//
// The format: an archive is a run of 512-byte blocks. Each entry is a header
// block followed by its data, rounded up to whole blocks; two zero blocks end
// the archive. Numeric header fields are octal text padded with spaces or
// NULs, or, when the first byte has its high bit set, a big-endian two's
// complement number in the remaining bits (base-256, for values too wide for
// octal). The checksum is the sum of the header's bytes with the checksum
// field taken as spaces; some old tools summed signed bytes, so either sum
// passes. The magic tells the dialect: "ustar\0" "00" (ustar and pax) adds a
// name prefix, star adds a trailer "tar\0" and shortens the prefix, "ustar "
// " \0" (GNU) uses that space for times and an old sparse map, and none at all
// is the old v7 layout.
//
// Headers that describe the next entry: 'x' holds pax records "LEN KEY=VALUE\n"
// (path, linkpath, size, owners, mtime and GNU tar's sparse keys), 'L' and 'K'
// hold a GNU long name and long link target as their data. A pax global header
// 'g' is handed over as an entry of its own. GNU tar writes sparse files in
// pax archives in three forms: 0.0 (GNU.sparse.offset and GNU.sparse.numbytes
// records, one pair per region), 0.1 (GNU.sparse.map "off,len,off,len") and
// 1.0 (GNU.sparse.major/minor, with the map as decimal lines at the start of
// the data, padded to a block); each region's bytes follow one another in the
// data, and everything between regions is a hole of zero bytes.
#include "tpa/archive/tar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "tpa/base/format.h"

namespace tpa::archive {
namespace {

constexpr std::size_t kBlock = 512;
// Headers and small data are read ahead this much at a time.
constexpr std::size_t kBufferSize = 256 * 1024;
// Reads at least this large bypass the buffer.
constexpr std::size_t kDirectRead = 64 * 1024;
// Data from this size on, when the buffer does not hold all of it, is handed
// to the kernel from its offset in the archive.
constexpr std::int64_t kTransferFrom = 64 * 1024;
// A sparse file's regions are held in memory (16 bytes each).
constexpr std::size_t kMaxRegions = 1 << 16;

struct UstarHeader {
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
static_assert(sizeof(UstarHeader) == kBlock);
static_assert(offsetof(UstarHeader, chksum) == 148 && offsetof(UstarHeader, typeflag) == 156);
static_assert(offsetof(UstarHeader, magic) == 257 && offsetof(UstarHeader, prefix) == 345);

constexpr std::size_t kStarPrefixSize = 131;
constexpr std::size_t kStarTrailer = 508;
constexpr std::size_t kGnuIsExtended = 482;      // in a GNU header
constexpr std::size_t kGnuExtIsExtended = 504;   // in a GNU sparse extension block

enum class Dialect { kV7, kUstar, kStar, kGnu };

template <std::size_t N>
std::string_view Field(const char (&f)[N]) {
  return std::string_view(f, N);
}

// The text of a field up to its first NUL.
std::string_view CString(std::string_view f) {
  std::size_t nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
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

bool ParseDecimal(std::string_view s, std::int64_t& out) {
  if (s.empty()) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (v > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Seconds of a pax time "[-]SECONDS[.FRACTION]".
bool ParsePaxTime(std::string_view s, std::int64_t& out) {
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  std::size_t dot = s.find('.');
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (dot != std::string_view::npos) s = s.substr(0, dot);
  if (!std::all_of(frac.begin(), frac.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  if (!ParseDecimal(s, out)) return false;
  if (negative) out = -out;
  return true;
}

bool HeaderOnly(char flag) {
  return flag == '1' || flag == '2' || flag == '3' || flag == '4' || flag == '5' || flag == '6';
}

// The smaller of a count left in an entry and a buffer's size.
std::size_t Clamp(std::int64_t left, std::size_t size) {
  return left < 0 ? 0 : static_cast<std::uint64_t>(left) < size ? static_cast<std::size_t>(left) : size;
}

bool IsZero(const char* p, std::size_t n) {
  return std::all_of(p, p + n, [](char c) { return c == '\0'; });
}

// The zero bytes that round `size` up to whole blocks.
std::int64_t Padding(std::int64_t size) {
  constexpr auto block = static_cast<std::int64_t>(kBlock);
  return (block - size % block) % block;
}

// The pax keys the reader acts on; records with other keys are checked for
// their form and dropped.
enum PaxKey {
  kPath,
  kLinkPath,
  kUserName,
  kGroupName,
  kSize,
  kUid,
  kGid,
  kMtime,
  kSparseMajor,
  kSparseMinor,
  kSparseMap,
  kSparseName,
  kSparseSize,
  kSparseRealSize,
  kSparseNumBlocks,
  kPaxKeys
};
constexpr std::array<std::string_view, kPaxKeys> kPaxKeyNames = {
    "path",           "linkpath",         "uname",          "gname",
    "size",           "uid",              "gid",            "mtime",
    "GNU.sparse.major", "GNU.sparse.minor", "GNU.sparse.map", "GNU.sparse.name",
    "GNU.sparse.size",  "GNU.sparse.realsize", "GNU.sparse.numblocks"};

std::optional<PaxKey> FindPaxKey(std::string_view key) {
  for (std::size_t i = 0; i < kPaxKeyNames.size(); ++i) {
    if (kPaxKeyNames[i] == key) return static_cast<PaxKey>(i);
  }
  return std::nullopt;
}

}  // namespace

struct TarReader::Block {
  std::int64_t at = 0;  // its offset in the archive
  std::array<char, kBlock> raw;
  UstarHeader h;
  Dialect dialect = Dialect::kV7;
  TarHeader hdr;  // what the block itself says
};

// What the extended headers before one entry say: the last value of each
// pax key the reader acts on, and the GNU long name and link target.
// GNU.sparse.offset and GNU.sparse.numbytes repeat, so they are gathered in
// order as one map text. All these texts together are bounded.
struct TarReader::Metadata {
  std::array<std::string, kPaxKeys> pax;
  std::string sparse_map00;
  std::size_t sparse_values00 = 0;
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  bool pending = false;    // an extended header waits for its entry
  std::int64_t start = 0;  // where the first of them is
  std::size_t kept = 0;    // the bytes of the texts above

  // A value that is set and not empty.
  const std::string* Find(PaxKey key) const { return pax[key].empty() ? nullptr : &pax[key]; }

  // Sets or extends `text`, one of the texts above, within the bound on them all.
  Error Set(std::string& text, std::string_view value) {
    TPA_RETURN_IF_ERROR(Fits(kept - text.size() + value.size()));
    text.assign(value);
    return {};
  }
  Error Append(std::string& text, std::string_view more) {
    TPA_RETURN_IF_ERROR(Fits(kept + more.size()));
    text.append(more);
    return {};
  }
  Error Fits(std::size_t now) {
    if (now > static_cast<std::size_t>(kMaxEntryMetadata)) {
      return Errorf("tar: the extended headers from byte %d hold more than %d bytes of metadata for one entry",
                    start, kMaxEntryMetadata);
    }
    kept = now;
    return {};
  }

  Error AddPaxRecords(std::string_view data, std::int64_t at);
};

Error TarReader::Metadata::AddPaxRecords(std::string_view data, std::int64_t at) {
  const Error bad = Errorf("tar: invalid pax record in the extended header at byte %d", at);
  while (!data.empty()) {
    std::size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0) return bad;
    std::int64_t len = 0;
    if (!ParseDecimal(data.substr(0, space), len)) return bad;
    if (len <= static_cast<std::int64_t>(space) + 2 || len > static_cast<std::int64_t>(data.size())) return bad;
    std::string_view record = data.substr(0, static_cast<std::size_t>(len));
    data.remove_prefix(static_cast<std::size_t>(len));
    if (record.back() != '\n') return bad;
    std::string_view kv = record.substr(space + 1, record.size() - space - 2);
    std::size_t eq = kv.find('=');
    if (eq == std::string_view::npos || eq == 0) return bad;
    std::string_view key = kv.substr(0, eq);
    std::string_view value = kv.substr(eq + 1);
    if ((key == "path" || key == "linkpath" || key == "uname" || key == "gname") &&
        value.find('\0') != std::string_view::npos) {
      return bad;
    }
    if (key == "GNU.sparse.offset" || key == "GNU.sparse.numbytes") {
      bool want_offset = sparse_values00 % 2 == 0;
      if ((key == "GNU.sparse.offset") != want_offset || value.find(',') != std::string_view::npos) {
        return bad;
      }
      if (sparse_values00++ > 0) TPA_RETURN_IF_ERROR(Append(sparse_map00, ","));
      TPA_RETURN_IF_ERROR(Append(sparse_map00, value));
      continue;
    }
    if (std::optional<PaxKey> known = FindPaxKey(key)) TPA_RETURN_IF_ERROR(Set(pax[*known], value));
  }
  return {};
}

TarReader::TarReader(ByteStream& in)
    : in_(in),
      data_(*this),
      positional_(in.Positional()),
      base_(positional_ ? in.Position() : 0),
      buf_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

Result<bool> TarReader::Next() {
  if (!failed_.ok()) return failed_;
  if (done_) return false;
  Result<bool> next = ReadNext();
  if (!next.ok()) {
    failed_ = next.error();
  } else if (!*next) {
    done_ = true;
  }
  return next;
}

Result<bool> TarReader::ReadNext() {
  TPA_RETURN_IF_ERROR(SkipRest());
  header_ = TarHeader{};
  sparse_ = false;
  regions_ = {};
  region_ = 0;
  logical_ = 0;

  Metadata meta;
  for (;;) {
    Block b;
    Result<bool> have = ReadBlock(b);
    if (!have.ok()) return have.error();
    if (!*have) {
      if (meta.pending) return Error::New("tar: archive ends after an extended header");
      return false;
    }
    switch (b.h.typeflag) {
      case 'x':
        TPA_RETURN_IF_ERROR(ReadPaxHeader(b, meta));
        continue;
      case 'L':
      case 'K':
        TPA_RETURN_IF_ERROR(ReadLongName(b, meta));
        continue;
      case 'g':
        StartGlobalHeader(b);
        return true;
      default:
        TPA_RETURN_IF_ERROR(StartEntry(b, meta));
        return true;
    }
  }
}

Result<bool> TarReader::ReadBlock(Block& b) {
  b.at = offset_;
  Result<bool> have = Fill(kBlock);
  if (!have.ok()) return have.error();
  if (!*have) {
    if (Buffered() != 0) return Errorf("tar: unexpected end of archive in the header at byte %d", b.at);
    return false;
  }
  const char* raw = buf_.get() + pos_;
  if (IsZero(raw, kBlock)) {
    pos_ += kBlock;
    offset_ += kBlock;
    // A second zero block completes the end-of-archive marker; the input
    // ending after the first one is an end as well.
    have = Fill(kBlock);
    if (!have.ok()) return have.error();
    if (!*have && Buffered() != 0) return Errorf("tar: unexpected end of archive at byte %d", offset_);
    if (*have && !IsZero(buf_.get() + pos_, kBlock)) {
      return Errorf("tar: invalid header at byte %d: a zero block is followed by data", offset_);
    }
    if (*have) {
      pos_ += kBlock;
      offset_ += kBlock;
    }
    return false;
  }
  std::memcpy(b.raw.data(), raw, kBlock);
  std::memcpy(&b.h, raw, kBlock);
  const UstarHeader& h = b.h;

  std::int64_t want_sum = 0;
  if (!ParseNumber(Field(h.chksum), want_sum)) return Errorf("tar: invalid header checksum at byte %d", b.at);
  std::int64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    char c = (i >= 148 && i < 156) ? ' ' : b.raw[i];
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  if (want_sum != unsigned_sum && want_sum != signed_sum) {
    return Errorf("tar: invalid header checksum at byte %d", b.at);
  }
  pos_ += kBlock;
  offset_ += kBlock;

  std::string_view magic = Field(h.magic);
  if (magic == std::string_view("ustar\0", 6)) {
    b.dialect = std::string_view(b.raw.data() + kStarTrailer, 4) == std::string_view("tar\0", 4) ? Dialect::kStar
                                                                                                 : Dialect::kUstar;
  } else if (magic == "ustar " && Field(h.version) == std::string_view(" \0", 2)) {
    b.dialect = Dialect::kGnu;
  }

  TarHeader& hdr = b.hdr;
  hdr.name = std::string(CString(Field(h.name)));
  if (b.dialect == Dialect::kUstar || b.dialect == Dialect::kStar) {
    std::string_view prefix = Field(h.prefix);
    if (b.dialect == Dialect::kStar) prefix = prefix.substr(0, kStarPrefixSize);
    prefix = CString(prefix);
    if (!prefix.empty()) hdr.name = std::string(prefix) + "/" + hdr.name;
  }
  struct NumberField {
    const char* label;
    std::string_view text;
    std::int64_t* out;
  } numbers[] = {{"mode", Field(h.mode), &hdr.mode},   {"uid", Field(h.uid), &hdr.uid},
                 {"gid", Field(h.gid), &hdr.gid},      {"size", Field(h.size), &hdr.size},
                 {"mtime", Field(h.mtime), &hdr.mod_time}};
  for (const NumberField& f : numbers) {
    if (!ParseNumber(f.text, *f.out)) return Errorf("tar: invalid %s field in the header at byte %d", f.label, b.at);
  }
  if (hdr.size < 0) return Errorf("tar: negative size in the header at byte %d", b.at);
  hdr.type_flag = h.typeflag;
  hdr.link_name = std::string(CString(Field(h.linkname)));
  if (b.dialect != Dialect::kV7) {
    hdr.user_name = std::string(CString(Field(h.uname)));
    hdr.group_name = std::string(CString(Field(h.gname)));
  }
  return true;
}

Result<std::string> TarReader::ReadExtended(const Block& b, const char* what, Metadata& meta) {
  const std::int64_t size = b.hdr.size;
  if (size > kMaxExtendedHeader) {
    return Errorf("tar: %s header of %d bytes at byte %d is larger than %d bytes", what, size, b.at,
                  kMaxExtendedHeader);
  }
  if (!meta.pending) meta.start = b.at;
  meta.pending = true;
  StartData(size);
  std::string data(static_cast<std::size_t>(size), '\0');
  std::size_t have = 0;
  while (have < data.size()) {
    Result<std::size_t> got = ReadRaw(std::span<char>(data.data() + have, data.size() - have));
    if (!got.ok()) return got.error();
    have += *got;
  }
  TPA_RETURN_IF_ERROR(SkipRest());
  return data;
}

Error TarReader::ReadPaxHeader(const Block& b, Metadata& meta) {
  Result<std::string> data = ReadExtended(b, "pax extended", meta);
  if (!data.ok()) return data.error();
  return meta.AddPaxRecords(*data, b.at);
}

Error TarReader::ReadLongName(const Block& b, Metadata& meta) {
  const bool name = b.h.typeflag == 'L';
  Result<std::string> data = ReadExtended(b, name ? "GNU long name" : "GNU long link", meta);
  if (!data.ok()) return data.error();
  std::optional<std::string>& text = name ? meta.long_name : meta.long_link;
  if (!text) text.emplace();
  return meta.Set(*text, CString(*data));
}

void TarReader::StartGlobalHeader(Block& b) {
  // A global header is handed over as it stands, its records as its data.
  // What extended headers came before it describe the entry after it no more.
  header_ = std::move(b.hdr);
  StartData(header_.size);
}

Error TarReader::StartEntry(Block& b, Metadata& meta) {
  TarHeader& hdr = b.hdr;

  // Extended headers first, then GNU long names over them; the texts are
  // moved, not copied, so that a long name is held once.
  auto take = [&](PaxKey key, std::string& to) {
    if (meta.Find(key)) to = std::move(meta.pax[key]);
  };
  take(kPath, hdr.name);
  take(kLinkPath, hdr.link_name);
  take(kUserName, hdr.user_name);
  take(kGroupName, hdr.group_name);
  struct PaxNumber {
    PaxKey key;
    std::int64_t* out;
  } pax_numbers[] = {{kSize, &hdr.size}, {kUid, &hdr.uid}, {kGid, &hdr.gid}};
  for (const PaxNumber& f : pax_numbers) {
    if (const std::string* v = meta.Find(f.key); v && !ParseDecimal(*v, *f.out)) {
      return Errorf("tar: invalid pax %s value %q", kPaxKeyNames[f.key], *v);
    }
  }
  if (const std::string* v = meta.Find(kMtime); v && !ParsePaxTime(*v, hdr.mod_time)) {
    return Errorf("tar: invalid pax mtime value %q", *v);
  }
  if (meta.long_name) hdr.name = std::move(*meta.long_name);
  if (meta.long_link) hdr.link_name = std::move(*meta.long_link);
  if (hdr.type_flag == '\0') hdr.type_flag = !hdr.name.empty() && hdr.name.back() == '/' ? '5' : '0';
  if (HeaderOnly(hdr.type_flag)) hdr.size = 0;
  header_ = std::move(hdr);

  if (header_.type_flag == 'S' && b.raw[kGnuIsExtended] != '\0') {
    // Old GNU sparse entries continue their map in extension blocks before the data.
    for (bool more = true; more;) {
      Result<bool> ext = Fill(kBlock);
      if (!ext.ok()) return ext.error();
      if (!*ext) return UnexpectedEnd();
      more = buf_[pos_ + kGnuExtIsExtended] != '\0';
      pos_ += kBlock;
      offset_ += kBlock;
    }
  }
  StartData(header_.size);
  if (header_.type_flag != '0') return {};
  return StartPaxSparse(meta);
}

Error TarReader::StartPaxSparse(Metadata& meta) {
  const std::string* major = meta.Find(kSparseMajor);
  const std::string* minor = meta.Find(kSparseMinor);
  const std::string* map01 = meta.Find(kSparseMap);
  bool v1 = false;
  auto is = [](const std::string* v, const char* text) { return v && *v == text; };
  if (is(major, "0") && (is(minor, "0") || is(minor, "1"))) {
    v1 = false;
  } else if (is(major, "1") && is(minor, "0")) {
    v1 = true;
  } else if (major || minor || (!map01 && meta.sparse_values00 == 0)) {
    return {};  // not sparse, or a version this reader does not know
  }
  if (const std::string* v = meta.Find(kSparseName)) header_.name = *v;
  std::int64_t real_size = header_.size;
  const std::string* real = meta.Find(kSparseSize);
  if (!real) real = meta.Find(kSparseRealSize);
  if (real && !ParseDecimal(*real, real_size)) return Errorf("tar: invalid sparse size %q", *real);
  if (v1) {
    TPA_RETURN_IF_ERROR(ReadSparseMap1(real_size));
  } else {
    TPA_RETURN_IF_ERROR(ParseSparseMap0(map01 ? std::string_view(*map01) : std::string_view(meta.sparse_map00), meta));
    TPA_RETURN_IF_ERROR(CheckRegions(real_size));
  }
  sparse_ = true;
  header_.size = real_size;
  return {};
}

Error TarReader::ParseSparseMap0(std::string_view text, const Metadata& meta) {
  const Error bad = Errorf("tar: invalid sparse map in %q", header_.name);
  std::int64_t offset = 0;
  bool length_due = false;  // an offset was read, its region's length comes next
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::int64_t v = 0;
    if (!ParseDecimal(text.substr(0, comma), v)) return bad;
    if (length_due) {
      regions_.push_back({offset, v});
    } else if (regions_.size() >= kMaxRegions) {
      return Errorf("tar: sparse map of %q has more than %d regions", header_.name, kMaxRegions);
    } else {
      offset = v;
    }
    length_due = !length_due;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return bad;
  }
  if (length_due) return bad;
  if (const std::string* blocks = meta.Find(kSparseNumBlocks)) {
    std::int64_t n = 0;
    if (!ParseDecimal(*blocks, n) || n != static_cast<std::int64_t>(regions_.size())) return bad;
  }
  return {};
}

Error TarReader::ReadSparseMap1(std::int64_t real_size) {
  const Error bad = Errorf("tar: invalid sparse map in %q", header_.name);
  std::array<char, kBlock> block;
  std::size_t used = kBlock;
  std::int64_t map_bytes = 0;
  auto next_number = [&](std::int64_t& out) -> Error {
    std::int64_t v = 0;
    int digits = 0;
    for (;;) {
      if (used == kBlock) {
        if (map_bytes + static_cast<std::int64_t>(kBlock) > kMaxExtendedHeader) {
          return Errorf("tar: sparse map of %q is larger than %d bytes", header_.name, kMaxExtendedHeader);
        }
        if (raw_left_ < static_cast<std::int64_t>(kBlock)) return bad;
        std::size_t have = 0;
        while (have < kBlock) {
          Result<std::size_t> got = ReadRaw(std::span<char>(block.data() + have, kBlock - have));
          if (!got.ok()) return got.error();
          have += *got;
        }
        used = 0;
        map_bytes += static_cast<std::int64_t>(kBlock);
      }
      char c = block[used++];
      if (c == '\n') {
        if (digits == 0) return bad;
        out = v;
        return {};
      }
      if (c < '0' || c > '9' || v > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return bad;
      v = v * 10 + (c - '0');
      ++digits;
    }
  };
  std::int64_t count = 0;
  TPA_RETURN_IF_ERROR(next_number(count));
  if (count < 0) return bad;
  if (static_cast<std::uint64_t>(count) > kMaxRegions) {
    return Errorf("tar: sparse map of %q has more than %d regions", header_.name, kMaxRegions);
  }
  for (std::int64_t i = 0; i < count; ++i) {
    Region r{};
    TPA_RETURN_IF_ERROR(next_number(r.offset));
    TPA_RETURN_IF_ERROR(next_number(r.length));
    regions_.push_back(r);
  }
  return CheckRegions(real_size);
}

Error TarReader::CheckRegions(std::int64_t real_size) {
  const Error bad = Errorf("tar: invalid sparse map in %q", header_.name);
  std::int64_t end = 0;
  std::int64_t stored = 0;
  for (const Region& r : regions_) {
    if (r.offset < end || r.length < 0 || r.offset > real_size || r.length > real_size - r.offset) return bad;
    end = r.offset + r.length;
    stored += r.length;
  }
  if (stored != raw_left_) return Errorf("tar: sparse map of %q does not match its data", header_.name);
  std::erase_if(regions_, [](const Region& r) { return r.length == 0; });
  return {};
}

void TarReader::StartData(std::int64_t size) {
  raw_left_ = size;
  pad_ = Padding(size);
}

Error TarReader::UnexpectedEnd() const {
  if (header_.name.empty()) return Errorf("tar: unexpected end of archive at byte %d", offset_);
  return Errorf("tar: unexpected end of archive in the data of %q", header_.name);
}

Result<std::size_t> TarReader::ReadInput(std::span<char> buf) {
  if (!positional_) return in_.Read(buf);
  return in_.ReadAt(base_ + static_cast<std::uint64_t>(offset_) + Buffered(), buf);
}

Result<bool> TarReader::Fill(std::size_t n) {
  if (Buffered() >= n) return true;
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, Buffered());
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < n) {
    Result<std::size_t> got = ReadInput(std::span<char>(buf_.get() + end_, kBufferSize - end_));
    if (!got.ok()) return got.error();
    if (*got == 0) return false;
    end_ += *got;
  }
  return true;
}

Error TarReader::SkipRest() {
  // Unsigned: a declared size near the largest number leaves no room for its padding.
  std::uint64_t left = static_cast<std::uint64_t>(raw_left_) + static_cast<std::uint64_t>(pad_);
  raw_left_ = 0;
  pad_ = 0;
  bool jump = positional_;
  while (left > 0) {
    std::uint64_t n = 0;
    if (Buffered() > 0) {
      n = std::min<std::uint64_t>(left, Buffered());
      pos_ += static_cast<std::size_t>(n);
    } else if (jump && left > kBufferSize) {
      // Jumped over in the file, once its last byte is known to be there.
      char last;
      const std::uint64_t at = base_ + static_cast<std::uint64_t>(offset_) + left - 1;
      Result<std::size_t> got = in_.ReadAt(at, std::span<char>(&last, 1));
      if (!got.ok()) return got.error();
      // A file that ends first is read on to its end, so the error names
      // where the archive really ends, as it does for a stream.
      if (*got == 0) jump = false;
      n = *got == 0 ? 0 : left;
    } else {
      Result<bool> have = Fill(1);
      if (!have.ok()) return have.error();
      if (!*have) return UnexpectedEnd();
    }
    left -= n;
    offset_ += static_cast<std::int64_t>(n);
  }
  return {};
}

Result<std::size_t> TarReader::ReadRaw(std::span<char> buf) {
  if (raw_left_ == 0 || buf.empty()) return std::size_t{0};
  std::size_t want = Clamp(raw_left_, buf.size());
  std::size_t n = 0;
  if (Buffered() == 0 && want >= kDirectRead) {
    Result<std::size_t> got = ReadInput(buf.first(want));
    if (!got.ok()) return got.error();
    n = *got;
    if (n == 0) return UnexpectedEnd();
  } else {
    // Data that fits the buffer is gathered whole, so that it is handed over in one piece.
    if (Buffered() < want && (Buffered() == 0 || want <= kBufferSize)) {
      Result<bool> have = Fill(std::min(want, kBufferSize));
      if (!have.ok()) return have.error();
      if (Buffered() == 0) return UnexpectedEnd();
    }
    n = std::min(want, Buffered());
    std::memcpy(buf.data(), buf_.get() + pos_, n);
    pos_ += n;
  }
  raw_left_ -= static_cast<std::int64_t>(n);
  offset_ += static_cast<std::int64_t>(n);
  return n;
}

Result<std::size_t> TarReader::ReadData(std::span<char> buf) {
  if (!sparse_) return ReadRaw(buf);
  if (buf.empty() || logical_ >= header_.size) return std::size_t{0};
  if (region_ < regions_.size() && logical_ >= regions_[region_].offset) {
    const Region& r = regions_[region_];
    std::int64_t left = r.offset + r.length - logical_;
    Result<std::size_t> got = ReadRaw(buf.first(Clamp(left, buf.size())));
    if (!got.ok()) return got.error();
    if (*got == 0) return UnexpectedEnd();
    logical_ += static_cast<std::int64_t>(*got);
    if (logical_ == r.offset + r.length) ++region_;
    return *got;
  }
  std::int64_t next = region_ < regions_.size() ? regions_[region_].offset : header_.size;
  std::size_t zeros = Clamp(next - logical_, buf.size());
  std::memset(buf.data(), 0, zeros);
  logical_ += static_cast<std::int64_t>(zeros);
  return zeros;
}

std::uint64_t TarReader::SkipHole(std::uint64_t max) {
  if (!sparse_ || logical_ >= header_.size) return 0;
  if (region_ < regions_.size() && logical_ >= regions_[region_].offset) return 0;
  std::int64_t next = region_ < regions_.size() ? regions_[region_].offset : header_.size;
  std::uint64_t n = std::min<std::uint64_t>(max, static_cast<std::uint64_t>(next - logical_));
  logical_ += static_cast<std::int64_t>(n);
  return n;
}

bool TarReader::CanTransferData() const {
  return !sparse_ && positional_ && in_.CanTransfer() && raw_left_ >= kTransferFrom &&
         raw_left_ > static_cast<std::int64_t>(Buffered());
}

Result<std::size_t> TarReader::TransferData(int out_fd, std::uint64_t out_offset, std::size_t max) {
  if (raw_left_ == 0 || max == 0) return std::size_t{0};
  std::size_t want = Clamp(raw_left_, std::min<std::size_t>(max, std::size_t{1} << 30));
  Result<std::size_t> got = in_.TransferAt(base_ + static_cast<std::uint64_t>(offset_), out_fd, out_offset, want);
  if (!got.ok()) return got.error();
  if (*got == 0) return UnexpectedEnd();
  raw_left_ -= static_cast<std::int64_t>(*got);
  offset_ += static_cast<std::int64_t>(*got);
  // What the buffer held of the data is passed over.
  pos_ += std::min(*got, Buffered());
  return *got;
}

}  // namespace tpa::archive
