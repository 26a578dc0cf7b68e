// The inflate backend on zlib, linked in (the fully static build uses it).
// Raw inflate (no wrapper) stops exactly at the end of the deflate data, so
// nothing read ahead is ever handed back.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "archive/inflate.h"

namespace tpa::archive {

struct Inflater::State {
  z_stream z{};
  bool ready = false;  // inflateInit2 succeeded
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  ~State() {
    if (ready) ::inflateEnd(&z);
  }
};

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

}  // namespace

Result<Inflater> Inflater::New() {
  auto state = std::make_unique<State>();
  if (::inflateInit2(&state->z, -MAX_WBITS) != Z_OK) return Error::New("gzip: cannot set up zlib inflate");
  state->ready = true;
  return Inflater(std::move(state));
}

Inflater::Inflater(std::unique_ptr<State> state) : state_(std::move(state)) {}
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

void Inflater::Reset() {
  ::inflateReset(&state_->z);
  state_->crc = 0;
  state_->size = 0;
}

Result<InflateStep> Inflater::Inflate(std::span<const char> in, std::span<char> out) {
  z_stream& z = state_->z;
  z.next_in = reinterpret_cast<const Bytef*>(in.data());
  z.avail_in = Clamp(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = Clamp(out.size());
  const uInt in_before = z.avail_in;
  const uInt out_before = z.avail_out;
  const int ret = ::inflate(&z, Z_NO_FLUSH);
  switch (ret) {
    case Z_OK:
    case Z_STREAM_END:
    case Z_BUF_ERROR:  // no progress possible; the caller sees nothing used
      break;
    case Z_DATA_ERROR: return InflateError(z.msg);
    case Z_MEM_ERROR: return Error::New("out of memory");
    default: return Error::New("corrupt data");
  }
  InflateStep step;
  step.used = in_before - z.avail_in;
  step.produced = out_before - z.avail_out;
  step.end = ret == Z_STREAM_END;
  state_->crc = static_cast<std::uint32_t>(
      ::crc32(state_->crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(step.produced)));
  state_->size += static_cast<std::uint32_t>(step.produced);  // modulo 2^32, as the trailer keeps it
  return step;
}

std::uint32_t Inflater::crc() const { return state_->crc; }
std::uint32_t Inflater::size() const { return state_->size; }

std::uint32_t Inflater::Crc32(std::uint32_t crc, std::span<const char> data) const {
  // crc32_z takes the whole length at once, however long.
  return static_cast<std::uint32_t>(::crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

}  // namespace tpa::archive
