// JSON input: one value (RFC 8259) with only white space around it.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tpa::json {

class Writer;

// Re-emits the single JSON value in `text` through `out` (white space dropped,
// texts re-escaped by the output rules); fails unless `text` is exactly one value.
Error CopyValue(std::string_view text, Writer& out);

}  // namespace tpa::json
