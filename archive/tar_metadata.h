// The tar reader's metadata: what pax extended headers and GNU long names
// say of the entry after them, gathered within a bound and merged into its
// header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tpa/archive/tar_reader.h"
#include "tpa/base/error.h"

namespace tpa::archive::tar {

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

// A non-negative decimal number, as pax records and sparse maps write them.
bool ParseDecimal(std::string_view s, std::int64_t& out);

// What the extended headers before one entry say: the last value of each
// pax key the reader acts on, and the GNU long name and link target.
// GNU.sparse.offset and GNU.sparse.numbytes repeat, so they are gathered in
// order as one map text. All these texts together hold at most
// TarReader::kMaxEntryMetadata bytes.
struct Metadata {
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

  // The records "LEN KEY=VALUE\n" of the pax header at byte `at`.
  Error AddPaxRecords(std::string_view data, std::int64_t at);
  // The data of a GNU long name ('L') or long link target ('K') header.
  Error SetLongName(char type_flag, std::string_view data);

  // Moves what was gathered into the entry's header: pax values first, then
  // GNU long names over them; the texts are moved, not copied, so that a
  // long name is held once.
  Error MergeInto(TarHeader& hdr);

 private:
  Error AddPaxRecord(std::string_view key, std::string_view value, std::int64_t at);
  // Sets or extends `text`, one of the texts above, within the bound on them all.
  Error Set(std::string& text, std::string_view value);
  Error Append(std::string& text, std::string_view more);
  Error Fits(std::size_t now);
};

}  // namespace tpa::archive::tar
