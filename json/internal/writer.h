// JSON text output by the system's text rules: texts escaped with \b \f \n \r \t,
// other controls as \u00XX, <, > and & as \u003c, \u003e and \u0026, U+2028 and
// U+2029 escaped, bytes that are not UTF-8 as \ufffd; compact, or indented with
// two blanks per level, one blank after each colon and {} / [] for empty ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tpa/base/error.h"

namespace tpa::json {

// Appends s as a quoted, escaped JSON string.
void AppendString(std::string& out, std::string_view s);

// A text handed over in pieces (Writer::SpillInto) has the room of each piece
// from the fifth on offered 2 MiB pages (ReserveLarge): the text ends part way
// into its last page, which is then resident whole, and after this many
// pieces that page is a small part of the text.
inline constexpr std::size_t kPlainPieces = 4;

// The failure of a text that grew past the limit its writer was given.
class TooLargeRep : public ErrorRep {
 public:
  using ErrorRep::ErrorRep;
};

// Builds one JSON text into a caller's string, token by token. The caller keeps
// the structure well formed (a Key before every object member).
class Writer {
 public:
  Writer(std::string& out, bool indent) : out_(out), indent_(indent) {}

  // Hands the text over in pieces of about `size` bytes: whenever `out` has
  // grown past it, its content moves to the back of `full`. A large text is
  // then never copied as a whole while it grows.
  void SpillInto(std::vector<std::string>& full, std::size_t size) {
    spill_ = &full;
    spill_size_ = size;
    next_spill_ = size / 8;
  }
  // Bounds a text handed over in pieces to `bytes`: once the pieces hold more,
  // full() holds, and a walk that writes should stop with TooLarge().
  void LimitTo(std::size_t bytes) { limit_ = bytes; }
  bool full() const { return full_; }
  // "text is larger than the limit of N bytes", a TooLargeRep.
  Error TooLarge() const;
  // The bytes written so far, those handed over included.
  std::size_t size() const { return handed_over_ + out_.size(); }

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  void String(std::string_view s);
  void Bool(bool b);
  void Int(std::int64_t i);
  void Uint(std::uint64_t u);
  // Fails for NaN and infinities, which JSON cannot hold.
  Error Double(double d);
  void Null();
  // A number already in JSON form.
  void Number(std::string_view text);
  // A string token as it stood in valid JSON input: its escapes are kept, and
  // <, >, &, U+2028, U+2029 and bytes that are not UTF-8 are escaped.
  void StringToken(std::string_view token);
  // A member name given as such a string token, escaped the same way.
  void KeyToken(std::string_view token);
  // Writes an already encoded JSON value with its insignificant white space
  // removed and laid out like the rest; fails unless `raw` is exactly one value.
  Error Raw(std::string_view raw);

 private:
  void Open(char c);
  void Close(char c);
  void BeforeValue();
  void Newline();
  void AfterKey();
  void Spill();

  std::string& out_;
  bool indent_;
  std::vector<std::string>* spill_ = nullptr;
  std::size_t spill_size_ = 0;
  std::size_t next_spill_ = SIZE_MAX;  // the size of `out` at which Spill acts next
  std::size_t handed_over_ = 0;        // the bytes moved to `spill_`
  std::size_t limit_ = SIZE_MAX;
  bool full_ = false;
  bool after_key_ = false;
  std::vector<std::uint32_t> counts_;  // members written so far, per open level
};

}  // namespace tpa::json
