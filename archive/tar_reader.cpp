// A tar reader written for the extraction rather than taken from a library:
// the extraction acts on the raw type flag of every entry (a hard link, a
// device or a pax global header must reach it as what it is) while pax
// extended headers and GNU long names must already be merged into the entry
// they describe, and no tar library that Debian ships offers both; libarchive,
// for one, folds the flags into its own file kinds.
//
// The format: an archive is a run of 512-byte blocks. Each entry is a header
// block (tar_block.cpp) followed by its data, rounded up to whole blocks; two
// zero blocks end the archive. Extended headers before an entry describe it
// (tar_metadata.cpp); a pax global header 'g' is handed over as an entry of
// its own. A sparse file's data holds only its regions, and a map says where
// they go (tar_sparse.cpp).
#include "tpa/archive/tar_reader.h"

#include <algorithm>
#include <cstring>

#include "tpa/archive/tar_block.h"
#include "tpa/archive/tar_metadata.h"
#include "tpa/archive/tar_sparse.h"
#include "tpa/base/format.h"

namespace tpa::archive {
namespace {

using tar::kBlock;

// Headers and small data are read ahead this much at a time.
constexpr std::size_t kBufferSize = 256 * 1024;
// Reads at least this large bypass the buffer.
constexpr std::size_t kDirectRead = 64 * 1024;
// Data from this size on, when the buffer does not hold all of it, is handed
// to the kernel from its offset in the archive.
constexpr std::int64_t kTransferFrom = 64 * 1024;

// The smaller of a count left in an entry and a buffer's size.
std::size_t Clamp(std::int64_t left, std::size_t size) {
  return left < 0 ? 0 : static_cast<std::uint64_t>(left) < size ? static_cast<std::size_t>(left) : size;
}

}  // namespace

TarReader::TarReader(ByteStream& in)
    : in_(in),
      data_(*this),
      positional_(in.Positional()),
      base_(positional_ ? in.Position() : 0),
      input_(kBufferSize) {}

TarReader::~TarReader() = default;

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

void TarReader::Clear() {
  header_ = TarHeader{};
  sparse_ = false;
  regions_ = {};
  region_ = 0;
  logical_ = 0;
}

Result<bool> TarReader::ReadNext() {
  TPA_RETURN_IF_ERROR(SkipRest());
  Clear();
  tar::Metadata meta;
  for (;;) {
    tar::Block b;
    TPA_ASSIGN_OR_RETURN(const bool have, ReadBlock(b));
    if (!have) {
      if (meta.pending) return Error::New("tar: archive ends after an extended header");
      return false;
    }
    switch (b.type_flag) {
      case 'x': TPA_RETURN_IF_ERROR(ReadPaxHeader(b, meta)); continue;
      case 'L':
      case 'K': TPA_RETURN_IF_ERROR(ReadLongName(b, meta)); continue;
      case 'g': StartGlobalHeader(b); return true;
      default: TPA_RETURN_IF_ERROR(StartEntry(b, meta)); return true;
    }
  }
}

Result<bool> TarReader::ReadBlock(tar::Block& b) {
  const std::int64_t at = offset_;
  TPA_ASSIGN_OR_RETURN(const bool have, Fill(kBlock));
  if (!have) {
    if (Buffered() != 0) return Errorf("tar: unexpected end of archive in the header at byte %d", at);
    return false;
  }
  if (tar::IsZeroBlock(input_.data())) {
    Consume(kBlock);
    TPA_RETURN_IF_ERROR(ReadEndMarker());
    return false;
  }
  TPA_RETURN_IF_ERROR(tar::ReadHeaderBlock(input_.data(), at, b));
  Consume(kBlock);
  return true;
}

Error TarReader::ReadEndMarker() {
  // A second zero block completes the end-of-archive marker; the input
  // ending after the first one is an end as well.
  TPA_ASSIGN_OR_RETURN(const bool have, Fill(kBlock));
  if (!have) {
    if (Buffered() != 0) return Errorf("tar: unexpected end of archive at byte %d", offset_);
    return {};
  }
  if (!tar::IsZeroBlock(input_.data())) {
    return Errorf("tar: invalid header at byte %d: a zero block is followed by data", offset_);
  }
  Consume(kBlock);
  return {};
}

Result<std::string> TarReader::ReadExtended(const tar::Block& b, const char* what, tar::Metadata& meta) {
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
    TPA_ASSIGN_OR_RETURN(const std::size_t got, ReadRaw(std::span<char>(data.data() + have, data.size() - have)));
    have += got;
  }
  TPA_RETURN_IF_ERROR(SkipRest());
  return data;
}

Error TarReader::ReadPaxHeader(const tar::Block& b, tar::Metadata& meta) {
  TPA_ASSIGN_OR_RETURN(const std::string data, ReadExtended(b, "pax extended", meta));
  return meta.AddPaxRecords(data, b.at);
}

Error TarReader::ReadLongName(const tar::Block& b, tar::Metadata& meta) {
  const char* what = b.type_flag == 'L' ? "GNU long name" : "GNU long link";
  TPA_ASSIGN_OR_RETURN(const std::string data, ReadExtended(b, what, meta));
  return meta.SetLongName(b.type_flag, data);
}

void TarReader::StartGlobalHeader(tar::Block& b) {
  // A global header is handed over as it stands, its records as its data.
  // What extended headers came before it describe the entry after it no more.
  header_ = std::move(b.hdr);
  StartData(header_.size);
}

Error TarReader::StartEntry(tar::Block& b, tar::Metadata& meta) {
  TPA_RETURN_IF_ERROR(meta.MergeInto(b.hdr));
  header_ = std::move(b.hdr);
  if (header_.type_flag == 'S' && b.gnu_extended) TPA_RETURN_IF_ERROR(SkipGnuSparseExtensions());
  StartData(header_.size);
  if (header_.type_flag != '0') return {};
  return StartPaxSparse(meta);
}

Error TarReader::SkipGnuSparseExtensions() {
  // Old GNU sparse entries continue their map in extension blocks before the data.
  for (bool more = true; more;) {
    TPA_ASSIGN_OR_RETURN(const bool have, Fill(kBlock));
    if (!have) return UnexpectedEnd();
    more = input_.data()[tar::kGnuExtIsExtended] != '\0';
    Consume(kBlock);
  }
  return {};
}

Error TarReader::StartPaxSparse(tar::Metadata& meta) {
  const tar::SparseForm form = tar::SparseFormOf(meta);
  if (form == tar::SparseForm::kNone) return {};
  if (const std::string* v = meta.Find(tar::kSparseName)) header_.name = *v;
  std::int64_t real_size = header_.size;
  const std::string* real = meta.Find(tar::kSparseSize);
  if (!real) real = meta.Find(tar::kSparseRealSize);
  if (real && !tar::ParseDecimal(*real, real_size)) return Errorf("tar: invalid sparse size %q", *real);
  if (form == tar::SparseForm::kMap1) {
    auto read_block = [this](std::span<char> block) -> Result<bool> {
      if (raw_left_ < static_cast<std::int64_t>(kBlock)) return false;
      for (std::size_t have = 0; have < kBlock;) {
        TPA_ASSIGN_OR_RETURN(const std::size_t got, ReadRaw(block.subspan(have)));
        have += got;
      }
      return true;
    };
    TPA_RETURN_IF_ERROR(tar::ReadSparseMap1(read_block, header_.name, regions_));
  } else {
    TPA_RETURN_IF_ERROR(tar::ParseSparseMap0(meta, header_.name, regions_));
  }
  TPA_RETURN_IF_ERROR(tar::CheckRegions(regions_, real_size, raw_left_, header_.name));
  sparse_ = true;
  header_.size = real_size;
  return {};
}

void TarReader::StartData(std::int64_t size) {
  raw_left_ = size;
  pad_ = tar::Padding(size);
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
  return input_.Fill(n, [this](std::span<char> room) { return ReadInput(room); });
}

void TarReader::Consume(std::size_t n) {
  input_.Consume(n);
  offset_ += static_cast<std::int64_t>(n);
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
      input_.Consume(static_cast<std::size_t>(n));
    } else if (jump && left > kBufferSize) {
      // Jumped over in the file, once its last byte is known to be there.
      char last;
      const std::uint64_t at = base_ + static_cast<std::uint64_t>(offset_) + left - 1;
      TPA_ASSIGN_OR_RETURN(const std::size_t got, in_.ReadAt(at, std::span<char>(&last, 1)));
      // A file that ends first is read on to its end, so the error names
      // where the archive really ends, as it does for a stream.
      if (got == 0) jump = false;
      n = got == 0 ? 0 : left;
    } else {
      TPA_ASSIGN_OR_RETURN(const bool have, Fill(1));
      if (!have) return UnexpectedEnd();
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
    TPA_ASSIGN_OR_RETURN(n, ReadInput(buf.first(want)));
    if (n == 0) return UnexpectedEnd();
  } else {
    // Data that fits the buffer is gathered whole, so that it is handed over in one piece.
    if (Buffered() < want && (Buffered() == 0 || want <= kBufferSize)) {
      TPA_RETURN_IF_ERROR(Fill(std::min(want, kBufferSize)).error());
      if (Buffered() == 0) return UnexpectedEnd();
    }
    n = std::min(want, Buffered());
    std::memcpy(buf.data(), input_.data(), n);
    input_.Consume(n);
  }
  raw_left_ -= static_cast<std::int64_t>(n);
  offset_ += static_cast<std::int64_t>(n);
  return n;
}

Result<std::size_t> TarReader::ReadData(std::span<char> buf) {
  if (!sparse_) return ReadRaw(buf);
  if (buf.empty() || logical_ >= header_.size) return std::size_t{0};
  if (region_ < regions_.size() && logical_ >= regions_[region_].offset) {
    const tar::Region& r = regions_[region_];
    std::int64_t left = r.offset + r.length - logical_;
    TPA_ASSIGN_OR_RETURN(const std::size_t got, ReadRaw(buf.first(Clamp(left, buf.size()))));
    if (got == 0) return UnexpectedEnd();
    logical_ += static_cast<std::int64_t>(got);
    if (logical_ == r.offset + r.length) ++region_;
    return got;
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
  TPA_ASSIGN_OR_RETURN(const std::size_t got,
                       in_.TransferAt(base_ + static_cast<std::uint64_t>(offset_), out_fd, out_offset, want));
  if (got == 0) return UnexpectedEnd();
  raw_left_ -= static_cast<std::int64_t>(got);
  offset_ += static_cast<std::int64_t>(got);
  // What the buffer held of the data is passed over.
  input_.Consume(std::min(got, Buffered()));
  return got;
}

}  // namespace tpa::archive
