// Room for a text of many megabytes, such as a large state file as read or
// written.
#pragma once

#include <cstddef>
#include <string>

namespace tpa {

// The kernel's large pages that ReserveLarge asks for, and the least room it
// offers them: below it a text fills at most one whole page.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
inline constexpr std::size_t kLargeBuffer = 2 * kHugePage;

// Reserves room for `capacity` bytes in `s`. From kLargeBuffer up, the first
// `filled` bytes of the room, those the caller is sure to fill, are also
// offered to the kernel for 2 MiB pages: filled 4 KiB at a time, a 64 MB text
// costs 16,000 page faults. Only advice; where transparent huge pages are off,
// or the system has no such advice, nothing changes.
void ReserveLarge(std::string& s, std::size_t capacity, std::size_t filled);

}  // namespace tpa
