#include "tpa/json/internal/reader.h"

#include <algorithm>
#include <string>

#include "tpa/base/format.h"
#include "tpa/base/internal/utf8.h"
#include "tpa/json/internal/checked_walk.h"
#include "tpa/json/internal/scan.h"
#include "tpa/json/internal/writer.h"

namespace tpa::json {
namespace {

using grammar::IsDigit;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The four hex digits at s[i] of a checked \u escape.
char32_t Hex4(std::string_view s, std::size_t i) {
  char32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 4) | static_cast<char32_t>(HexValue(s[i + k]));
  return v;
}

// "unexpected character x", "unexpected byte 0x01", "unexpected end of input":
// what stands at `offset`.
std::string UnexpectedAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return "unexpected end of input";
  const char c = text[offset];
  const auto b = static_cast<unsigned char>(c);
  static constexpr char kHex[] = "0123456789abcdef";
  if (b < 0x20 || b >= 0x7f) return Format("unexpected byte 0x%s", std::string{kHex[b >> 4], kHex[b & 0xF]});
  return Format("unexpected character %s", std::string(1, c));
}

std::string FaultText(std::string_view text, Fault fault, std::size_t offset) {
  switch (fault) {
    case Fault::kUnexpected: return UnexpectedAt(text, offset);
    case Fault::kNesting: return "nesting deeper than 10000 levels";
    case Fault::kEndInString: return "unexpected end of input in string";
    case Fault::kControlInString: return "control character in string";
    case Fault::kEscape: return "invalid escape in string";
    case Fault::kUnicodeEscape: return "invalid \\u escape in string";
    case Fault::kDataAfterValue: return "unexpected data after the value";
    case Fault::kNone:
    case Fault::kFull: break;
  }
  return "no fault";
}

// Appends the character of the checked escape at s[i] (a backslash) to
// `out` and passes it; a high surrogate takes a low one that follows.
void DecodeEscape(std::string_view s, std::size_t& i, std::string& out) {
  const char e = s[i + 1];
  i += 2;
  switch (e) {
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': break;
    default: out.push_back(e); return;  // " \\ /
  }
  char32_t c = Hex4(s, i);
  i += 4;
  if (c >= 0xD800 && c < 0xDC00 && s.size() - i >= 6 && s[i] == '\\' && s[i + 1] == 'u') {
    const char32_t low = Hex4(s, i + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }  // else a lone high surrogate; the next escape stands on its own
  }
  utf8::Append(out, c);  // lone surrogates become U+FFFD
}

// Appends the content of a checked string token, from just inside its
// opening quote to just before its closing one, to `out` unescaped, with
// bytes that are not UTF-8 turned into U+FFFD.
void UnescapeChecked(std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (true) {
    const std::size_t stop = scan::FindReaderStop(s, i);
    out.append(s.data() + i, stop - i);
    if ((i = stop) >= s.size()) return;
    if (s[i] == '\\') {
      DecodeEscape(s, i, out);
      continue;
    }
    std::size_t len;
    const char32_t c = utf8::Decode(s, i, len);
    if (c == utf8::kReplacement && len == 1) {
      utf8::Append(out, utf8::kReplacement);
    } else {
      out.append(s.data() + i, len);
    }
    i += len;
  }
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
  // Steps by decoded characters, not bytes, so a two-byte letter adds one column; an invalid byte
  // has length 1 and counts as one too.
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

Error FaultError(std::string_view text, Fault fault, std::size_t offset) {
  return Errorf("json: %s at %s", FaultText(text, fault, offset), Position(text, offset));
}

Error Reader::Fail(std::string_view message) const { return Errorf("json: %s at %s", message, Position(text_, pos_)); }

Error Reader::Fail(Fault fault) const { return FaultError(text_, fault, pos_); }

void Reader::SkipSpace() { pos_ = scan::FindNonSpace(text_, pos_); }

Error Reader::Expect(char c) {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != c) return Fail(Fault::kUnexpected);
  ++pos_;
  return {};
}

Error Reader::Peek(Kind& kind) {
  SkipSpace();
  if (pos_ >= text_.size()) return Fail(Fault::kUnexpected);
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
      return Fail(Fault::kUnexpected);
  }
}

Error Reader::EnterLevel() {
  if (++depth_ > kMaxDepth) return Fail(Fault::kNesting);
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
  // At the end of the input `more` is true as well; the error then comes from the missing comma or
  // from reading the item that is not there.
  more = !(pos_ < text_.size() && text_[pos_] == close);
  if (!more) {
    ++pos_;
    --depth_;
  } else if (!first_) {
    // A closing bracket right after the comma is not looked for, so "[1,]" fails when the caller
    // tries to read an element at the bracket.
    TPA_RETURN_IF_ERROR(Expect(','));
  }
  // Cleared on closing too: the container that just ended was an item of the level around it, so
  // that level needs a comma next. Without this, "[[] 1]" would pass.
  first_ = false;
  return {};
}

Error Reader::ScanMember(bool& more, std::string_view& key, bool decode) {
  TPA_RETURN_IF_ERROR(NextItem('}', more));
  if (!more) return {};
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return Fail(Fault::kUnexpected);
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
  // The rest is checked whole before anything of it is decoded.
  const std::size_t stop = pos_;
  if (const Fault fault = grammar::ScanStringRest(text_, pos_); fault != Fault::kNone) return Fail(fault);
  if (!decode) {
    out = text_.substr(begin - 1, pos_ - begin + 1);
    return {};
  }
  scratch_.assign(text_.data() + begin, stop - begin);
  UnescapeChecked(text_.substr(stop, pos_ - 1 - stop), scratch_);
  out = scratch_;
  return {};
}

Error Reader::ReadString(std::string_view& out) {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return Fail(Fault::kUnexpected);
  return ScanString(out, true);
}

Error Reader::ReadRawString(std::string_view& out) {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return Fail(Fault::kUnexpected);
  return ScanString(out, false);
}

Error Reader::ReadNumber(std::string_view& out) {
  SkipSpace();
  const std::size_t begin = pos_;
  if (const Fault fault = grammar::ScanNumber(text_, pos_); fault != Fault::kNone) return Fail(fault);
  out = text_.substr(begin, pos_ - begin);
  return {};
}

Error Reader::ReadBool(bool& out) {
  SkipSpace();
  out = pos_ < text_.size() && text_[pos_] == 't';
  return ReadWord(out ? "true" : "false");
}

Error Reader::ReadNull() {
  SkipSpace();
  return ReadWord("null");
}

Error Reader::ReadWord(std::string_view word) {
  if (const Fault fault = grammar::ScanWord(text_, pos_, word); fault != Fault::kNone) return Fail(fault);
  return {};
}

Error Reader::Skip(std::string_view& raw) {
  SkipSpace();
  const std::size_t begin = pos_;
  const Walked walked = WalkChecked(text_, pos_, kMaxDepth - depth_);
  pos_ = walked.at;
  if (walked.fault != Fault::kNone) return Fail(walked.fault);
  raw = text_.substr(begin, pos_ - begin);
  first_ = false;
  return {};
}

Error Reader::Finish() {
  SkipSpace();
  if (pos_ != text_.size()) return Fail(Fault::kDataAfterValue);
  return {};
}

// Skip checks the first value and Finish that nothing but white space follows: "{} {}" passes the
// one and fails the other.
Error Validate(std::string_view text) {
  Reader reader(text);
  std::string_view raw;
  TPA_RETURN_IF_ERROR(reader.Skip(raw));
  return reader.Finish();
}

// A failure leaves `out` partly written; callers drop the whole text then.
Error CopyValue(std::string_view text, Writer& out) {
  Walked walked = WalkChecked(text, 0, kMaxDepth, out);
  if (walked.fault == Fault::kNone) {
    walked.at = scan::FindNonSpace(text, walked.at);
    if (walked.at == text.size()) return {};
    walked.fault = Fault::kDataAfterValue;
  }
  if (out.full()) return out.TooLarge();
  // A copy names a value too deep just past the bracket that opens one level
  // too many, where a decode names it (Reader::BeginArray).
  if (walked.fault == Fault::kNesting) ++walked.at;
  return FaultError(text, walked.fault, walked.at);
}

}  // namespace tpa::json
