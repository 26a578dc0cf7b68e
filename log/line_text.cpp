#include "tpa/log/internal/line_text.h"

#include <algorithm>

#include "tpa/base/internal/control_text.h"

namespace tpa::log {

std::string_view LineText(std::string_view message, std::string& scratch) {
  const bool ends_line = message.ends_with('\n');
  const std::string_view body = ends_line ? message.substr(0, message.size() - 1) : message;
  const auto is_control = [](char c) { return IsControl(static_cast<unsigned char>(c)); };
  const auto first = std::find_if(body.begin(), body.end(), is_control);
  if (first == body.end()) return message;
  scratch.assign(body.begin(), first);
  for (auto it = first; it != body.end(); ++it) {
    if (is_control(*it)) {
      AppendEscapedControl(scratch, static_cast<unsigned char>(*it));
    } else {
      scratch += *it;
    }
  }
  if (ends_line) scratch += '\n';
  return scratch;
}

}  // namespace tpa::log
