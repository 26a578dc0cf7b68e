// A text that a read with every check took whole, for a second decode of the
// same text that need not check again what it passes over. Only that read
// (DecodeChecked) makes one, over the very text it read, and the decode that
// trusts a text takes nothing else: no flag set beside a text can stand for
// a check that did not happen or that refused it.
#pragma once

#include <string_view>

#include "tpa/base/result.h"

namespace tpa::record {
struct TypeTable;
}

namespace tpa::json {

class CheckedText;

// Reads `text`, which must hold exactly one JSON value, into the value of type
// `type` at `target`, with every check (DecodeValue, codec.h); on success the
// text comes back as checked. A failed read may have filled `target` in part.
Result<CheckedText> DecodeChecked(std::string_view text, const record::TypeTable& type, void* target);

class CheckedText {
 public:
  // The text it points at, which must outlive it unchanged.
  std::string_view text() const { return text_; }

 private:
  friend Result<CheckedText> DecodeChecked(std::string_view text, const record::TypeTable& type, void* target);
  explicit CheckedText(std::string_view text) : text_(text) {}

  std::string_view text_;
};

}  // namespace tpa::json
