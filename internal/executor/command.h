// The command interfaces of the execute workflow and the default factory,
// which runs a real child process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/sdk/process.h"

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
using ExitCoder = sdk::ExitCoder;

using newCommandFunc = std::function<std::unique_ptr<Command>(std::string program, std::vector<std::string> args)>;

// The default factory: runs the program through sdk::RunProcess, as an
// adapter's author would, with `args` after argument zero and the adapter's
// working directory and inherited signal state.
std::unique_ptr<Command> execNewCommand(std::string program, std::vector<std::string> args);

}  // namespace tpa::executor
