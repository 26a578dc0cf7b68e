#include "tpa/base/internal/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace tpa {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
// Below this a text fills at most one whole 2 MiB page.
constexpr std::size_t kLarge = std::size_t{4} << 20;

}  // namespace

void ReserveLarge(std::string& s, std::size_t capacity, std::size_t filled) {
  s.reserve(capacity);
#if defined(MADV_HUGEPAGE)
  filled = std::min(filled, s.capacity());
  if (filled < kLarge) return;
  // Only the 2 MiB pages wholly inside what will be filled: advice never
  // reaches memory that the allocator has given to anything else, and no
  // page is made resident that the text would not have filled anyway.
  const auto begin = reinterpret_cast<std::uintptr_t>(s.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + filled) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace tpa
