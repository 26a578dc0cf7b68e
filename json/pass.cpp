#include "tpa/json/internal/pass.h"

#include <cstring>
#include <string>

#include "tpa/json/internal/scan.h"

namespace tpa::json {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void PassSpace(std::string_view s, std::size_t& p) { p = scan::FindNonSpace(s, p); }

// The escape after a backslash at p.
bool PassEscape(std::string_view s, std::size_t& p) {
  if (++p >= s.size()) return false;
  const char e = s[p++];
  if (e == 'u') {
    if (s.size() - p < 4) return false;
    for (std::size_t k = 0; k < 4; ++k) {
      if (!IsHex(s[p + k])) return false;
    }
    p += 4;
    return true;
  }
  return std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0';
}

// The string whose opening quote is at p; bytes from 0x80 up pass as they are.
bool PassString(std::string_view s, std::size_t& p) {
  ++p;
  while (true) {
    p = scan::FindReaderStop(s, p);
    if (p >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[p]);
    if (b == '"') {
      ++p;
      return true;
    }
    if (b < 0x20) return false;
    if (b >= 0x80) {
      ++p;
    } else if (!PassEscape(s, p)) {
      return false;
    }
  }
}

bool PassDigits(std::string_view s, std::size_t& p) {
  const std::size_t from = p;
  while (p < s.size() && IsDigit(s[p])) ++p;
  return p > from;
}

bool PassNumber(std::string_view s, std::size_t& p) {
  if (s[p] == '-') ++p;
  if (p < s.size() && s[p] == '0') {
    ++p;
  } else if (!PassDigits(s, p)) {
    return false;
  }
  if (p < s.size() && s[p] == '.' && !PassDigits(s, ++p)) return false;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    if (!PassDigits(s, p)) return false;
  }
  return true;
}

bool PassWord(std::string_view s, std::size_t& p, std::string_view word) {
  if (s.substr(p, word.size()) != word) return false;
  p += word.size();
  return true;
}

// A member name and its colon.
bool PassName(std::string_view s, std::size_t& p) {
  PassSpace(s, p);
  if (p >= s.size() || s[p] != '"' || !PassString(s, p)) return false;
  PassSpace(s, p);
  if (p >= s.size() || s[p] != ':') return false;
  ++p;
  return true;
}

// A scalar, or the opening of a container: `inside` tells whether a value of
// the container comes next (its member name passed already).
bool PassValueStart(std::string_view s, std::size_t& p, std::string& open, int room, bool& inside) {
  PassSpace(s, p);
  inside = false;
  if (p >= s.size()) return false;
  const char c = s[p];
  switch (c) {
    case '{':
    case '[':
      if (static_cast<int>(open.size()) + 1 > room) return false;
      ++p;
      PassSpace(s, p);
      if (p < s.size() && s[p] == (c == '{' ? '}' : ']')) {
        ++p;  // empty
        return true;
      }
      open.push_back(c);
      inside = true;
      return c == '[' || PassName(s, p);
    case '"': return PassString(s, p);
    case 't': return PassWord(s, p, "true");
    case 'f': return PassWord(s, p, "false");
    case 'n': return PassWord(s, p, "null");
    default: return (c == '-' || IsDigit(c)) && PassNumber(s, p);
  }
}

// After a value inside the innermost container: closes it, or passes the
// comma (and the member name) before the next value.
bool PassAfterValue(std::string_view s, std::size_t& p, std::string& open, bool& next) {
  PassSpace(s, p);
  if (p >= s.size()) return false;
  const bool object = open.back() == '{';
  next = false;
  if (s[p] == (object ? '}' : ']')) {
    ++p;
    open.pop_back();
    return true;
  }
  if (s[p] != ',') return false;
  ++p;
  next = true;
  return !object || PassName(s, p);
}

}  // namespace

bool PassValue(std::string_view text, std::size_t& pos, int room) {
  std::string open;  // the containers entered, innermost last
  std::size_t p = pos;
  while (true) {
    bool inside;
    if (!PassValueStart(text, p, open, room, inside)) return false;
    if (inside) continue;
    for (bool next = false; !next;) {
      if (open.empty()) {
        pos = p;
        return true;
      }
      if (!PassAfterValue(text, p, open, next)) return false;
    }
  }
}

}  // namespace tpa::json
