// The inflate backend on ISA-L's igzip, loaded on first use (isal.h).
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/inflate.h"
#include "archive/isal.h"

namespace tpa::archive {

struct Inflater::State {
  const IsalApi* isal = nullptr;
  inflate_state s{};
};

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

}  // namespace

Result<Inflater> Inflater::New() {
  Result<const IsalApi*> isal = Isal();
  if (!isal.ok()) return isal.error();
  auto state = std::make_unique<State>();
  state->isal = isal.value();
  Inflater inflater(std::move(state));
  inflater.Reset();
  return inflater;
}

Inflater::Inflater(std::unique_ptr<State> state) : state_(std::move(state)) {}
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

void Inflater::Reset() {
  state_->isal->inflate_init(&state_->s);
  state_->s.crc_flag = ISAL_GZIP_NO_HDR;  // no wrapper read, the output's CRC-32 kept
}

Result<InflateStep> Inflater::Inflate(std::span<const char> in, std::span<char> out) {
  inflate_state* s = &state_->s;
  // igzip takes no const input, though it only reads it.
  s->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
  s->avail_in = Clamp(in.size());
  s->next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s->avail_out = Clamp(out.size());
  const std::uint32_t in_before = s->avail_in;
  const std::uint32_t out_before = s->avail_out;
  const int ret = state_->isal->inflate(s);
  if (ret < 0) return InflateError(ret);
  InflateStep step;
  step.used = in_before - s->avail_in;
  step.produced = out_before - s->avail_out;
  if (s->block_state == ISAL_BLOCK_FINISH) {
    step.end = true;
    // igzip stops with up to 8 bytes past the deflate data still in its bit
    // buffer, after the padding bits of the last byte: they are handed back.
    const int skip = s->read_in_length % 8;
    step.ahead_size = static_cast<std::size_t>(s->read_in_length) / 8;
    for (std::size_t i = 0; i < step.ahead_size; ++i) {
      step.ahead[i] = static_cast<char>((s->read_in >> (skip + 8 * static_cast<int>(i))) & 0xff);
    }
    s->read_in = 0;
    s->read_in_length = 0;
  }
  return step;
}

std::uint32_t Inflater::crc() const { return state_->s.crc; }
std::uint32_t Inflater::size() const { return state_->s.total_out; }

std::uint32_t Inflater::Crc32(std::uint32_t crc, std::span<const char> data) const {
  return state_->isal->crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

}  // namespace tpa::archive
