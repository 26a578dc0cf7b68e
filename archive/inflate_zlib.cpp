// The inflate backend on zlib: the fully static build inflates with nothing
// else, the others where ISA-L cannot be loaded.
//
// A dynamic program opens the system's libz.so.1 when this backend is first
// set up, rather than linking it: it so gets the distribution's zlib with its
// security updates, and its start pays nothing for a library that only an
// install of a .tar.gz without ISA-L uses. A static program cannot open
// libraries and links zlib's archive in. Both fill one table of entry points.
//
// Raw inflate (no wrapper) stops exactly at the end of the deflate data, so
// nothing read ahead is ever handed back.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "tpa/archive/inflate_backend.h"
#include "tpa/base/format.h"

#ifndef TPA_ZLIB_LINKED
#include "tpa/platform/dynamic_library.h"
#ifndef TPA_ZLIB_SONAME
#define TPA_ZLIB_SONAME "libz.so.1"
#endif
#endif

namespace tpa::archive {
namespace {

// Typed by zlib.h's prototypes. inflateInit2_ is what the inflateInit2 macro
// calls, with the header's version for the library to check against its own.
struct ZlibApi {
  decltype(&::inflateInit2_) inflate_init2;
  decltype(&::inflate) inflate;
  decltype(&::inflateReset) inflate_reset;
  decltype(&::inflateEnd) inflate_end;
  decltype(&::crc32) crc32;
};

// Linked in, or loaded once; an error names the library.
Result<const ZlibApi*> Zlib() {
#ifdef TPA_ZLIB_LINKED
  static constexpr ZlibApi api{::inflateInit2_, ::inflate, ::inflateReset, ::inflateEnd, ::crc32};
  return &api;
#else
  using platform::Entry;
  return platform::LoadOnce<ZlibApi>(TPA_ZLIB_SONAME, Entry(&ZlibApi::inflate_init2, "inflateInit2_"),
                                     Entry(&ZlibApi::inflate, "inflate"),
                                     Entry(&ZlibApi::inflate_reset, "inflateReset"),
                                     Entry(&ZlibApi::inflate_end, "inflateEnd"), Entry(&ZlibApi::crc32, "crc32"));
#endif
}

// zlib's data errors in the same words the igzip backend uses.
Error InflateError(const char* msg) {
  const std::string_view m = msg ? msg : "";
  if (m == "invalid literal/length code" || m == "invalid distance code") return Error::New("invalid deflate symbol");
  if (m == "invalid distance too far back") return Error::New("invalid back-reference distance");
  return Error::New("invalid deflate block");
}

uInt Clamp(std::size_t n) { return static_cast<uInt>(std::min<std::size_t>(n, std::numeric_limits<uInt>::max())); }

class ZlibInflate final : public InflateBackend {
 public:
  explicit ZlibInflate(const ZlibApi* zlib) : zlib_(zlib) {}
  ZlibInflate(const ZlibInflate&) = delete;
  ZlibInflate& operator=(const ZlibInflate&) = delete;
  ~ZlibInflate() override {
    if (ready_) zlib_->inflate_end(&z_);
  }

  bool Init() {
    ready_ = zlib_->inflate_init2(&z_, -MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
    return ready_;
  }

  std::string_view name() const override { return "zlib"; }

  void Reset() override {
    zlib_->inflate_reset(&z_);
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
    const int ret = zlib_->inflate(&z_, Z_NO_FLUSH);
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
    crc_ = Crc32(crc_, out.first(step.produced));
    size_ += static_cast<std::uint32_t>(step.produced);  // modulo 2^32, as the trailer keeps it
    return step;
  }

  std::uint32_t crc() const override { return crc_; }
  std::uint32_t size() const override { return size_; }

  std::uint32_t Crc32(std::uint32_t crc, std::span<const char> data) const override {
    // crc32 takes at most 4 GiB a call (crc32_z takes more, but only from zlib 1.2.9 on).
    uLong c = crc;
    while (!data.empty()) {
      const uInt n = Clamp(data.size());
      c = zlib_->crc32(c, reinterpret_cast<const Bytef*>(data.data()), n);
      data = data.subspan(n);
    }
    return static_cast<std::uint32_t>(c);
  }

 private:
  const ZlibApi* zlib_;
  z_stream z_{};
  bool ready_ = false;  // inflateInit2_ succeeded
  std::uint32_t crc_ = 0;
  std::uint32_t size_ = 0;
};

}  // namespace

Result<std::unique_ptr<InflateBackend>> NewZlibInflate() {
  Result<const ZlibApi*> zlib = Zlib();
  if (!zlib.ok()) return Errorf("gzip: %w", zlib.error());
  auto z = std::make_unique<ZlibInflate>(*zlib);
  if (!z->Init()) return Error::New("gzip: cannot set up zlib inflate");
  return std::unique_ptr<InflateBackend>(std::move(z));
}

}  // namespace tpa::archive
