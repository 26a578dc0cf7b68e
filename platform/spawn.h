// Child processes: run a program with an argument vector, standard input on the
// null device, standard output and standard error shared with this process, and
// wait for it to end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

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
Result<std::string> LookPath(std::string_view program);

// Runs `program` with `args` (argument zero is `program` unchanged) and waits
// for it. Ok for exit code 0; an ExitStatusRep error for any other ending; an
// error without ExitCoder when the child could not be started ("fork/exec
// /opt/teleport: no such file or directory"). Files that are not in an
// executable format are never handed to a shell. The child gets this process's
// environment and working directory and no descriptor other than 0, 1 and 2.
Error RunChild(std::string_view program, const std::vector<std::string>& args);

// The result for a wait status from waitpid: ok for exit code 0, else an
// ExitStatusRep error.
Error WaitStatusError(int status);

}  // namespace tpa::platform
