#include "tpa/archive/gzip_reader.h"

#include <algorithm>
#include <cstring>

#include "tpa/base/format.h"

namespace tpa::archive {
namespace {

constexpr std::size_t kInputSize = 256 * 1024;
// Room before or after the input for the bytes an inflater hands back at a member's end.
constexpr std::size_t kSlack = sizeof(InflateStep::ahead) * 2;

// Header flag bits (RFC 1952, 2.3.1).
constexpr unsigned kFlagHcrc = 0x02;
constexpr unsigned kFlagExtra = 0x04;
constexpr unsigned kFlagName = 0x08;
constexpr unsigned kFlagComment = 0x10;
// Bit 0x01 is neither here nor among the flags above, so a header that sets it is accepted and the
// bit ignored.
constexpr unsigned kFlagReserved = 0xe0;

Error Truncated() { return Error::New("gzip: unexpected end of stream"); }

// Bytes 78 56 34 12 give 0x12345678. Going through unsigned char keeps bytes from 0x80 up from
// being sign-extended.
std::uint32_t Le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

GzipReader::GzipReader(ByteStream& in, Inflater inflater)
    : in_(in), inflater_(std::move(inflater)), input_(kInputSize, kSlack) {}

GzipReader::~GzipReader() = default;

Result<std::unique_ptr<GzipReader>> GzipReader::Open(ByteStream& in) {
  TPA_ASSIGN_OR_RETURN(Inflater inflater, Inflater::New());
  auto reader = std::make_unique<GzipReader>(in, std::move(inflater));
  TPA_ASSIGN_OR_RETURN(bool any, reader->Fill(1));
  if (!any) return Error::New("gzip: empty input");
  TPA_RETURN_IF_ERROR(reader->ReadHeader());
  return reader;
}

Result<bool> GzipReader::Fill(std::size_t n) {
  return input_.Fill(n, [this](std::span<char> room) { return in_.Read(room); });
}

Error GzipReader::ReadHeader() {
  ++member_;
  std::uint32_t crc = 0;
  // Takes the next `n` header bytes into the header CRC and hands them out.
  auto take = [&](std::size_t n) -> Result<const char*> {
    TPA_ASSIGN_OR_RETURN(bool have, Fill(n));
    if (!have) return Truncated();
    const char* p = input_.data();
    crc = inflater_.Crc32(crc, std::span<const char>(p, n));
    input_.Consume(n);
    return p;
  };
  // Skips a zero-terminated field, which may be longer than the buffer.
  auto skip_text = [&]() -> Error {
    for (;;) {
      TPA_ASSIGN_OR_RETURN(bool have, Fill(1));
      if (!have) return Truncated();
      const char* start = input_.data();
      const void* nul = std::memchr(start, 0, input_.size());
      std::size_t n = nul ? static_cast<const char*>(nul) - start + 1 : input_.size();
      crc = inflater_.Crc32(crc, std::span<const char>(start, n));
      input_.Consume(n);
      if (nul) return {};
    }
  };

  TPA_ASSIGN_OR_RETURN(const char* fixed, take(10));
  const auto* h = reinterpret_cast<const unsigned char*>(fixed);
  if (h[0] != 0x1f || h[1] != 0x8b) return Error::New("gzip: invalid header");
  if (h[2] != 8) return Errorf("gzip: unsupported compression method %d", h[2]);
  const unsigned flags = h[3];
  if (flags & kFlagReserved) return Error::New("gzip: invalid header flags");
  if (flags & kFlagExtra) {
    TPA_ASSIGN_OR_RETURN(const char* len, take(2));
    const auto* l = reinterpret_cast<const unsigned char*>(len);
    std::size_t extra = static_cast<std::size_t>(l[0]) | static_cast<std::size_t>(l[1]) << 8;
    while (extra > 0) {
      std::size_t n = std::min(extra, kInputSize / 2);
      TPA_RETURN_IF_ERROR(take(n).error());
      extra -= n;
    }
  }
  if (flags & kFlagName) TPA_RETURN_IF_ERROR(skip_text());
  if (flags & kFlagComment) TPA_RETURN_IF_ERROR(skip_text());
  if (flags & kFlagHcrc) {
    std::uint32_t want = crc & 0xffff;
    TPA_ASSIGN_OR_RETURN(const char* got, take(2));
    const auto* g = reinterpret_cast<const unsigned char*>(got);
    if ((static_cast<std::uint32_t>(g[0]) | static_cast<std::uint32_t>(g[1]) << 8) != want) {
      return Error::New("gzip: header checksum mismatch");
    }
  }
  inflater_.Reset();  // the trailer is checked here, CRC and length alike
  phase_ = Phase::kBody;
  return {};
}

Error GzipReader::ReadTrailer() {
  TPA_ASSIGN_OR_RETURN(bool have, Fill(8));
  if (!have) return Truncated();
  const char* t = input_.data();
  input_.Consume(8);
  if (Le32(t) != inflater_.crc()) return Errorf("gzip: checksum mismatch in member %d", member_);
  if (Le32(t + 4) != inflater_.size()) return Errorf("gzip: length mismatch in member %d", member_);
  // Another member follows only when its magic bytes do; anything else is
  // trailing garbage, ignored as gzip(1) does.
  TPA_ASSIGN_OR_RETURN(bool more, Fill(2));
  const auto* m = reinterpret_cast<const unsigned char*>(input_.data());
  if (more && m[0] == 0x1f && m[1] == 0x8b) return ReadHeader();
  phase_ = Phase::kEnd;
  return {};
}

Result<std::size_t> GzipReader::Read(std::span<char> buf) {
  if (buf.empty()) return std::size_t{0};
  for (;;) {
    switch (phase_) {
      case Phase::kEnd: return std::size_t{0};
      case Phase::kHeader: TPA_RETURN_IF_ERROR(ReadHeader()); continue;
      case Phase::kTrailer: TPA_RETURN_IF_ERROR(ReadTrailer()); continue;
      case Phase::kBody: break;
    }
    if (input_.size() == 0) {
      TPA_ASSIGN_OR_RETURN(bool have, Fill(1));
      if (!have) return Truncated();
    }
    Result<InflateStep> step = inflater_.Inflate(std::span<const char>(input_.data(), input_.size()), buf);
    if (!step.ok()) return Errorf("gzip: %s in member %d", step.error().message(), member_);
    input_.Consume(step->used);
    if (step->end) {
      input_.PutBack(std::span<const char>(step->ahead.data(), step->ahead_size));
      phase_ = Phase::kTrailer;
    }
    if (step->produced > 0) return step->produced;
    if (phase_ == Phase::kBody && step->used == 0) {
      return Errorf("gzip: corrupt data in member %d", member_);  // no progress at all
    }
  }
}

Error GzipReader::Drain() {
  auto scratch = std::make_unique_for_overwrite<char[]>(64 * 1024);
  for (;;) {
    TPA_ASSIGN_OR_RETURN(std::size_t n, Read(std::span<char>(scratch.get(), 64 * 1024)));
    if (n == 0) return {};
  }
}

}  // namespace tpa::archive
