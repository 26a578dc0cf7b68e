// Log levels: an unsigned number, smaller is more severe; a logger whose
// threshold is L lets an entry of level l through when l <= L.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tpa::log {

// Any number is a level; the seven below have names, the others are "unknown".
enum class Level : std::uint32_t {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarning = 3,
  kInfo = 4,
  kDebug = 5,
  kTrace = 6,
};

// "panic", "fatal", "error", "warning", "info", "debug", "trace", else "unknown".
std::string_view LevelText(Level level);

// The seven named levels in ascending number, panic first and trace last.
const std::vector<Level>& AllLevels();

}  // namespace tpa::log
