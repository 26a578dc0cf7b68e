#include "tpa/json/internal/codec.h"

namespace tpa::json {
namespace {

// Folds the character at input[i] onto a lower-case ASCII letter where it has
// one; returns 0 for anything else and sets `len` to its length in bytes.
char FoldAt(std::string_view input, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(input[i]);
  len = 1;
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b - 'A' + 'a');
  if (b < 0x80) return static_cast<char>(b);
  if (input.substr(i, 2) == "\xC5\xBF") {  // U+017F LATIN SMALL LETTER LONG S
    len = 2;
    return 's';
  }
  if (input.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
    len = 3;
    return 'k';
  }
  return 0;
}

}  // namespace

bool KeyFoldEquals(std::string_view input, std::string_view key) {
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < input.size() && k < key.size()) {
    std::size_t len;
    const char folded = FoldAt(input, i, len);
    const auto kb = static_cast<unsigned char>(key[k]);
    if (kb >= 0x80) {
      // Non-ASCII key characters match only themselves.
      if (input[i] != key[k]) return false;
      ++i, ++k;
      continue;
    }
    const char want = kb >= 'A' && kb <= 'Z' ? static_cast<char>(kb - 'A' + 'a') : static_cast<char>(kb);
    if (folded == 0 || folded != want) return false;
    i += len;
    ++k;
  }
  return i == input.size() && k == key.size();
}

}  // namespace tpa::json
