// The two line forms: the console line "TIME [LOGGER]EXTRAS LEVEL: MESSAGE"
// and the compact JSON line, each a function of the entry alone.
#pragma once

#include <string>

#include "tpa/base/result.h"
#include "tpa/log/internal/time_text.h"
#include "tpa/log/level.h"
#include "tpa/log/logger.h"
#include "tpa/log/value.h"

namespace tpa::log {

// The console line; never fails. The message shows with its control
// characters escaped (log/internal/line_text.h) and gets a final line feed
// unless it already ends in one.
class ConsoleFormatter : public Formatter {
 public:
  explicit ConsoleFormatter(bool color = false, TimeLayout time_layout = ConsoleTime)
      : Color(color), time_layout(time_layout) {}
  Result<std::string> Format(const Entry& entry) const override;

  bool Color;  // wrap the level text in a colour escape
  TimeLayout time_layout;
};

// One JSON object and a line feed: the fields under their keys (an error as its
// message; "time", "msg" and "level" moved to "fields.time" and so on), then the
// entry's own "time", "msg" and "level", all in ascending key order.
class JSONFormatter : public Formatter {
 public:
  explicit JSONFormatter(TimeLayout time_layout = Rfc3339Time) : time_layout(time_layout) {}
  // Fails with "failed to marshal fields to JSON, ..." when a field value has
  // no JSON form (a float that is not finite).
  Result<std::string> Format(const Entry& entry) const override;

  TimeLayout time_layout;
};

// The level text of a console line: upper case (UNKNOWN for unnamed numbers);
// with `color`, panic to error in red and warning in yellow.
std::string colorfulLevel(bool color, Level level);

// The extras text of a console line from the field "extras" (a text of
// comma-separated names, or a list whose texts count): " [a] [b]", or empty.
std::string getExtraLoggerNamesInfo(const Fields& fields);

}  // namespace tpa::log
