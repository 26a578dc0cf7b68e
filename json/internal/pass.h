// The fast paths of Reader::Skip and CopyValue: one walk over a well-formed
// value with no error values built, for the large parts of a state file that
// a read does not keep and a write copies. They take exactly the texts that
// the reader's token walk takes and give up at the first fault, so that the
// token walk can name it.
#pragma once

#include <cstddef>
#include <string_view>

#include "tpa/json/internal/scan.h"

namespace tpa::json {

class Writer;

// Passes over the value at `pos` (white space before it included) and sets
// `pos` just past it, entering at most `room` levels; false, with `pos` left
// as it was, when the value is not well formed.
bool PassValue(std::string_view text, std::size_t& pos, int room);

// Passes over the value at `pos` (white space before it included) of a text
// that a full read took before, and gives the position just past it. On any
// other text it stays within the text and gives some position in it. Compiled
// for each implementation of the block searches (scan.h); the program uses
// the native one.
template <class Impl = scan::Native>
std::size_t PassWellFormed(std::string_view text, std::size_t pos);
extern template std::size_t PassWellFormed<scan::Portable>(std::string_view text, std::size_t pos);
#if defined(__SSE2__)
extern template std::size_t PassWellFormed<scan::Sse2>(std::string_view text, std::size_t pos);
#endif

// Copies `text`, which must hold exactly one value, through `out` as
// CopyValue does; false when it does not or when `out` is full, with `out`
// then partly written.
bool PassCopy(std::string_view text, Writer& out);

}  // namespace tpa::json
