// The command interfaces of the execute workflow and the default factory,
// which runs a real child process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/platform/spawn.h"

namespace tpa::executor {

// A runnable child process.
class Command {
 public:
  virtual ~Command() = default;
  // Starts the process and waits for it; ok when it ended with exit code 0.
  virtual Error Run() = 0;
};

// Offered by the error of a child that started and then ended unsuccessfully:
// ExitCode() is the exit code (1 to 255), or -1 when a signal ended the child.
using ExitCoder = platform::ExitCoder;

using newCommandFunc =
    std::function<std::unique_ptr<Command>(std::string program, std::vector<std::string> args)>;

// The default factory: the child gets the program text as argument zero, then
// `args`; standard output and error are the adapter's own, standard input the
// null device, no other open file, and the signal state the adapter inherited.
// Termination requests to the adapter are passed on to it while it runs.
std::unique_ptr<Command> execNewCommand(std::string program, std::vector<std::string> args);

}  // namespace tpa::executor
