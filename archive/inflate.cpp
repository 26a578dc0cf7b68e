#include "tpa/archive/inflate.h"

#include "tpa/archive/inflate_backend.h"

namespace tpa::archive {
namespace {

// Read only in New, so a change leaves existing inflaters as they are.
bool isal_unavailable_for_testing = false;

}  // namespace

void SetIsalUnavailableForTesting(bool unavailable) { isal_unavailable_for_testing = unavailable; }

Result<Inflater> Inflater::New() {
#ifdef TPA_HAVE_ISAL
  if (!isal_unavailable_for_testing) {
    // Why ISA-L failed to load is of no use here: zlib does the same work.
    if (Result<std::unique_ptr<InflateBackend>> isal = NewIsalInflate(); isal.ok()) {
      return Inflater(std::move(*isal));
    }
  }
#endif
  TPA_ASSIGN_OR_RETURN(std::unique_ptr<InflateBackend> zlib, NewZlibInflate());
  return Inflater(std::move(zlib));
}

// The special members are defined here because the header only declares InflateBackend, and
// destroying the unique_ptr needs the full type. A moved-from Inflater holds no backend, so its
// methods must not be called.
Inflater::Inflater(std::unique_ptr<InflateBackend> backend) : backend_(std::move(backend)) {}
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

std::string_view Inflater::backend() const { return backend_->name(); }
void Inflater::Reset() { backend_->Reset(); }
Result<InflateStep> Inflater::Inflate(std::span<const char> in, std::span<char> out) {
  return backend_->Inflate(in, out);
}
std::uint32_t Inflater::crc() const { return backend_->crc(); }
std::uint32_t Inflater::size() const { return backend_->size(); }
std::uint32_t Inflater::Crc32(std::uint32_t crc, std::span<const char> data) const {
  return backend_->Crc32(crc, data);
}

}  // namespace tpa::archive
