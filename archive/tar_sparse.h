// The tar reader's sparse maps: where the stored regions of a sparse file lie
// in its full data, read from the three forms that GNU tar writes in pax
// archives (tar_sparse.cpp describes them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/result.h"

namespace tpa::archive::tar {

struct Metadata;

// A sparse file's regions are held in memory (16 bytes each).
inline constexpr std::size_t kMaxRegions = 1 << 16;

struct Region {
  std::int64_t offset;
  std::int64_t length;
};

enum class SparseForm {
  kNone,  // not sparse, or a version this reader does not know
  kMap0,  // 0.0 and 0.1: the map in pax records
  kMap1,  // 1.0: the map at the start of the data
};
SparseForm SparseFormOf(const Metadata& meta);

// The 0.0 or 0.1 map of the entry `name`, from its pax records.
Error ParseSparseMap0(const Metadata& meta, std::string_view name, std::vector<Region>& regions);

// Fills the next 512-byte block of the entry's data; false when fewer are left.
using ReadMapBlock = std::function<Result<bool>(std::span<char>)>;
// The 1.0 map of the entry `name`, read from the start of its data.
Error ReadSparseMap1(const ReadMapBlock& read_block, std::string_view name, std::vector<Region>& regions);

// Checks that the regions are in order, within `real_size`, and hold the
// `stored` bytes of the data; drops the empty ones.
Error CheckRegions(std::vector<Region>& regions, std::int64_t real_size, std::int64_t stored, std::string_view name);

}  // namespace tpa::archive::tar
