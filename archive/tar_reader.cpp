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
#include "archive/tar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "base/format.h"

namespace tpa::archive {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kBufferSize = 128 * 1024;
// Reads at least this large bypass the buffer.
constexpr std::size_t kDirectRead = 64 * 1024;
// Extended headers and sparse maps are held in memory, so they are bounded.
constexpr std::int64_t kMaxSpecial = 1 << 20;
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

// The records of the extended headers before one entry; GNU.sparse.offset and
// GNU.sparse.numbytes repeat, so they are gathered in order as one map text.
struct PaxRecords {
  std::map<std::string, std::string, std::less<>> values;
  std::string sparse_map00;
  std::size_t sparse_values00 = 0;

  const std::string* Find(std::string_view key) const {
    auto it = values.find(key);
    return it == values.end() || it->second.empty() ? nullptr : &it->second;
  }
};

Error ParsePax(std::string_view data, std::int64_t at, PaxRecords& out) {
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
      bool want_offset = out.sparse_values00 % 2 == 0;
      if ((key == "GNU.sparse.offset") != want_offset || value.find(',') != std::string_view::npos) {
        return bad;
      }
      if (out.sparse_values00++ > 0) out.sparse_map00 += ',';
      out.sparse_map00 += value;
      continue;
    }
    out.values[std::string(key)] = std::string(value);
  }
  return {};
}

}  // namespace

TarReader::TarReader(ByteStream& in)
    : in_(in), data_(*this), buf_(kBufferSize), transfer_source_(in.CanTransfer()) {}

Error TarReader::UnexpectedEnd() const {
  if (header_.name.empty()) return Errorf("tar: unexpected end of archive at byte %d", offset_);
  return Errorf("tar: unexpected end of archive in the data of %q", header_.name);
}

Result<bool> TarReader::Fill(std::size_t n) {
  if (end_ - pos_ >= n) return true;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < n) {
    // From a file, take only what is asked for, so that data stays in the
    // file for kernel transfers.
    std::size_t room = transfer_source_ ? n - end_ : buf_.size() - end_;
    Result<std::size_t> got = in_.Read(std::span<char>(buf_.data() + end_, room));
    if (!got.ok()) return got.error();
    if (*got == 0) return false;
    end_ += *got;
  }
  return true;
}

Result<std::size_t> TarReader::ReadRaw(std::span<char> buf) {
  if (raw_left_ == 0 || buf.empty()) return std::size_t{0};
  std::size_t want = Clamp(raw_left_, buf.size());
  std::size_t n = 0;
  if (pos_ < end_) {
    n = std::min(want, end_ - pos_);
    std::memcpy(buf.data(), buf_.data() + pos_, n);
    pos_ += n;
  } else if (want >= kDirectRead || transfer_source_) {
    Result<std::size_t> got = in_.Read(buf.first(want));
    if (!got.ok()) return got.error();
    n = *got;
    if (n == 0) return UnexpectedEnd();
  } else {
    Result<bool> have = Fill(1);
    if (!have.ok()) return have.error();
    if (!*have) return UnexpectedEnd();
    n = std::min(want, end_ - pos_);
    std::memcpy(buf.data(), buf_.data() + pos_, n);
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
  return !sparse_ && transfer_source_ && pos_ == end_ && in_.CanTransfer();
}

Result<std::size_t> TarReader::TransferData(int out_fd, std::size_t max) {
  if (raw_left_ == 0 || max == 0) return std::size_t{0};
  std::size_t want = Clamp(raw_left_, std::min<std::size_t>(max, std::size_t{1} << 30));
  Result<std::size_t> got = in_.Transfer(out_fd, want);
  if (!got.ok()) return got.error();
  if (*got == 0) return UnexpectedEnd();
  raw_left_ -= static_cast<std::int64_t>(*got);
  offset_ += static_cast<std::int64_t>(*got);
  return *got;
}

Error TarReader::SkipRest() {
  std::int64_t left = raw_left_ + pad_;
  raw_left_ = 0;
  pad_ = 0;
  while (left > 0) {
    std::size_t n;
    if (pos_ < end_) {
      n = Clamp(left, end_ - pos_);
      pos_ += n;
    } else {
      std::size_t room = Clamp(left, buf_.size());
      Result<std::size_t> got = in_.Read(std::span<char>(buf_.data(), room));
      if (!got.ok()) return got.error();
      if (*got == 0) return UnexpectedEnd();
      n = *got;
    }
    left -= static_cast<std::int64_t>(n);
    offset_ += static_cast<std::int64_t>(n);
  }
  return {};
}

Result<std::string> TarReader::ReadSpecial(std::int64_t size, const char* what) {
  if (size > kMaxSpecial) {
    return Errorf("tar: %s header of %d bytes at byte %d is larger than %d bytes", what, size,
                  offset_ - static_cast<std::int64_t>(kBlock), kMaxSpecial);
  }
  raw_left_ = size;
  pad_ = (static_cast<std::int64_t>(kBlock) - size % static_cast<std::int64_t>(kBlock)) % static_cast<std::int64_t>(kBlock);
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
        if (map_bytes >= kMaxSpecial || raw_left_ < static_cast<std::int64_t>(kBlock)) return bad;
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
  if (count < 0 || static_cast<std::uint64_t>(count) > kMaxRegions) return bad;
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
  regions_.clear();
  region_ = 0;
  logical_ = 0;

  PaxRecords pax;
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  bool pending = false;  // an extended header waits for its entry
  const Error orphan = Error::New("tar: archive ends after an extended header");

  for (;;) {
    const std::int64_t at = offset_;
    Result<bool> have = Fill(kBlock);
    if (!have.ok()) return have.error();
    if (!*have) {
      if (end_ != pos_) return Errorf("tar: unexpected end of archive in the header at byte %d", at);
      if (pending) return orphan;
      return false;
    }
    std::array<char, kBlock> block;
    std::memcpy(block.data(), buf_.data() + pos_, kBlock);
    UstarHeader h;
    std::memcpy(&h, block.data(), kBlock);
    const char* raw = block.data();
    if (IsZero(raw, kBlock)) {
      pos_ += kBlock;
      offset_ += kBlock;
      // A second zero block completes the end-of-archive marker; the input
      // ending after the first one is an end as well.
      have = Fill(kBlock);
      if (!have.ok()) return have.error();
      if (!*have && end_ != pos_) return Errorf("tar: unexpected end of archive at byte %d", offset_);
      if (*have && !IsZero(buf_.data() + pos_, kBlock)) {
        return Errorf("tar: invalid header at byte %d: a zero block is followed by data", offset_);
      }
      if (*have) {
        pos_ += kBlock;
        offset_ += kBlock;
      }
      if (pending) return orphan;
      return false;
    }

    std::int64_t want_sum = 0;
    if (!ParseNumber(Field(h.chksum), want_sum)) return Errorf("tar: invalid header checksum at byte %d", at);
    std::int64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      char c = (i >= 148 && i < 156) ? ' ' : raw[i];
      unsigned_sum += static_cast<unsigned char>(c);
      signed_sum += static_cast<signed char>(c);
    }
    if (want_sum != unsigned_sum && want_sum != signed_sum) {
      return Errorf("tar: invalid header checksum at byte %d", at);
    }
    pos_ += kBlock;
    offset_ += kBlock;

    Dialect dialect = Dialect::kV7;
    std::string_view magic = Field(h.magic);
    if (magic == std::string_view("ustar\0", 6)) {
      dialect = std::string_view(raw + kStarTrailer, 4) == std::string_view("tar\0", 4) ? Dialect::kStar
                                                                                       : Dialect::kUstar;
    } else if (magic == "ustar " && Field(h.version) == std::string_view(" \0", 2)) {
      dialect = Dialect::kGnu;
    }

    std::string name(CString(Field(h.name)));
    if (dialect == Dialect::kUstar || dialect == Dialect::kStar) {
      std::string_view prefix = Field(h.prefix);
      if (dialect == Dialect::kStar) prefix = prefix.substr(0, kStarPrefixSize);
      prefix = CString(prefix);
      if (!prefix.empty()) name = std::string(prefix) + "/" + name;
    }

    TarHeader hdr;
    struct NumberField {
      const char* label;
      std::string_view text;
      std::int64_t* out;
    } numbers[] = {{"mode", Field(h.mode), &hdr.mode},   {"uid", Field(h.uid), &hdr.uid},
                   {"gid", Field(h.gid), &hdr.gid},      {"size", Field(h.size), &hdr.size},
                   {"mtime", Field(h.mtime), &hdr.mod_time}};
    for (const NumberField& f : numbers) {
      if (!ParseNumber(f.text, *f.out)) return Errorf("tar: invalid %s field in the header at byte %d", f.label, at);
    }
    if (hdr.size < 0) return Errorf("tar: negative size in the header at byte %d", at);

    switch (h.typeflag) {
      case 'x': {
        Result<std::string> data = ReadSpecial(hdr.size, "pax extended");
        if (!data.ok()) return data.error();
        TPA_RETURN_IF_ERROR(ParsePax(*data, at, pax));
        pending = true;
        continue;
      }
      case 'L':
      case 'K': {
        Result<std::string> data = ReadSpecial(hdr.size, h.typeflag == 'L' ? "GNU long name" : "GNU long link");
        if (!data.ok()) return data.error();
        (h.typeflag == 'L' ? long_name : long_link) = std::string(CString(*data));
        pending = true;
        continue;
      }
      default:
        break;
    }

    hdr.type_flag = h.typeflag;
    hdr.name = std::move(name);
    hdr.link_name = std::string(CString(Field(h.linkname)));
    if (dialect != Dialect::kV7) {
      hdr.user_name = std::string(CString(Field(h.uname)));
      hdr.group_name = std::string(CString(Field(h.gname)));
    }
    if (h.typeflag == 'g') {
      // A global header is handed over as it stands, its records as its data.
      header_ = std::move(hdr);
      raw_left_ = header_.size;
      pad_ = (static_cast<std::int64_t>(kBlock) - header_.size % static_cast<std::int64_t>(kBlock)) %
             static_cast<std::int64_t>(kBlock);
      return true;
    }

    // Extended headers first, then GNU long names over them.
    if (const std::string* v = pax.Find("path")) hdr.name = *v;
    if (const std::string* v = pax.Find("linkpath")) hdr.link_name = *v;
    if (const std::string* v = pax.Find("uname")) hdr.user_name = *v;
    if (const std::string* v = pax.Find("gname")) hdr.group_name = *v;
    struct PaxNumber {
      const char* key;
      std::int64_t* out;
    } pax_numbers[] = {{"size", &hdr.size}, {"uid", &hdr.uid}, {"gid", &hdr.gid}};
    for (const PaxNumber& f : pax_numbers) {
      if (const std::string* v = pax.Find(f.key); v && !ParseDecimal(*v, *f.out)) {
        return Errorf("tar: invalid pax %s value %q", f.key, *v);
      }
    }
    if (const std::string* v = pax.Find("mtime"); v && !ParsePaxTime(*v, hdr.mod_time)) {
      return Errorf("tar: invalid pax mtime value %q", *v);
    }
    if (long_name) hdr.name = *long_name;
    if (long_link) hdr.link_name = *long_link;
    if (hdr.type_flag == '\0') hdr.type_flag = !hdr.name.empty() && hdr.name.back() == '/' ? '5' : '0';
    if (HeaderOnly(hdr.type_flag)) hdr.size = 0;

    if (hdr.type_flag == 'S' && raw[kGnuIsExtended] != '\0') {
      // Old GNU sparse entries continue their map in extension blocks before the data.
      header_ = hdr;
      for (bool more = true; more;) {
        Result<bool> ext = Fill(kBlock);
        if (!ext.ok()) return ext.error();
        if (!*ext) return UnexpectedEnd();
        more = buf_[pos_ + kGnuExtIsExtended] != '\0';
        pos_ += kBlock;
        offset_ += kBlock;
      }
    }

    header_ = std::move(hdr);
    raw_left_ = header_.size;
    pad_ = (static_cast<std::int64_t>(kBlock) - header_.size % static_cast<std::int64_t>(kBlock)) %
           static_cast<std::int64_t>(kBlock);
    if (header_.type_flag != '0') return true;

    // A pax sparse file?
    const std::string* major = pax.Find("GNU.sparse.major");
    const std::string* minor = pax.Find("GNU.sparse.minor");
    const std::string* map01 = pax.Find("GNU.sparse.map");
    bool v1 = false;
    auto is = [](const std::string* v, const char* text) { return v && *v == text; };
    if (is(major, "0") && (is(minor, "0") || is(minor, "1"))) {
      v1 = false;
    } else if (is(major, "1") && is(minor, "0")) {
      v1 = true;
    } else if (major || minor || (!map01 && pax.sparse_values00 == 0)) {
      return true;  // not sparse, or a version this reader does not know
    }
    if (const std::string* v = pax.Find("GNU.sparse.name")) header_.name = *v;
    std::int64_t real_size = header_.size;
    const std::string* real = pax.Find("GNU.sparse.size");
    if (!real) real = pax.Find("GNU.sparse.realsize");
    if (real && !ParseDecimal(*real, real_size)) return Errorf("tar: invalid sparse size %q", *real);
    if (v1) {
      TPA_RETURN_IF_ERROR(ReadSparseMap1(real_size));
    } else {
      std::string_view text = map01 ? std::string_view(*map01) : std::string_view(pax.sparse_map00);
      std::vector<std::int64_t> numbers_read;
      while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::int64_t v = 0;
        if (!ParseDecimal(text.substr(0, comma), v) || numbers_read.size() >= 2 * kMaxRegions) {
          return Errorf("tar: invalid sparse map in %q", header_.name);
        }
        numbers_read.push_back(v);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        if (text.empty()) return Errorf("tar: invalid sparse map in %q", header_.name);
      }
      if (numbers_read.size() % 2 != 0) return Errorf("tar: invalid sparse map in %q", header_.name);
      for (std::size_t i = 0; i < numbers_read.size(); i += 2) regions_.push_back({numbers_read[i], numbers_read[i + 1]});
      if (const std::string* blocks = pax.Find("GNU.sparse.numblocks")) {
        std::int64_t n = 0;
        if (!ParseDecimal(*blocks, n) || n != static_cast<std::int64_t>(regions_.size())) {
          return Errorf("tar: invalid sparse map in %q", header_.name);
        }
      }
      TPA_RETURN_IF_ERROR(CheckRegions(real_size));
    }
    sparse_ = true;
    header_.size = real_size;
    return true;
  }
}

}  // namespace tpa::archive
