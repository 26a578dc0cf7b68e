// The inflate backend on zlib, linked into every build: the fully static one
// inflates with nothing else, the others where ISA-L cannot be loaded.
// Raw inflate (no wrapper) stops exactly at the end of the deflate data, so
// nothing read ahead is ever handed back.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "archive/inflate_backend.h"

namespace tpa::archive {
namespace {

// zlib's data errors in the same words the igzip backend uses.
Error InflateError(const char* msg) {
  const std::string_view m = msg ? msg : "";
  if (m == "invalid literal/length code" || m == "invalid distance code") return Error::New("invalid deflate symbol");
  if (m == "invalid distance too far back") return Error::New("invalid back-reference distance");
  return Error::New("invalid deflate block");
}

uInt Clamp(std::size_t n) {
  return static_cast<uInt>(std::min<std::size_t>(n, std::numeric_limits<uInt>::max()));
}

class ZlibInflate final : public InflateBackend {
 public:
  ZlibInflate() = default;
  ZlibInflate(const ZlibInflate&) = delete;
  ZlibInflate& operator=(const ZlibInflate&) = delete;
  ~ZlibInflate() override {
    if (ready_) ::inflateEnd(&z_);
  }

  bool Init() {
    ready_ = ::inflateInit2(&z_, -MAX_WBITS) == Z_OK;
    return ready_;
  }

  std::string_view name() const override { return "zlib"; }

  void Reset() override {
    ::inflateReset(&z_);
    crc_ = 0;
    size_ = 0;
  }

  Result<InflateStep> Inflate(std::span<const char> in, std::span<char> out) override {
    z_.next_in = reinterpret_cast<const Bytef*>(in.data());
    z_.avail_in = Clamp(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = Clamp(out.size());
    const uInt in_before = z_.avail_in;
    const uInt out_before = z_.avail_out;
    const int ret = ::inflate(&z_, Z_NO_FLUSH);
    switch (ret) {
      case Z_OK:
      case Z_STREAM_END:
      case Z_BUF_ERROR:  // no progress possible; the caller sees nothing used
        break;
      case Z_DATA_ERROR: return InflateError(z_.msg);
      case Z_MEM_ERROR: return Error::New("out of memory");
      default: return Error::New("corrupt data");
    }
    InflateStep step;
    step.used = in_before - z_.avail_in;
    step.produced = out_before - z_.avail_out;
    step.end = ret == Z_STREAM_END;
    crc_ = static_cast<std::uint32_t>(
        ::crc32(crc_, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(step.produced)));
    size_ += static_cast<std::uint32_t>(step.produced);  // modulo 2^32, as the trailer keeps it
    return step;
  }

  std::uint32_t crc() const override { return crc_; }
  std::uint32_t size() const override { return size_; }

  std::uint32_t Crc32(std::uint32_t crc, std::span<const char> data) const override {
    // crc32_z takes the whole length at once, however long.
    return static_cast<std::uint32_t>(::crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  }

 private:
  z_stream z_{};
  bool ready_ = false;  // inflateInit2 succeeded
  std::uint32_t crc_ = 0;
  std::uint32_t size_ = 0;
};

}  // namespace

Result<std::unique_ptr<InflateBackend>> NewZlibInflate() {
  auto z = std::make_unique<ZlibInflate>();
  if (!z->Init()) return Error::New("gzip: cannot set up zlib inflate");
  return std::unique_ptr<InflateBackend>(std::move(z));
}

}  // namespace tpa::archive
