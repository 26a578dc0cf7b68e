// GNU tar writes sparse files in pax archives in three forms: 0.0
// (GNU.sparse.offset and GNU.sparse.numbytes records, one pair per region),
// 0.1 (GNU.sparse.map "off,len,off,len") and 1.0 (GNU.sparse.major/minor,
// with the map as decimal lines at the start of the data, padded to a block);
// each region's bytes follow one another in the data, and everything between
// regions is a hole of zero bytes.
#include "tpa/archive/tar_sparse.h"

#include <array>
#include <limits>
#include <string>

#include "tpa/archive/tar_block.h"
#include "tpa/archive/tar_metadata.h"
#include "tpa/base/format.h"

namespace tpa::archive::tar {
namespace {

Error BadMap(std::string_view name) { return Errorf("tar: invalid sparse map in %q", name); }

Error TooManyRegions(std::string_view name) {
  return Errorf("tar: sparse map of %q has more than %d regions", name, kMaxRegions);
}

// The decimal lines of a 1.0 map, read a block at a time.
class MapLines {
 public:
  MapLines(const ReadMapBlock& read_block, std::string_view name) : read_block_(read_block), name_(name) {}

  Error Next(std::int64_t& out) {
    std::int64_t v = 0;
    int digits = 0;
    for (;;) {
      if (used_ == kBlock) TPA_RETURN_IF_ERROR(NextBlock());
      char c = block_[used_++];
      if (c == '\n') {
        if (digits == 0) return BadMap(name_);
        out = v;
        return {};
      }
      if (c < '0' || c > '9' || v > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) {
        return BadMap(name_);
      }
      v = v * 10 + (c - '0');
      ++digits;
    }
  }

 private:
  Error NextBlock() {
    if (map_bytes_ + static_cast<std::int64_t>(kBlock) > TarReader::kMaxExtendedHeader) {
      return Errorf("tar: sparse map of %q is larger than %d bytes", name_, TarReader::kMaxExtendedHeader);
    }
    TPA_ASSIGN_OR_RETURN(const bool have, read_block_(std::span<char>(block_)));
    if (!have) return BadMap(name_);
    used_ = 0;
    map_bytes_ += static_cast<std::int64_t>(kBlock);
    return {};
  }

  const ReadMapBlock& read_block_;
  std::string_view name_;
  std::array<char, kBlock> block_{};
  std::size_t used_ = kBlock;
  std::int64_t map_bytes_ = 0;
};

}  // namespace

SparseForm SparseFormOf(const Metadata& meta) {
  const std::string* major = meta.Find(kSparseMajor);
  const std::string* minor = meta.Find(kSparseMinor);
  auto is = [](const std::string* v, const char* text) { return v && *v == text; };
  if (is(major, "0") && (is(minor, "0") || is(minor, "1"))) return SparseForm::kMap0;
  if (is(major, "1") && is(minor, "0")) return SparseForm::kMap1;
  if (major || minor || (!meta.Find(kSparseMap) && meta.sparse_values00 == 0)) return SparseForm::kNone;
  return SparseForm::kMap0;
}

Error ParseSparseMap0(const Metadata& meta, std::string_view name, std::vector<Region>& regions) {
  const std::string* map01 = meta.Find(kSparseMap);
  std::string_view text = map01 ? std::string_view(*map01) : std::string_view(meta.sparse_map00);
  std::int64_t offset = 0;
  bool length_due = false;  // an offset was read, its region's length comes next
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::int64_t v = 0;
    if (!ParseDecimal(text.substr(0, comma), v)) return BadMap(name);
    if (length_due) {
      regions.push_back({offset, v});
    } else if (regions.size() >= kMaxRegions) {
      return TooManyRegions(name);
    } else {
      offset = v;
    }
    length_due = !length_due;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return BadMap(name);
  }
  if (length_due) return BadMap(name);
  if (const std::string* blocks = meta.Find(kSparseNumBlocks)) {
    std::int64_t n = 0;
    if (!ParseDecimal(*blocks, n) || n != static_cast<std::int64_t>(regions.size())) return BadMap(name);
  }
  return {};
}

Error ReadSparseMap1(const ReadMapBlock& read_block, std::string_view name, std::vector<Region>& regions) {
  MapLines lines(read_block, name);
  std::int64_t count = 0;
  TPA_RETURN_IF_ERROR(lines.Next(count));
  if (count < 0) return BadMap(name);
  if (static_cast<std::uint64_t>(count) > kMaxRegions) return TooManyRegions(name);
  for (std::int64_t i = 0; i < count; ++i) {
    Region r{};
    TPA_RETURN_IF_ERROR(lines.Next(r.offset));
    TPA_RETURN_IF_ERROR(lines.Next(r.length));
    regions.push_back(r);
  }
  return {};
}

Error CheckRegions(std::vector<Region>& regions, std::int64_t real_size, std::int64_t stored, std::string_view name) {
  std::int64_t end = 0;
  std::int64_t sum = 0;
  for (const Region& r : regions) {
    if (r.offset < end || r.length < 0 || r.offset > real_size || r.length > real_size - r.offset) {
      return BadMap(name);
    }
    end = r.offset + r.length;
    sum += r.length;
  }
  if (sum != stored) return Errorf("tar: sparse map of %q does not match its data", name);
  std::erase_if(regions, [](const Region& r) { return r.length == 0; });
  return {};
}

}  // namespace tpa::archive::tar
