// The walk over one JSON value with every check of the grammar (grammar.h),
// for the values a read does not keep (Reader::Skip) and those a write copies
// (CopyValue): one pass, with the containers entered kept on an explicit
// stack so deep values need no recursion, that ends at the value's end or at
// its first fault, whose kind and position it gives back for the reader to
// name.
#pragma once

#include <cstddef>
#include <string_view>

#include "tpa/json/internal/grammar.h"
#include "tpa/json/internal/scan.h"

namespace tpa::json {

class Writer;

// Where a walk ended: just past the value, or at its fault.
struct Walked {
  std::size_t at;
  Fault fault;
};

// Walks over the value at `pos` (white space before it included), entering
// at most `room` levels. Compiled for each implementation of the block
// searches (scan.h); the program uses the native one.
template <class Impl = scan::Native>
Walked WalkChecked(std::string_view text, std::size_t pos, int room);
extern template Walked WalkChecked<scan::Portable>(std::string_view text, std::size_t pos, int room);
#if defined(__SSE2__)
extern template Walked WalkChecked<scan::Sse2>(std::string_view text, std::size_t pos, int room);
#endif
// The same, writing each token through `out` as the writer lays out its own;
// a walk that meets a full writer stops with Fault::kFull, `out` then partly
// written.
Walked WalkChecked(std::string_view text, std::size_t pos, int room, Writer& out);

}  // namespace tpa::json
