#include "tpa/base/internal/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

// TPA_NO_MADV_HUGEPAGE builds the code of a system without the advice, as the
// tests do once.
#if defined(MADV_HUGEPAGE) && !defined(TPA_NO_MADV_HUGEPAGE)
#define TPA_MADV_HUGEPAGE 1
#else
#define TPA_MADV_HUGEPAGE 0
#endif

namespace tpa {

void ReserveLarge(std::string& s, std::size_t capacity, [[maybe_unused]] std::size_t filled) {
  s.reserve(capacity);
#if TPA_MADV_HUGEPAGE
  filled = std::min(filled, s.capacity());
  if (filled < kLargeBuffer) return;
  // Only the 2 MiB pages wholly inside what will be filled: advice never
  // reaches memory that the allocator has given to anything else, and no
  // page is made resident that the text would not have filled anyway.
  constexpr std::uintptr_t kPage = kHugePage;
  char* const data = s.data();
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (begin + filled) & ~(kPage - 1);
  // The page's address is reached from the buffer's own pointer, not made
  // from the integer.
  if (last > first) ::madvise(data + (first - begin), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace tpa
