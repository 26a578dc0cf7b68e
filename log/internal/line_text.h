// What a log line shows of its message, in the console and plain forms: the
// message with every control character escaped (base/internal/control_text.h),
// so that outside text in a message (an entry name, a link target, a path)
// can neither print a line of its own nor rewrite one. A line feed at the
// very end of the message is kept: it ends the line, and the forms add none
// after it; one inside the message is content and shows as \n. Messages
// without control characters show exactly as they are.
#pragma once

#include <string>
#include <string_view>

namespace tpa::log {

// `message` itself when nothing in it needs escaping, else its escaped text,
// built in `scratch`.
std::string_view LineText(std::string_view message, std::string& scratch);

}  // namespace tpa::log
