// Errors from system calls, worded "OP PATH: reason" with the reason in lower
// case ("open /x/state.json: no such file or directory").
#pragma once

#include <string>
#include <string_view>

#include "tpa/base/error.h"

namespace tpa::platform {

// The lower-case text of an errno value ("no such file or directory").
std::string ErrnoText(int err);

// An error for operation `op` on `path` that failed with `err`; the rep keeps
// the errno value (ErrnoRep) so callers can tell the reasons apart.
Error ErrnoError(std::string_view op, std::string_view path, int err);

class ErrnoRep : public ErrorRep {
 public:
  ErrnoRep(std::string message, int err) : ErrorRep(std::move(message), nullptr), errno_(err) {}
  int err() const { return errno_; }

 private:
  int errno_;
};

}  // namespace tpa::platform
