#include "archive/gzip_reader.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/isal.h"
#include "base/format.h"

namespace tpa::archive {
namespace {

constexpr std::size_t kInputSize = 256 * 1024;
// Room before or after the input for the bytes igzip hands back at a member's end.
constexpr std::size_t kSlack = 16;

// Header flag bits (RFC 1952, 2.3.1).
constexpr unsigned kFlagHcrc = 0x02;
constexpr unsigned kFlagExtra = 0x04;
constexpr unsigned kFlagName = 0x08;
constexpr unsigned kFlagComment = 0x10;
constexpr unsigned kFlagReserved = 0xe0;

Error Truncated() { return Error::New("gzip: unexpected end of stream"); }

Error InflateError(int code, int member) {
  const char* what = "corrupt data";
  switch (code) {
    case ISAL_INVALID_BLOCK: what = "invalid deflate block"; break;
    case ISAL_INVALID_SYMBOL: what = "invalid deflate symbol"; break;
    case ISAL_INVALID_LOOKBACK: what = "invalid back-reference distance"; break;
    default: break;
  }
  return Errorf("gzip: %s in member %d", what, member);
}

std::uint32_t Le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

GzipReader::GzipReader(ByteStream& in)
    : in_(in),
      state_(std::make_unique<inflate_state>()),
      buf_(std::make_unique_for_overwrite<char[]>(kInputSize + kSlack)) {}

GzipReader::~GzipReader() = default;

Result<std::unique_ptr<GzipReader>> GzipReader::Open(ByteStream& in) {
  Result<const IsalApi*> isal = Isal();
  if (!isal.ok()) return isal.error();
  auto reader = std::make_unique<GzipReader>(in);
  reader->isal_ = isal.value();
  Result<bool> any = reader->Fill(1);
  if (!any.ok()) return any.error();
  if (!*any) return Error::New("gzip: empty input");
  TPA_RETURN_IF_ERROR(reader->ReadHeader());
  return reader;
}

Result<bool> GzipReader::Fill(std::size_t n) {
  if (end_ - pos_ >= n) return true;
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < n) {
    Result<std::size_t> got = in_.Read(std::span<char>(buf_.get() + end_, kInputSize - end_));
    if (!got.ok()) return got.error();
    if (*got == 0) return false;
    end_ += *got;
  }
  return true;
}

Error GzipReader::ReadHeader() {
  ++member_;
  std::uint32_t crc = 0;
  // Takes the next `n` header bytes into the header CRC and hands them out.
  auto take = [&](std::size_t n) -> Result<const char*> {
    Result<bool> have = Fill(n);
    if (!have.ok()) return have.error();
    if (!*have) return Truncated();
    const char* p = buf_.get() + pos_;
    crc = isal_->crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(p), n);
    pos_ += n;
    return p;
  };
  // Skips a zero-terminated field, which may be longer than the buffer.
  auto skip_text = [&]() -> Error {
    for (;;) {
      Result<bool> have = Fill(1);
      if (!have.ok()) return have.error();
      if (!*have) return Truncated();
      const char* start = buf_.get() + pos_;
      const void* nul = std::memchr(start, 0, end_ - pos_);
      std::size_t n = nul ? static_cast<const char*>(nul) - start + 1 : end_ - pos_;
      crc = isal_->crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(start), n);
      pos_ += n;
      if (nul) return {};
    }
  };

  Result<const char*> fixed = take(10);
  if (!fixed.ok()) return fixed.error();
  const auto* h = reinterpret_cast<const unsigned char*>(*fixed);
  if (h[0] != 0x1f || h[1] != 0x8b) return Error::New("gzip: invalid header");
  if (h[2] != 8) return Errorf("gzip: unsupported compression method %d", h[2]);
  const unsigned flags = h[3];
  if (flags & kFlagReserved) return Error::New("gzip: invalid header flags");
  if (flags & kFlagExtra) {
    Result<const char*> len = take(2);
    if (!len.ok()) return len.error();
    const auto* l = reinterpret_cast<const unsigned char*>(*len);
    std::size_t extra = static_cast<std::size_t>(l[0]) | static_cast<std::size_t>(l[1]) << 8;
    while (extra > 0) {
      std::size_t n = std::min(extra, kInputSize / 2);
      Result<const char*> skipped = take(n);
      if (!skipped.ok()) return skipped.error();
      extra -= n;
    }
  }
  if (flags & kFlagName) TPA_RETURN_IF_ERROR(skip_text());
  if (flags & kFlagComment) TPA_RETURN_IF_ERROR(skip_text());
  if (flags & kFlagHcrc) {
    std::uint32_t want = crc & 0xffff;
    Result<const char*> got = take(2);
    if (!got.ok()) return got.error();
    const auto* g = reinterpret_cast<const unsigned char*>(*got);
    if ((static_cast<std::uint32_t>(g[0]) | static_cast<std::uint32_t>(g[1]) << 8) != want) {
      return Error::New("gzip: header checksum mismatch");
    }
  }
  isal_->inflate_init(state_.get());
  state_->crc_flag = ISAL_GZIP_NO_HDR;  // the trailer is checked here, CRC and length alike
  phase_ = Phase::kBody;
  return {};
}

Error GzipReader::ReadTrailer() {
  Result<bool> have = Fill(8);
  if (!have.ok()) return have.error();
  if (!*have) return Truncated();
  const char* t = buf_.get() + pos_;
  pos_ += 8;
  if (Le32(t) != state_->crc) return Errorf("gzip: checksum mismatch in member %d", member_);
  if (Le32(t + 4) != state_->total_out) return Errorf("gzip: length mismatch in member %d", member_);
  // Another member follows only when its magic bytes do; anything else is
  // trailing garbage, ignored as gzip(1) does.
  Result<bool> more = Fill(2);
  if (!more.ok()) return more.error();
  const auto* m = reinterpret_cast<const unsigned char*>(buf_.get() + pos_);
  if (*more && m[0] == 0x1f && m[1] == 0x8b) return ReadHeader();
  phase_ = Phase::kEnd;
  return {};
}

void GzipReader::GiveBackBits() {
  // Without a wrapper to read, igzip stops with up to 8 bytes past the deflate
  // data still in its bit buffer (after the padding bits of the last byte);
  // they are put back in front of the unread input for the trailer.
  inflate_state* s = state_.get();
  const std::size_t k = static_cast<std::size_t>(s->read_in_length) / 8;
  const int skip = s->read_in_length % 8;
  if (pos_ < k) {
    std::memmove(buf_.get() + k, buf_.get() + pos_, end_ - pos_);
    end_ += k - pos_;
    pos_ = k;
  }
  pos_ -= k;
  for (std::size_t i = 0; i < k; ++i) {
    buf_[pos_ + i] = static_cast<char>((s->read_in >> (skip + 8 * static_cast<int>(i))) & 0xff);
  }
  s->read_in = 0;
  s->read_in_length = 0;
}

Result<std::size_t> GzipReader::Read(std::span<char> buf) {
  if (buf.empty()) return std::size_t{0};
  const std::uint32_t want = static_cast<std::uint32_t>(
      std::min<std::size_t>(buf.size(), std::numeric_limits<std::uint32_t>::max()));
  for (;;) {
    switch (phase_) {
      case Phase::kEnd:
        return std::size_t{0};
      case Phase::kHeader:
        TPA_RETURN_IF_ERROR(ReadHeader());
        continue;
      case Phase::kTrailer:
        TPA_RETURN_IF_ERROR(ReadTrailer());
        continue;
      case Phase::kBody:
        break;
    }
    if (pos_ == end_) {
      Result<bool> have = Fill(1);
      if (!have.ok()) return have.error();
      if (!*have) return Truncated();
    }
    inflate_state* s = state_.get();
    s->next_in = reinterpret_cast<std::uint8_t*>(buf_.get() + pos_);
    s->avail_in = static_cast<std::uint32_t>(end_ - pos_);
    s->next_out = reinterpret_cast<std::uint8_t*>(buf.data());
    s->avail_out = want;
    const std::uint32_t in_before = s->avail_in;
    int ret = isal_->inflate(s);
    pos_ = static_cast<std::size_t>(reinterpret_cast<char*>(s->next_in) - buf_.get());
    if (ret < 0) return InflateError(ret, member_);
    const std::size_t produced = want - s->avail_out;
    if (s->block_state == ISAL_BLOCK_FINISH) {
      GiveBackBits();
      phase_ = Phase::kTrailer;
    }
    if (produced > 0) return produced;
    if (phase_ == Phase::kBody && s->avail_in == in_before) {
      return Errorf("gzip: corrupt data in member %d", member_);  // no progress at all
    }
  }
}

Error GzipReader::Drain() {
  auto scratch = std::make_unique_for_overwrite<char[]>(64 * 1024);
  for (;;) {
    Result<std::size_t> n = Read(std::span<char>(scratch.get(), 64 * 1024));
    if (!n.ok()) return n.error();
    if (*n == 0) return {};
  }
}

}  // namespace tpa::archive
