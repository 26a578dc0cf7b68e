// The JSON grammar at token level (RFC 8259), written once for the reader's
// pull operations (reader.h) and the checking walk (checked_walk.h): the
// faults a text can have, and the scanners of numbers, string tokens and
// words. Each scanner starts at its token's first byte and leaves the position
// just past the token, or at the fault it names; the reader turns a fault and
// its position into the message (FaultError, reader.h).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "tpa/json/internal/scan.h"

namespace tpa::json {

// What is wrong at a position of a text; each reads as the message beside it.
enum class Fault : unsigned char {
  kNone,
  kUnexpected,       // "unexpected end of input", "unexpected character c" or "unexpected byte 0xNN"
  kNesting,          // "nesting deeper than 10000 levels"
  kEndInString,      // "unexpected end of input in string"
  kControlInString,  // "control character in string"
  kEscape,           // "invalid escape in string"
  kUnicodeEscape,    // "invalid \u escape in string"
  kDataAfterValue,   // "unexpected data after the value"
  kFull,             // none of the text's: a copy's writer took no more (Writer::full)
};

namespace grammar {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One or more digits from p.
TPA_JSON_SCAN_INLINE bool Digits(std::string_view s, std::size_t& p) {
  const std::size_t from = p;
  while (p < s.size() && IsDigit(s[p])) ++p;
  return p > from;
}

// The number at p; a fault lies where a digit was due.
TPA_JSON_SCAN_INLINE Fault ScanNumber(std::string_view s, std::size_t& p) {
  if (p < s.size() && s[p] == '-') ++p;
  if (p < s.size() && s[p] == '0') {
    ++p;
  } else if (!Digits(s, p)) {
    return Fault::kUnexpected;
  }
  if (p < s.size() && s[p] == '.' && (++p, !Digits(s, p))) return Fault::kUnexpected;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    if (!Digits(s, p)) return Fault::kUnexpected;
  }
  return Fault::kNone;
}

// The escape whose backslash is at p. A bad one's fault lies at its letter,
// a bad \u escape's at its first digit.
TPA_JSON_SCAN_INLINE Fault ScanEscape(std::string_view s, std::size_t& p) {
  if (++p >= s.size()) return Fault::kEndInString;
  const char e = s[p];
  if (e == 'u') {
    ++p;
    if (s.size() - p < 4 || !IsHex(s[p]) || !IsHex(s[p + 1]) || !IsHex(s[p + 2]) || !IsHex(s[p + 3])) {
      return Fault::kUnicodeEscape;
    }
    p += 4;
    return Fault::kNone;
  }
  if (e == '\0' || std::strchr("\"\\/bfnrt", e) == nullptr) return Fault::kEscape;
  ++p;
  return Fault::kNone;
}

// The rest of a string token from p, inside it, to just past its closing
// quote; bytes from 0x80 up pass as they are, valid UTF-8 or not.
template <class Impl = scan::Native>
TPA_JSON_SCAN_INLINE Fault ScanStringRest(std::string_view s, std::size_t& p) {
  while (true) {
    p = scan::FindReaderStop<Impl>(s, p);
    if (p >= s.size()) return Fault::kEndInString;
    const auto b = static_cast<unsigned char>(s[p]);
    if (b == '"') {
      ++p;
      return Fault::kNone;
    }
    if (b < 0x20) return Fault::kControlInString;
    if (b >= 0x80) {
      ++p;
    } else if (const Fault f = ScanEscape(s, p); f != Fault::kNone) {
      return f;
    }
  }
}

// The string token whose opening quote is at p.
template <class Impl = scan::Native>
TPA_JSON_SCAN_INLINE Fault ScanString(std::string_view s, std::size_t& p) {
  return ScanStringRest<Impl>(s, ++p);
}

// `word` (true, false, null) at p; a fault lies at its first byte.
TPA_JSON_SCAN_INLINE Fault ScanWord(std::string_view s, std::size_t& p, std::string_view word) {
  if (s.substr(p, word.size()) != word) return Fault::kUnexpected;
  p += word.size();
  return Fault::kNone;
}

}  // namespace grammar
}  // namespace tpa::json
