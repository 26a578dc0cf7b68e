// Child processes: run a program with an argument vector, standard input on the
// null device, standard output and standard error shared with this process, and
// wait for it to end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/result.h"

namespace tpa::platform {

// Offered by the error of a child that was started and ended unsuccessfully.
class ExitCoder {
 public:
  virtual ~ExitCoder() = default;
  // The exit code (1 to 255), or -1 when a signal ended the child.
  virtual int ExitCode() const = 0;
};

// The error of a child that ended unsuccessfully: "exit status 3",
// "signal: killed", "signal: segmentation fault (core dumped)".
class ExitStatusRep : public ErrorRep, public ExitCoder {
 public:
  ExitStatusRep(std::string message, int code) : ErrorRep(std::move(message), nullptr), code_(code) {}
  int ExitCode() const override { return code_; }

 private:
  int code_;
};

// The file that running `program` starts. A program with a "/" is returned as it
// is. Otherwise the directories of PATH are searched in order (an empty entry
// is "."); the first executable match is refused when it was found through a
// relative directory, so nothing is run from the working directory by accident.
// Errors read "cannot start teleport: not found in PATH".
Result<std::string> LookPath(std::string_view program);

// Runs `program` with `args` (argument zero is `program` unchanged) and waits
// for it. Ok for exit code 0; an ExitStatusRep error for any other ending; an
// error without ExitCoder when the child could not be started ("cannot start
// /opt/teleport: no such file or directory"), and then nothing runs. Files that
// are not in an executable format are never handed to a shell. The child gets
// this process's environment and working directory, no descriptor other than
// 0, 1 and 2, and the signal dispositions and mask this process inherited.
//
// The signals that would end or disturb this process (ForwardedSignals) are
// held from just before the start until the child is reaped, and each one is
// passed on to the child; one that came before the start is passed on right
// after it, one still pending after the reap is dropped. One that the kernel
// sent to the whole process group (a terminal's ^C or resize: si_code
// SI_KERNEL) reached the child too and is not sent a second time; the hangup
// of a terminal reaches only its session's leader, and is passed on when this
// process leads its session.
Error RunChild(std::string_view program, const std::vector<std::string>& args);

// The result for a wait status from waitpid: ok for exit code 0, else an
// ExitStatusRep error.
Error WaitStatusError(int status);

}  // namespace tpa::platform
