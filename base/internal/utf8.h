// UTF-8 decoding shared by the JSON codec and the formatter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tpa::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at s[i]. Returns its code point and sets `len` to the
// bytes it takes; an invalid or truncated sequence gives kReplacement with
// len 1 (so each bad byte stands for itself).
char32_t Decode(std::string_view s, std::size_t i, std::size_t& len);

// Appends the UTF-8 form of c (a surrogate or out-of-range value as U+FFFD).
void Append(std::string& out, char32_t c);

}  // namespace tpa::utf8
