#include "tpa/json/internal/reader.h"

#include <algorithm>
#include <string>

#include "tpa/base/format.h"
#include "tpa/base/internal/utf8.h"
#include "tpa/json/internal/pass.h"
#include "tpa/json/internal/scan.h"
#include "tpa/json/internal/writer.h"

namespace tpa::json {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Position(std::string_view text, std::size_t offset) {
  // Only a failed read gets here, so the scan costs the good path nothing. A
  // line ends at a line feed; a carriage return counts as a character (before
  // a line feed it is the last one of its line).
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t last_feed = before.rfind('\n');
  const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  std::size_t column = 1;
  for (std::size_t i = line_start, len; i < before.size(); i += len, ++column) utf8::Decode(before, i, len);
  return Format("offset %d (line %d, column %d)", offset, line, column);
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kObject: return "object";
    case Kind::kArray: return "array";
    case Kind::kString: return "string";
    case Kind::kNumber: return "number";
    case Kind::kBool: return "bool";
    case Kind::kNull: return "null";
  }
  return "value";
}

Error Reader::Fail(std::string_view message) const {
  return Errorf("json: %s at %s", message, Position(text_, pos_));
}

Error Reader::Unexpected() const {
  if (pos_ >= text_.size()) return Fail("unexpected end of input");
  const char c = text_[pos_];
  const std::string shown = static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f
                                ? Format("byte 0x%s", std::string{"0123456789abcdef"[(c >> 4) & 0xF], "0123456789abcdef"[c & 0xF]})
                                : Format("character %s", std::string(1, c));
  return Fail("unexpected " + shown);
}

void Reader::SkipSpace() { pos_ = scan::FindNonSpace(text_, pos_); }

Error Reader::Expect(char c) {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != c) return Unexpected();
  ++pos_;
  return {};
}

Error Reader::Peek(Kind& kind) {
  SkipSpace();
  if (pos_ >= text_.size()) return Unexpected();
  switch (text_[pos_]) {
    case '{': kind = Kind::kObject; return {};
    case '[': kind = Kind::kArray; return {};
    case '"': kind = Kind::kString; return {};
    case 't':
    case 'f': kind = Kind::kBool; return {};
    case 'n': kind = Kind::kNull; return {};
    default:
      if (text_[pos_] == '-' || IsDigit(text_[pos_])) {
        kind = Kind::kNumber;
        return {};
      }
      return Unexpected();
  }
}

Error Reader::EnterLevel() {
  if (++depth_ > kMaxDepth) return Fail("nesting deeper than 10000 levels");
  first_ = true;
  return {};
}

Error Reader::BeginObject() {
  TPA_RETURN_IF_ERROR(Expect('{'));
  return EnterLevel();
}

Error Reader::BeginArray() {
  TPA_RETURN_IF_ERROR(Expect('['));
  return EnterLevel();
}

// Ends the level at `close`, or passes the comma before the next item.
Error Reader::NextItem(char close, bool& more) {
  SkipSpace();
  more = !(pos_ < text_.size() && text_[pos_] == close);
  if (!more) {
    ++pos_;
    --depth_;
  } else if (!first_) {
    TPA_RETURN_IF_ERROR(Expect(','));
  }
  first_ = false;
  return {};
}

Error Reader::ScanMember(bool& more, std::string_view& key, bool decode) {
  TPA_RETURN_IF_ERROR(NextItem('}', more));
  if (!more) return {};
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return Unexpected();
  TPA_RETURN_IF_ERROR(ScanString(key, decode));
  return Expect(':');
}

Error Reader::NextMember(bool& more, std::string_view& key) { return ScanMember(more, key, true); }

Error Reader::NextRawMember(bool& more, std::string_view& key) { return ScanMember(more, key, false); }

Error Reader::NextElement(bool& more) { return NextItem(']', more); }

// Scans the string at pos_. With `decode` the text is unescaped (a view into
// the input when there is nothing to change); without, `out` is the raw token.
Error Reader::ScanString(std::string_view& out, bool decode) {
  const std::size_t begin = ++pos_;
  pos_ = scan::FindReaderStop(text_, pos_);
  if (pos_ < text_.size() && text_[pos_] == '"') {  // plain printable ASCII up to the closing quote
    out = decode ? text_.substr(begin, pos_ - begin) : text_.substr(begin - 1, pos_ - begin + 2);
    ++pos_;
    return {};
  }
  if (!decode) {
    TPA_RETURN_IF_ERROR(PassStringRest());
    out = text_.substr(begin - 1, pos_ - begin + 1);
    return {};
  }
  scratch_.assign(text_.data() + begin, pos_ - begin);
  TPA_RETURN_IF_ERROR(DecodeStringRest(scratch_));
  out = scratch_;
  return {};
}

// The control characters and the end of input that no string may hold.
Error Reader::CheckStringByte() const {
  if (pos_ >= text_.size()) return Fail("unexpected end of input in string");
  if (static_cast<unsigned char>(text_[pos_]) < 0x20) return Fail("control character in string");
  return {};
}

// Checks the rest of the string, from pos_ to just past its closing quote.
Error Reader::PassStringRest() {
  while (true) {
    pos_ = scan::FindReaderStop(text_, pos_);
    TPA_RETURN_IF_ERROR(CheckStringByte());
    const auto b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') break;
    if (b >= 0x80) {
      ++pos_;  // the token keeps its bytes as they are, valid UTF-8 or not
      continue;
    }
    std::string ignored;
    TPA_RETURN_IF_ERROR(DecodeEscape(ignored));
  }
  ++pos_;
  return {};
}

// Unescapes the rest of the string onto `s`, to just past its closing quote.
Error Reader::DecodeStringRest(std::string& s) {
  while (true) {
    const std::size_t stop = scan::FindReaderStop(text_, pos_);
    s.append(text_.data() + pos_, stop - pos_);
    pos_ = stop;
    TPA_RETURN_IF_ERROR(CheckStringByte());
    const auto b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') break;
    if (b < 0x80) {
      TPA_RETURN_IF_ERROR(DecodeEscape(s));
      continue;
    }
    std::size_t len;
    const char32_t c = utf8::Decode(text_, pos_, len);
    if (c == utf8::kReplacement && len == 1) {
      utf8::Append(s, utf8::kReplacement);
    } else {
      s.append(text_.data() + pos_, len);
    }
    pos_ += len;
  }
  ++pos_;
  return {};
}

// Appends the character of the escape at pos_ (a backslash) to `s`.
Error Reader::DecodeEscape(std::string& s) {
  if (++pos_ >= text_.size()) return Fail("unexpected end of input in string");
  switch (text_[pos_++]) {
    case '"': s.push_back('"'); return {};
    case '\\': s.push_back('\\'); return {};
    case '/': s.push_back('/'); return {};
    case 'b': s.push_back('\b'); return {};
    case 'f': s.push_back('\f'); return {};
    case 'n': s.push_back('\n'); return {};
    case 'r': s.push_back('\r'); return {};
    case 't': s.push_back('\t'); return {};
    case 'u': return DecodeUnicodeEscape(s);
    default:
      --pos_;
      return Fail("invalid escape in string");
  }
}

// The four hex digits at pos_, passed over when they are all there.
bool Reader::ReadHex4(char32_t& v) {
  if (text_.size() - pos_ < 4) return false;
  v = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = HexValue(text_[pos_ + k]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<char32_t>(h);
  }
  pos_ += 4;
  return true;
}

// A \u escape from its digits on; a high surrogate takes a low one that follows.
Error Reader::DecodeUnicodeEscape(std::string& s) {
  char32_t c;
  if (!ReadHex4(c)) return Fail("invalid \\u escape in string");
  if (c >= 0xD800 && c < 0xDC00 && text_.size() - pos_ >= 6 && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
    const std::size_t save = pos_;
    pos_ += 2;
    char32_t low;
    if (ReadHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    } else {
      pos_ = save;  // a lone high surrogate; the next escape stands on its own
    }
  }
  utf8::Append(s, c);  // lone surrogates become U+FFFD
  return {};
}

Error Reader::ReadString(std::string_view& out) {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return Unexpected();
  return ScanString(out, true);
}

Error Reader::ReadRawString(std::string_view& out) {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return Unexpected();
  return ScanString(out, false);
}

Error Reader::ReadNumber(std::string_view& out) {
  SkipSpace();
  const std::size_t begin = pos_;
  auto digits = [&] {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    return pos_ > from;
  };
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
  } else if (!digits()) {
    return Unexpected();
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (!digits()) return Unexpected();
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digits()) return Unexpected();
  }
  out = text_.substr(begin, pos_ - begin);
  return {};
}

Error Reader::ReadBool(bool& out) {
  SkipSpace();
  if (text_.substr(pos_, 4) == "true") {
    pos_ += 4;
    out = true;
    return {};
  }
  if (text_.substr(pos_, 5) == "false") {
    pos_ += 5;
    out = false;
    return {};
  }
  return Unexpected();
}

Error Reader::ReadNull() {
  SkipSpace();
  if (text_.substr(pos_, 4) != "null") return Unexpected();
  pos_ += 4;
  return {};
}

Error Reader::Skip(std::string_view& raw) {
  SkipSpace();
  const std::size_t begin = pos_;
  if (trusted_) {
    pos_ = PassWellFormed(text_, pos_);
  } else if (!PassValue(text_, pos_, kMaxDepth - depth_)) {
    TPA_RETURN_IF_ERROR(SkipWalk());  // the fast path takes what the walk takes; the walk names the fault
  }
  raw = text_.substr(begin, pos_ - begin);
  first_ = false;
  return {};
}

// Passes over the value with an explicit stack of the containers entered
// (innermost last), so deep values need no recursion.
Error Reader::SkipWalk() {
  std::string open;
  bool want_value = true;
  while (true) {
    if (want_value) TPA_RETURN_IF_ERROR(SkipValueStart(open, want_value));
    if (want_value) continue;
    if (open.empty()) return {};
    TPA_RETURN_IF_ERROR(SkipAfterValue(open, want_value));
  }
}

// Passes over a scalar, or enters a container: `inside` tells whether a
// value of the container comes next (its member name passed already).
Error Reader::SkipValueStart(std::string& open, bool& inside) {
  Kind kind = Kind::kNull;
  TPA_RETURN_IF_ERROR(Peek(kind));
  inside = false;
  std::string_view ignored;
  bool b;
  switch (kind) {
    case Kind::kObject:
    case Kind::kArray: return SkipOpen(open, inside);
    case Kind::kString: return ScanString(ignored, false);
    case Kind::kNumber: return ReadNumber(ignored);
    case Kind::kBool: return ReadBool(b);
    case Kind::kNull: return ReadNull();
  }
  return {};
}

Error Reader::SkipOpen(std::string& open, bool& inside) {
  if (depth_ + static_cast<int>(open.size()) + 1 > kMaxDepth) return Fail("nesting deeper than 10000 levels");
  const char c = text_[pos_++];
  SkipSpace();
  if (pos_ < text_.size() && text_[pos_] == (c == '{' ? '}' : ']')) {
    ++pos_;  // empty
    return {};
  }
  open.push_back(c);
  inside = true;
  return c == '{' ? SkipMemberName() : Error();
}

Error Reader::SkipMemberName() {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return Unexpected();
  std::string_view ignored;
  TPA_RETURN_IF_ERROR(ScanString(ignored, false));
  return Expect(':');
}

// After a value inside the innermost container: closes it, or passes the
// comma (and the member name) before the next value.
Error Reader::SkipAfterValue(std::string& open, bool& next) {
  SkipSpace();
  if (pos_ >= text_.size()) return Unexpected();
  const bool object = open.back() == '{';
  if (text_[pos_] == (object ? '}' : ']')) {
    ++pos_;
    open.pop_back();
    next = false;
    return {};
  }
  if (text_[pos_] != ',') return Unexpected();
  ++pos_;
  next = true;
  return object ? SkipMemberName() : Error();
}

Error Reader::Finish() {
  SkipSpace();
  if (pos_ != text_.size()) return Fail("unexpected data after the value");
  return {};
}

Error Validate(std::string_view text) {
  Reader reader(text);
  std::string_view raw;
  TPA_RETURN_IF_ERROR(reader.Skip(raw));
  return reader.Finish();
}

// Copies token by token with an explicit stack, so deep values need no recursion.
// Texts, member names among them, keep their own escapes; only what the output
// rules always escape changes.
Error CopyTokens(std::string_view text, Writer& out) {
  Reader reader(text);
  std::string open;  // containers entered: '{' or '['
  while (true) {
    Kind kind;
    TPA_RETURN_IF_ERROR(reader.Peek(kind));
    switch (kind) {
      case Kind::kObject:
        TPA_RETURN_IF_ERROR(reader.BeginObject());
        out.BeginObject();
        open.push_back('{');
        break;
      case Kind::kArray:
        TPA_RETURN_IF_ERROR(reader.BeginArray());
        out.BeginArray();
        open.push_back('[');
        break;
      case Kind::kString: {
        std::string_view s;
        TPA_RETURN_IF_ERROR(reader.ReadRawString(s));
        out.StringToken(s);
        break;
      }
      case Kind::kNumber: {
        std::string_view n;
        TPA_RETURN_IF_ERROR(reader.ReadNumber(n));
        out.Number(n);
        break;
      }
      case Kind::kBool: {
        bool b;
        TPA_RETURN_IF_ERROR(reader.ReadBool(b));
        out.Bool(b);
        break;
      }
      case Kind::kNull:
        TPA_RETURN_IF_ERROR(reader.ReadNull());
        out.Null();
        break;
    }
    // Close finished containers, then position on the next value.
    while (!open.empty()) {
      bool more;
      if (open.back() == '{') {
        std::string_view key;
        TPA_RETURN_IF_ERROR(reader.NextRawMember(more, key));
        if (more) {
          out.KeyToken(key);
          break;
        }
        out.EndObject();
      } else {
        TPA_RETURN_IF_ERROR(reader.NextElement(more));
        if (more) break;
        out.EndArray();
      }
      open.pop_back();
    }
    if (open.empty()) return reader.Finish();
  }
}

// A failure leaves `out` partly written; callers drop the whole text then.
Error CopyValue(std::string_view text, Writer& out) {
  if (PassCopy(text, out)) return {};
  if (out.full()) return out.TooLarge();
  // Only the token walk names the fault; what it writes is dropped.
  std::string dropped;
  Writer scratch(dropped, false);
  return CopyTokens(text, scratch);
}

}  // namespace tpa::json
