// Headers that describe the next entry: 'x' holds pax records "LEN KEY=VALUE\n"
// (path, linkpath, size, owners, mtime and GNU tar's sparse keys), 'L' and 'K'
// hold a GNU long name and long link target as their data.
#include "tpa/archive/tar_metadata.h"

#include <algorithm>
#include <limits>

#include "tpa/archive/tar_block.h"
#include "tpa/base/format.h"

namespace tpa::archive::tar {
namespace {

// Four names a row: clang-format 14 would put each on a line of its own.
// clang-format off
constexpr std::array<std::string_view, kPaxKeys> kPaxKeyNames = {
    "path",           "linkpath",         "uname",          "gname",
    "size",           "uid",              "gid",            "mtime",
    "GNU.sparse.major", "GNU.sparse.minor", "GNU.sparse.map", "GNU.sparse.name",
    "GNU.sparse.size",  "GNU.sparse.realsize", "GNU.sparse.numblocks"};
// clang-format on

std::optional<PaxKey> FindPaxKey(std::string_view key) {
  for (std::size_t i = 0; i < kPaxKeyNames.size(); ++i) {
    if (kPaxKeyNames[i] == key) return static_cast<PaxKey>(i);
  }
  return std::nullopt;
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

Error BadPaxRecord(std::int64_t at) { return Errorf("tar: invalid pax record in the extended header at byte %d", at); }

}  // namespace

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

Error Metadata::AddPaxRecords(std::string_view data, std::int64_t at) {
  while (!data.empty()) {
    std::size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0) return BadPaxRecord(at);
    std::int64_t len = 0;
    if (!ParseDecimal(data.substr(0, space), len)) return BadPaxRecord(at);
    if (len <= static_cast<std::int64_t>(space) + 2 || len > static_cast<std::int64_t>(data.size())) {
      return BadPaxRecord(at);
    }
    std::string_view record = data.substr(0, static_cast<std::size_t>(len));
    data.remove_prefix(static_cast<std::size_t>(len));
    if (record.back() != '\n') return BadPaxRecord(at);
    std::string_view kv = record.substr(space + 1, record.size() - space - 2);
    std::size_t eq = kv.find('=');
    if (eq == std::string_view::npos || eq == 0) return BadPaxRecord(at);
    TPA_RETURN_IF_ERROR(AddPaxRecord(kv.substr(0, eq), kv.substr(eq + 1), at));
  }
  return {};
}

Error Metadata::AddPaxRecord(std::string_view key, std::string_view value, std::int64_t at) {
  if ((key == "path" || key == "linkpath" || key == "uname" || key == "gname") &&
      value.find('\0') != std::string_view::npos) {
    return BadPaxRecord(at);
  }
  if (key == "GNU.sparse.offset" || key == "GNU.sparse.numbytes") {
    bool want_offset = sparse_values00 % 2 == 0;
    if ((key == "GNU.sparse.offset") != want_offset || value.find(',') != std::string_view::npos) {
      return BadPaxRecord(at);
    }
    if (sparse_values00++ > 0) TPA_RETURN_IF_ERROR(Append(sparse_map00, ","));
    return Append(sparse_map00, value);
  }
  if (std::optional<PaxKey> known = FindPaxKey(key)) return Set(pax[*known], value);
  return {};
}

Error Metadata::SetLongName(char type_flag, std::string_view data) {
  std::optional<std::string>& text = type_flag == 'L' ? long_name : long_link;
  if (!text) text.emplace();
  return Set(*text, CString(data));
}

Error Metadata::MergeInto(TarHeader& hdr) {
  auto take = [&](PaxKey key, std::string& to) {
    if (Find(key)) to = std::move(pax[key]);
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
    if (const std::string* v = Find(f.key); v && !ParseDecimal(*v, *f.out)) {
      return Errorf("tar: invalid pax %s value %q", kPaxKeyNames[f.key], *v);
    }
  }
  if (const std::string* v = Find(kMtime); v && !ParsePaxTime(*v, hdr.mod_time)) {
    return Errorf("tar: invalid pax mtime value %q", *v);
  }
  if (long_name) hdr.name = std::move(*long_name);
  if (long_link) hdr.link_name = std::move(*long_link);
  if (hdr.type_flag == '\0') hdr.type_flag = !hdr.name.empty() && hdr.name.back() == '/' ? '5' : '0';
  if (HeaderOnly(hdr.type_flag)) hdr.size = 0;
  return {};
}

Error Metadata::Set(std::string& text, std::string_view value) {
  TPA_RETURN_IF_ERROR(Fits(kept - text.size() + value.size()));
  text.assign(value);
  return {};
}

Error Metadata::Append(std::string& text, std::string_view more) {
  TPA_RETURN_IF_ERROR(Fits(kept + more.size()));
  text.append(more);
  return {};
}

Error Metadata::Fits(std::size_t now) {
  if (now > static_cast<std::size_t>(TarReader::kMaxEntryMetadata)) {
    return Errorf("tar: the extended headers from byte %d hold more than %d bytes of metadata for one entry", start,
                  TarReader::kMaxEntryMetadata);
  }
  kept = now;
  return {};
}

}  // namespace tpa::archive::tar
