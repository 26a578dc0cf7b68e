/*
 * Turns the recorded executable path and configuration file into one child run, and that run's
 * result into the workflow's return value.
 */
#include "tpa/internal/executor/executor.h"

#include "tpa/log/exported.h"

namespace tpa::executor {

sdk::WorkflowFunc<State> NewExecutionWorkflow() { return NewExecutionWorkflowWith(execNewCommand); }

sdk::WorkflowFunc<State> NewExecutionWorkflowWith(newCommandFunc newCommand) {
  return [newCommand = std::move(newCommand)](sdk::SDKState&, State& state) -> int {
    const std::string& path = state.Teleport.Execution.Path;
    const std::string& config = state.Teleport.Config.File;
    if (path.empty() || config.empty()) return 1;
    std::unique_ptr<Command> command = newCommand(path, {"start", "--config", config});
    const Error err = command->Run();
    if (err.ok()) return 0;
    log::Errorf("error running Teleport: %s", err.message());
    // An error without an exit code, such as a failed start, falls through to 1; a child ended by
    // a signal gives -1.
    if (const auto* coder = err.As<ExitCoder>()) return coder->ExitCode();
    return 1;
  };
}

}  // namespace tpa::executor
