#include "tpa/json/internal/pass.h"

#include <cstring>
#include <string>

#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/scan.h"
#include "tpa/json/internal/writer.h"

namespace tpa::json {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What a pass over a value does with its tokens: nothing, for a skip.
struct NoSink {
  static constexpr bool Full() { return false; }
  void Open(char) {}
  void Close(char) {}
  void Name(std::string_view) {}
  void String(std::string_view) {}
  void Number(std::string_view) {}
  void Word(char) {}
};

// Each token to a writer, laid out as the writer lays out its own.
class WriterSink {
 public:
  explicit WriterSink(Writer& out) : out_(out) {}
  bool Full() const { return out_.full(); }
  void Open(char c) { c == '{' ? out_.BeginObject() : out_.BeginArray(); }
  void Close(char c) { c == '}' ? out_.EndObject() : out_.EndArray(); }
  void Name(std::string_view token) { out_.KeyToken(token); }
  void String(std::string_view token) { out_.StringToken(token); }
  void Number(std::string_view text) { out_.Number(text); }
  void Word(char first) { first == 'n' ? out_.Null() : out_.Bool(first == 't'); }

 private:
  Writer& out_;
};

// One well-formed value, token by token, with the containers entered kept on
// an explicit stack (innermost last) so deep values need no recursion. Any
// fault ends the pass with false and nothing more handed to the sink, and so
// does a sink that is full.
template <class Sink>
class Pass {
 public:
  Pass(std::string_view s, std::size_t p, Sink& sink) : s_(s), p_(p), sink_(sink) {}

  bool Value(int room) {
    while (true) {
      bool inside;
      if (!ValueStart(room, inside)) return false;
      if (inside) continue;
      for (bool next = false; !next;) {
        if (open_.empty()) return true;
        if (sink_.Full() || !AfterValue(next)) return false;
      }
    }
  }

  std::size_t pos() const { return p_; }

 private:
  void Space() { p_ = scan::FindNonSpace(s_, p_); }

  // The escape after a backslash at p_.
  bool Escape() {
    if (++p_ >= s_.size()) return false;
    const char e = s_[p_++];
    if (e == 'u') {
      if (s_.size() - p_ < 4) return false;
      for (std::size_t k = 0; k < 4; ++k) {
        if (!IsHex(s_[p_ + k])) return false;
      }
      p_ += 4;
      return true;
    }
    return std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0';
  }

  // The string whose opening quote is at p_, as its token stands; bytes from
  // 0x80 up pass as they are.
  bool String(std::string_view& token) {
    const std::size_t begin = p_++;
    while (true) {
      p_ = scan::FindReaderStop(s_, p_);
      if (p_ >= s_.size()) return false;
      const auto b = static_cast<unsigned char>(s_[p_]);
      if (b == '"') {
        token = s_.substr(begin, ++p_ - begin);
        return true;
      }
      if (b < 0x20) return false;
      if (b >= 0x80) {
        ++p_;
      } else if (!Escape()) {
        return false;
      }
    }
  }

  bool Digits() {
    const std::size_t from = p_;
    while (p_ < s_.size() && IsDigit(s_[p_])) ++p_;
    return p_ > from;
  }

  bool Number() {
    const std::size_t begin = p_;
    if (s_[p_] == '-') ++p_;
    if (p_ < s_.size() && s_[p_] == '0') {
      ++p_;
    } else if (!Digits()) {
      return false;
    }
    if (p_ < s_.size() && s_[p_] == '.' && (++p_, !Digits())) return false;
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (!Digits()) return false;
    }
    sink_.Number(s_.substr(begin, p_ - begin));
    return true;
  }

  bool Word(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) return false;
    p_ += word.size();
    sink_.Word(word[0]);
    return true;
  }

  // A member name and its colon.
  bool Name() {
    Space();
    std::string_view token;
    if (p_ >= s_.size() || s_[p_] != '"' || !String(token)) return false;
    Space();
    if (p_ >= s_.size() || s_[p_] != ':') return false;
    ++p_;
    sink_.Name(token);
    return true;
  }

  // A scalar, or the opening of a container: `inside` tells whether a value
  // of the container comes next (its member name passed already).
  bool ValueStart(int room, bool& inside) {
    Space();
    inside = false;
    if (p_ >= s_.size()) return false;
    const char c = s_[p_];
    switch (c) {
      case '{':
      case '[': return Open(c, room, inside);
      case '"': {
        std::string_view token;
        if (!String(token)) return false;
        sink_.String(token);
        return true;
      }
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return (c == '-' || IsDigit(c)) && Number();
    }
  }

  // A full sink is checked here and after each value: a value either opens a
  // container or ends through AfterValue.
  bool Open(char c, int room, bool& inside) {
    if (static_cast<int>(open_.size()) + 1 > room || sink_.Full()) return false;
    const char close = c == '{' ? '}' : ']';
    ++p_;
    Space();
    sink_.Open(c);
    if (p_ < s_.size() && s_[p_] == close) {
      ++p_;  // empty
      sink_.Close(close);
      return true;
    }
    open_.push_back(c);
    inside = true;
    return c == '[' || Name();
  }

  // After a value inside the innermost container: closes it, or passes the
  // comma (and the member name) before the next value.
  bool AfterValue(bool& next) {
    Space();
    if (p_ >= s_.size()) return false;
    const bool object = open_.back() == '{';
    const char close = object ? '}' : ']';
    next = false;
    if (s_[p_] == close) {
      ++p_;
      open_.pop_back();
      sink_.Close(close);
      return true;
    }
    if (s_[p_] != ',') return false;
    ++p_;
    next = true;
    return !object || Name();
  }

  std::string_view s_;
  std::size_t p_;
  Sink& sink_;
  std::string open_;
};

}  // namespace

bool PassValue(std::string_view text, std::size_t& pos, int room) {
  NoSink none;
  Pass pass(text, pos, none);
  if (!pass.Value(room)) return false;
  pos = pass.pos();
  return true;
}

bool PassCopy(std::string_view text, Writer& out) {
  WriterSink sink(out);
  Pass pass(text, 0, sink);
  return pass.Value(kMaxDepth) && scan::FindNonSpace(text, pass.pos()) == text.size();
}

}  // namespace tpa::json
