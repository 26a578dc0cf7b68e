#include "tpa/base/internal/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace tpa {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
// Below this a buffer holds at most one whole 2 MiB page.
constexpr std::size_t kLarge = std::size_t{4} << 20;

}  // namespace

void ReserveLarge(std::string& s, std::size_t capacity) {
  s.reserve(capacity);
#if defined(MADV_HUGEPAGE)
  if (s.capacity() < kLarge) return;
  // Only the 2 MiB pages wholly inside the room: advice never reaches memory
  // that the allocator has given to anything else.
  const auto begin = reinterpret_cast<std::uintptr_t>(s.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + s.capacity()) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace tpa
