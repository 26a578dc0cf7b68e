// A pull reader for one JSON text (RFC 8259) with nothing but white space
// around the value. Texts are decoded with invalid UTF-8 turned into U+FFFD;
// nesting is bounded (kMaxDepth) and every walk over unknown values is a loop,
// so hostile input can't exhaust the stack.
//
// No JSON library in Debian keeps a value's exact input text (for raw values)
// together with the member matching and null rules of the state file, so the
// reader is written here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tpa/base/error.h"
#include "tpa/json/internal/grammar.h"

namespace tpa::json {

class Writer;

inline constexpr int kMaxDepth = 10000;

enum class Kind { kObject, kArray, kString, kNumber, kBool, kNull };

// The word for a kind in messages ("object", "string", ...).
std::string_view KindName(Kind kind);

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The kind of the next value, or an error at the end of input or a
  // character that begins no value.
  Error Peek(Kind& kind);

  // Objects: BeginObject, then NextMember until it gives false. The key is a
  // view that stays valid until the next call on this reader.
  Error BeginObject();
  Error NextMember(bool& more, std::string_view& key);
  // The same, with the key as its string token stands in the input.
  Error NextRawMember(bool& more, std::string_view& key);
  // Arrays: BeginArray, then NextElement until it gives false.
  Error BeginArray();
  Error NextElement(bool& more);

  // The decoded text; a view into the input or into the reader's scratch space,
  // valid until the next call.
  Error ReadString(std::string_view& out);
  // The string token as it stands in the input, quotes and escapes included.
  Error ReadRawString(std::string_view& out);
  // The number's text, checked against the JSON grammar.
  Error ReadNumber(std::string_view& out);
  Error ReadBool(bool& out);
  Error ReadNull();

  // Passes over one value of any kind and gives its exact input text.
  Error Skip(std::string_view& raw);

  // Succeeds when only white space is left.
  Error Finish();

  std::size_t offset() const { return pos_; }
  // An error for the current position:
  // "json: unexpected end of input at offset 57 (line 3, column 9)".
  Error Fail(std::string_view message) const;

 private:
  void SkipSpace();
  Error Expect(char c);
  // The error for `fault` at the current position.
  Error Fail(Fault fault) const;
  Error ReadWord(std::string_view word);
  Error ScanString(std::string_view& out, bool decode);
  Error EnterLevel();
  Error NextItem(char close, bool& more);
  Error ScanMember(bool& more, std::string_view& key, bool decode);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Each level remembers whether a member or element came yet.
  bool first_ = false;
  std::string scratch_;
};

// Where `offset` lies in `text`: "offset 57 (line 3, column 9)", with line and
// column counted from 1 and the column in characters.
std::string Position(std::string_view text, std::size_t offset);

// The error for `fault` at `offset` in `text`, as the reader names it:
// "json: unexpected character x at offset 57 (line 3, column 9)".
Error FaultError(std::string_view text, Fault fault, std::size_t offset);

// Re-emits the single JSON value in `text` through `out` (white space dropped,
// texts and member names keep their escapes); fails unless `text` is exactly
// one value, or once `out` is full (Writer::TooLarge), in which case what was
// written to `out` is incomplete and must be dropped.
Error CopyValue(std::string_view text, Writer& out);

// Checks that `text` holds exactly one JSON value.
Error Validate(std::string_view text);

}  // namespace tpa::json
