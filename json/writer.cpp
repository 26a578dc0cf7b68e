#include "tpa/json/internal/writer.h"

#include <charconv>
#include <cmath>

#include "tpa/base/format.h"
#include "tpa/base/internal/large_buffer.h"
#include "tpa/base/internal/utf8.h"
#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/scan.h"

namespace tpa::json {

namespace {

// The escape of the character c, which the output rules escape.
void AppendEscape(std::string& out, char32_t c, bool invalid) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      if (invalid) {
        out += "\\ufffd";
      } else if (c == 0x2028 || c == 0x2029) {
        out += c == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(code, sizeof code);
      }
  }
}

// The escape the output rules give the character at s[i] when it has one
// (set to null otherwise); `len` is set to the character's length.
const char* TokenEscape(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b == '<') return "\\u003c";
  if (b == '>') return "\\u003e";
  if (b == '&') return "\\u0026";
  if (b < 0x80) return nullptr;  // the token's own quotes and escapes stay
  const char32_t c = utf8::Decode(s, i, len);
  if (c == utf8::kReplacement && len == 1) return "\\ufffd";
  if (c == 0x2028) return "\\u2028";
  if (c == 0x2029) return "\\u2029";
  return nullptr;
}

// Appends a string token of valid JSON input with its escapes kept, escaping
// what the output rules always escape.
void AppendToken(std::string& out, std::string_view token) {
  std::size_t start = 0;  // beginning of the run of bytes copied as they are
  for (std::size_t i = scan::FindTokenStop(token, 0); i < token.size(); i = scan::FindTokenStop(token, i)) {
    std::size_t len;
    const char* escape = TokenEscape(token, i, len);
    if (escape != nullptr) {
      out.append(token.data() + start, i - start);
      out += escape;
      start = i + len;
    }
    i += len;
  }
  out.append(token.data() + start, token.size() - start);
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t start = 0;  // beginning of the run of bytes copied as they are
  for (std::size_t i = scan::FindWriterStop(s, 0); i < s.size(); i = scan::FindWriterStop(s, i)) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    const char32_t c = b < 0x80 ? b : utf8::Decode(s, i, len);
    const bool invalid = c == utf8::kReplacement && len == 1 && b >= 0x80;
    if (b >= 0x80 && !invalid && c != 0x2028 && c != 0x2029) {
      i += len;
      continue;
    }
    out.append(s.data() + start, i - start);
    AppendEscape(out, c, invalid);
    i += len;
    start = i;
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

void Writer::Newline() {
  out_.push_back('\n');
  // Indents by the levels open now, so Open adds its level after BeforeValue and Close removes it
  // before the line break.
  out_.append(2 * counts_.size(), ' ');
}

// The first piece grows by doubling while small; past an eighth of the piece
// size it takes a whole piece's room at once, so that no piece is ever copied
// into room twice its size. A full piece moves to `spill_`.
//
// Pieces after the plain ones (kPlainPieces) are offered 2 MiB pages for as
// much as any piece holds.
void Writer::Spill() {
  full_ = size() > limit_;
  if (out_.size() >= spill_size_) {
    handed_over_ += out_.size();
    spill_->push_back(std::move(out_));
    out_.clear();
  }
  ReserveLarge(out_, spill_size_ + spill_size_ / 8, spill_->size() >= kPlainPieces ? spill_size_ : 0);
  next_spill_ = spill_size_;
}

void Writer::BeforeValue() {
  if (out_.size() >= next_spill_) Spill();
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  if (indent_) Newline();
}

void Writer::Open(char c) {
  BeforeValue();
  out_.push_back(c);
  counts_.push_back(0);
}

void Writer::Close(char c) {
  if (out_.size() >= next_spill_) Spill();  // a long run of closes grows the text too
  const bool empty = counts_.back() == 0;
  counts_.pop_back();
  if (indent_ && !empty) Newline();
  out_.push_back(c);
}

void Writer::AfterKey() {
  out_.push_back(':');
  if (indent_) out_.push_back(' ');
  after_key_ = true;
}

void Writer::Key(std::string_view key) {
  BeforeValue();
  AppendString(out_, key);
  AfterKey();
}

void Writer::KeyToken(std::string_view token) {
  BeforeValue();
  AppendToken(out_, token);
  AfterKey();
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendString(out_, s);
}

void Writer::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
}

void Writer::Int(std::int64_t i) {
  BeforeValue();
  // Enough for the longest case, the lowest int64 with its sign, at 20 characters.
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

void Writer::Uint(std::uint64_t u) {
  BeforeValue();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, u).ptr);
}

Error Writer::Double(double d) {
  if (!std::isfinite(d))
    return Error::New("json: unsupported value: " + std::string(std::isnan(d) ? "NaN" : d > 0 ? "+Inf" : "-Inf"));
  BeforeValue();
  char buf[32];
  // Plain notation in the usual range, exponent form for very large or small values.
  const double a = std::fabs(d);
  const auto fmt = (a != 0 && (a < 1e-6 || a >= 1e21)) ? std::chars_format::scientific : std::chars_format::fixed;
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, d, fmt).ptr);
  return {};
}

void Writer::Number(std::string_view text) {
  BeforeValue();
  out_.append(text);
}

void Writer::StringToken(std::string_view token) {
  BeforeValue();
  AppendToken(out_, token);
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

// The value lands at the current place with the right comma and indent. After a failure, levels it
// opened may remain in counts_, so the writer cannot go on with that text.
Error Writer::Raw(std::string_view raw) { return CopyValue(raw, *this); }

Error Writer::TooLarge() const {
  return Error(
      std::make_shared<const TooLargeRep>(Format("text is larger than the limit of %d bytes", limit_), nullptr));
}

}  // namespace tpa::json
