#include "tpa/json/internal/checked_walk.h"

#include <string>

#include "tpa/json/internal/scan.h"
#include "tpa/json/internal/writer.h"

namespace tpa::json {
namespace {

// What a walk does with the tokens it passes: nothing, for a skip.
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

// Every step gives false at a fault, with p_ at it and fault_ saying what it
// is; nothing more is handed to the sink then.
template <class Sink, class Impl>
class Walk {
 public:
  Walk(std::string_view s, std::size_t p, Sink& sink) : s_(s), p_(p), sink_(sink) {}

  Walked Value(int room) {
    while (true) {
      bool inside;
      if (!ValueStart(room, inside)) return {p_, fault_};
      if (inside) continue;
      for (bool next = false; !next;) {
        if (open_.empty()) return {p_, Fault::kNone};
        if (!AfterValue(next)) return {p_, fault_};
      }
    }
  }

 private:
  void Space() { p_ = scan::FindNonSpace<Impl>(s_, p_); }

  bool Fail(Fault fault) {
    fault_ = fault;
    return false;
  }

  // A scanner's verdict (grammar.h), which leaves p_ at its fault.
  bool Took(Fault fault) { return fault == Fault::kNone || Fail(fault); }

  bool String(std::string_view& token) {
    const std::size_t begin = p_;
    if (!Took(grammar::ScanString<Impl>(s_, p_))) return false;
    token = s_.substr(begin, p_ - begin);
    return true;
  }

  bool Number() {
    const std::size_t begin = p_;
    if (!Took(grammar::ScanNumber(s_, p_))) return false;
    sink_.Number(s_.substr(begin, p_ - begin));
    return true;
  }

  bool Word(std::string_view word) {
    if (!Took(grammar::ScanWord(s_, p_, word))) return false;
    sink_.Word(word[0]);
    return true;
  }

  // A member name and its colon.
  bool Name() {
    Space();
    std::string_view token;
    if (p_ >= s_.size() || s_[p_] != '"') return Fail(Fault::kUnexpected);
    if (!String(token)) return false;
    Space();
    if (p_ >= s_.size() || s_[p_] != ':') return Fail(Fault::kUnexpected);
    ++p_;
    sink_.Name(token);
    return true;
  }

  // A scalar, or the opening of a container: `inside` tells whether a value
  // of the container comes next (its member name passed already).
  bool ValueStart(int room, bool& inside) {
    Space();
    inside = false;
    if (p_ >= s_.size()) return Fail(Fault::kUnexpected);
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
      default:
        if (c != '-' && !grammar::IsDigit(c)) return Fail(Fault::kUnexpected);
        return Number();
    }
  }

  // A full sink is checked here and after each value: a value either opens a
  // container or ends through AfterValue.
  bool Open(char c, int room, bool& inside) {
    if (static_cast<int>(open_.size()) + 1 > room) return Fail(Fault::kNesting);
    if (sink_.Full()) return Fail(Fault::kFull);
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
    if (sink_.Full()) return Fail(Fault::kFull);
    Space();
    if (p_ >= s_.size()) return Fail(Fault::kUnexpected);
    const bool object = open_.back() == '{';
    const char close = object ? '}' : ']';
    next = false;
    if (s_[p_] == close) {
      ++p_;
      open_.pop_back();
      sink_.Close(close);
      return true;
    }
    if (s_[p_] != ',') return Fail(Fault::kUnexpected);
    ++p_;
    next = true;
    return !object || Name();
  }

  std::string_view s_;
  std::size_t p_;
  Sink& sink_;
  Fault fault_ = Fault::kNone;
  std::string open_;
};

}  // namespace

template <class Impl>
Walked WalkChecked(std::string_view text, std::size_t pos, int room) {
  NoSink none;
  return Walk<NoSink, Impl>(text, pos, none).Value(room);
}

template Walked WalkChecked<scan::Portable>(std::string_view text, std::size_t pos, int room);
#if defined(__SSE2__)
template Walked WalkChecked<scan::Sse2>(std::string_view text, std::size_t pos, int room);
#endif

Walked WalkChecked(std::string_view text, std::size_t pos, int room, Writer& out) {
  WriterSink sink(out);
  return Walk<WriterSink, scan::Native>(text, pos, sink).Value(room);
}

}  // namespace tpa::json
