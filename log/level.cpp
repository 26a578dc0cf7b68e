/*
 * Gives levels their texts and their fixed order of severity; a number outside the enumerators is
 * accepted and reads as "unknown".
 */
#include "tpa/log/level.h"

namespace tpa::log {

std::string_view LevelText(Level level) {
  switch (level) {
    case Level::kPanic: return "panic";
    case Level::kFatal: return "fatal";
    case Level::kError: return "error";
    case Level::kWarning: return "warning";
    case Level::kInfo: return "info";
    case Level::kDebug: return "debug";
    case Level::kTrace: return "trace";
  }
  return "unknown";
}

// Built once, on the first call, and shared by later callers through the same reference.
const std::vector<Level>& AllLevels() {
  static const std::vector<Level> levels = {Level::kPanic, Level::kFatal, Level::kError, Level::kWarning,
                                            Level::kInfo,  Level::kDebug, Level::kTrace};
  return levels;
}

}  // namespace tpa::log
