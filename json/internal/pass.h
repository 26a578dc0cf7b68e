// The fast path of Reader::Skip: passes over one well-formed value with no
// error values built, for the large parts of a state file that a read does
// not keep. It takes exactly the texts that the full walk takes and gives up
// at the first fault, so that the full walk can name it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tpa::json {

// Passes over the value at `pos` (white space before it included) and sets
// `pos` just past it, entering at most `room` levels; false, with `pos` left
// as it was, when the value is not well formed.
bool PassValue(std::string_view text, std::size_t& pos, int room);

}  // namespace tpa::json
