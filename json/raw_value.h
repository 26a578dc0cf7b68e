// RawValue: the text of one JSON value held unparsed, as the state file's
// "adapters" list keeps them and the queue operations take them.
#pragma once

#include <string>

namespace tpa::json {

struct RawValue {
  std::string text;
  friend bool operator==(const RawValue&, const RawValue&) = default;
};

}  // namespace tpa::json
