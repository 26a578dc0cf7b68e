#include "tpa/platform/internal/errno_error.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

namespace tpa::platform {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // The C library capitalises its texts; messages here quote them mid-sentence.
  if (!text.empty() && !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1])))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error ErrnoError(std::string_view op, std::string_view path, int err) {
  const std::string reason = ErrnoText(err);
  std::string message;
  message.reserve(op.size() + path.size() + reason.size() + 3);  // paths can be long: one allocation
  message += op;
  message += ' ';
  message += path;
  message += ": ";
  message += reason;
  return Error(std::make_shared<const ErrnoRep>(std::move(message), err));
}

}  // namespace tpa::platform
