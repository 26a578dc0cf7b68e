// Terminal detection: whether a file descriptor refers to a terminal, which
// decides, for example, whether log lines on standard output get colours.
#pragma once

namespace tpa::platform {

// True when the terminal-attribute query on `fd` succeeds; false for pipes,
// files, closed or negative descriptors.
bool IsTerminal(int fd);

}  // namespace tpa::platform
