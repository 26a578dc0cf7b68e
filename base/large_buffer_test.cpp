#include "tpa/base/internal/large_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace tpa {
namespace {

// The advice covers only whole 2 MiB pages inside the room, so what the
// string holds, before and after, is untouched at every size and alignment.
TEST(ReserveLarge, KeepsWhatTheStringHoldsAndGivesTheRoom) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{4} << 20, (std::size_t{9} << 20) + 3}) {
    std::string s = "kept";
    ReserveLarge(s, size, size - size / 4);
    EXPECT_EQ(s, "kept");
    EXPECT_GE(s.capacity(), size);
    s.resize(s.capacity(), 'x');
    EXPECT_EQ(s.compare(0, 4, "kept"), 0);
    EXPECT_EQ(s.find_first_not_of('x', 4), std::string::npos) << size;
  }
}

}  // namespace
}  // namespace tpa
