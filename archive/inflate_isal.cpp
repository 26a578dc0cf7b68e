// The inflate backend on ISA-L's igzip, loaded on first use (isal.h).
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

#include "tpa/archive/inflate_backend.h"
#include "tpa/archive/isal.h"
#include "tpa/base/format.h"

namespace tpa::archive {
namespace {

Error InflateError(int code) {
  switch (code) {
    case ISAL_INVALID_BLOCK: return Error::New("invalid deflate block");
    case ISAL_INVALID_SYMBOL: return Error::New("invalid deflate symbol");
    case ISAL_INVALID_LOOKBACK: return Error::New("invalid back-reference distance");
    default: return Error::New("corrupt data");
  }
}

std::uint32_t Clamp(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

class IsalInflate final : public InflateBackend {
 public:
  explicit IsalInflate(const IsalApi* isal) : isal_(isal) { Reset(); }

  std::string_view name() const override { return "isal"; }

  void Reset() override {
    isal_->inflate_init(&s_);
    s_.crc_flag = ISAL_GZIP_NO_HDR;  // no wrapper read, the output's CRC-32 kept
  }

  Result<InflateStep> Inflate(std::span<const char> in, std::span<char> out) override {
    // igzip takes no const input, though it only reads it.
    s_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
    s_.avail_in = Clamp(in.size());
    s_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    s_.avail_out = Clamp(out.size());
    const std::uint32_t in_before = s_.avail_in;
    const std::uint32_t out_before = s_.avail_out;
    const int ret = isal_->inflate(&s_);
    if (ret < 0) return InflateError(ret);
    InflateStep step;
    step.used = in_before - s_.avail_in;
    step.produced = out_before - s_.avail_out;
    if (s_.block_state == ISAL_BLOCK_FINISH) {
      step.end = true;
      // igzip stops with up to 8 bytes past the deflate data still in its bit
      // buffer, after the padding bits of the last byte: they are handed back.
      const int skip = s_.read_in_length % 8;
      step.ahead_size = static_cast<std::size_t>(s_.read_in_length) / 8;
      for (std::size_t i = 0; i < step.ahead_size; ++i) {
        step.ahead[i] = static_cast<char>((s_.read_in >> (skip + 8 * static_cast<int>(i))) & 0xff);
      }
      s_.read_in = 0;
      s_.read_in_length = 0;
    }
    return step;
  }

  std::uint32_t crc() const override { return s_.crc; }
  std::uint32_t size() const override { return s_.total_out; }

  std::uint32_t Crc32(std::uint32_t crc, std::span<const char> data) const override {
    return isal_->crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  }

 private:
  const IsalApi* isal_;
  inflate_state s_{};
};

}  // namespace

Result<std::unique_ptr<InflateBackend>> NewIsalInflate() {
  Result<const IsalApi*> isal = Isal();
  if (!isal.ok()) return Errorf("gzip: %w", isal.error());
  return std::unique_ptr<InflateBackend>(std::make_unique<IsalInflate>(*isal));
}

}  // namespace tpa::archive
