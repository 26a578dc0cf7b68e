/*
 * Only the query's success counts; the attributes it fills are discarded.
 */
#include "tpa/platform/terminal.h"

#include <termios.h>

namespace tpa::platform {

bool IsTerminal(int fd) {
  termios attributes{};
  return ::tcgetattr(fd, &attributes) == 0;
}

}  // namespace tpa::platform
