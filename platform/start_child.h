// Starting a child process with exactly the signal state this process
// inherited: the one step that posix_spawn cannot do, since its attributes
// can reset a signal to its default in the child but never make one ignored.
#pragma once

#include <sys/types.h>

#include <string>

#include "tpa/base/result.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/platform/internal/signal_state.h"

namespace tpa::platform {

// A child that has been started and not yet reaped. Its process id cannot be
// reused before it is reaped, so Signal is safe until then, and only then:
// where the kernel has no pidfds, or a filter refuses pidfd_send_signal
// (EPERM, ENOSYS), it signals the id.
struct StartedChild {
  pid_t pid = -1;
  UniqueFd pidfd;

  // Sends `sig` to the child; false when it could not be sent.
  bool Signal(int sig) const;
};

// Starts `path` with `argv` (null-terminated) and this process's environment:
// standard input from the null device, standard output and error shared, no
// other descriptor, the dispositions and mask of `signals`, the working
// directory `dir` (this process's when empty; a relative `path` is taken from
// there). The texts hold no NUL byte. Returns once the program runs; when it
// cannot, nothing is left behind and the error reads "cannot start PATH:
// REASON", or "cannot start PATH: working directory DIR: REASON". Files not in
// an executable format are never handed to a shell.
Result<StartedChild> StartChild(const std::string& path, char* const argv[], const std::string& dir,
                                const SignalState& signals);

}  // namespace tpa::platform
