// Reading and writing records declared with record/record.h, and the values
// they are built from: texts, flags, integers, floating point, lists, fixed
// arrays, maps keyed by text, optional values ("references") and RawValue.
//
// Reading: an object key selects the member whose key equals it, failing that
// the one whose key equals it when letter case is ignored; unknown keys are
// passed over; null leaves a text, flag, number or record as it was, empties a
// list, map or optional; a value of the wrong kind fails the read. Writing:
// members in declaration order, "omitempty" members left out when empty, map
// entries in byte order of their keys.
//
// The codec is compiled code that works from a type's table
// (record/internal/table.h); the templates here only name the table, after a
// compile-time check that the codec takes the type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/json/raw_value.h"
#include "tpa/record/internal/table.h"

namespace tpa::json {

// Whether an object key selects a member key when letter case is ignored.
// ASCII letters fold, and so do U+017F to "s" and U+212A to "k", the only
// other characters whose folding lands on an ASCII letter.
bool KeyFoldEquals(std::string_view input, std::string_view key);

// Reads `text`, which must hold exactly one JSON value, into the value of
// type `type` at `target`. A failed read may have filled `target` in part.
Error DecodeValue(std::string_view text, const record::TypeTable& type, void* target);
// The JSON text of the value of type `type` at `value`: compact, or indented
// and ending with a line feed; in pieces of about `piece` bytes when `piece`
// is not 0 (one piece otherwise). A text longer than `limit` bytes fails with
// an error whose rep is a TooLargeRep (writer.h), and one written in pieces
// stops soon after it passes the limit, so that the room it takes stays near it.
Result<std::vector<std::string>> EncodeValue(const record::TypeTable& type, const void* value, bool indent,
                                             std::size_t piece = 0, std::size_t limit = SIZE_MAX);

// Fills `target` from `text`, which must hold exactly one JSON value. On any
// failure `target` keeps what it held before the call: the text is decoded
// into a copy, moved over `target` only when the whole text read. Every load
// of a record goes through here.
template <class T>
Error Unmarshal(std::string_view text, T& target) {
  if constexpr (record::CheckCodec<T>()) {
    T read = target;
    TPA_RETURN_IF_ERROR(DecodeValue(text, *record::TableOf<T>(), &read));
    target = std::move(read);
  }
  return {};
}

// The JSON text of `value`: compact, or indented and ending with a line feed.
template <class T>
Result<std::string> Marshal(const T& value, bool indent) {
  if constexpr (record::CheckCodec<T>()) {
    TPA_ASSIGN_OR_RETURN(std::vector<std::string> pieces, EncodeValue(*record::TableOf<T>(), &value, indent));
    return std::move(pieces.front());
  } else {
    return std::string();
  }
}

// The same text as Marshal, in pieces of about `piece` bytes, for texts too
// large to grow in one piece without copying.
template <class T>
Result<std::vector<std::string>> MarshalPieces(const T& value, bool indent, std::size_t piece) {
  if constexpr (record::CheckCodec<T>()) {
    return EncodeValue(*record::TableOf<T>(), &value, indent, piece);
  } else {
    return std::vector<std::string>();
  }
}

}  // namespace tpa::json
