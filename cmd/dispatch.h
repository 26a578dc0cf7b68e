// The command entry: checks the command line and dispatches on the command word.
#pragma once

#include <string>
#include <vector>

namespace tpa::cmd {

// Runs the command named by args[1] on the state file args[2]. Misuse is
// logged and gives 1; a dispatched command ends the process itself.
int run(const std::vector<std::string>& args);

}  // namespace tpa::cmd
