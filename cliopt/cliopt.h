// Option help with two leading dashes: the runtime's options and their usage
// text show as "--name" on standard error.
#pragma once

namespace tpa::cliopt {

// Start-up step: puts a writer in front of standard error, as the output of
// the process-wide option set, that turns the "  -name" start of each option
// line into "  --name" (cliopt/internal/dash_writer.h). Called once, first
// thing in main.
void Install();

}  // namespace tpa::cliopt
