// What a reader may take for granted about its text.
#pragma once

namespace tpa::json {

// kWellFormed: a full read took the same text before, so the values a read
// passes over need not be checked again.
enum class Trust { kNone, kWellFormed };

}  // namespace tpa::json
