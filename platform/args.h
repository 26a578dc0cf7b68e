// The process's command-line arguments, recorded once by the entry so that the
// runtime can find the state file (always the last argument) and its options.
#pragma once

#include <string>
#include <vector>

namespace tpa::platform {

// Records argv; called first thing in main (and by tests that play a command line).
void SetArgs(int argc, const char* const* argv);
void SetArgs(std::vector<std::string> args);

// The arguments as recorded, program name first.
const std::vector<std::string>& Args();

}  // namespace tpa::platform
