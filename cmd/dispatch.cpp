#include "tpa/cmd/dispatch.h"

#include <string_view>

#include "tpa/internal/executor/executor.h"
#include "tpa/internal/installer/installer.h"
#include "tpa/log/exported.h"
#include "tpa/sdk/adapter.h"

namespace tpa::cmd {
namespace {

using StartFunc = void (*)(std::string_view name, std::string_view type);

// Builds the adapter for the row's state record and runs the row's workflow.
template <class State, sdk::WorkflowFunc<State> (*NewWorkflow)()>
void Start(std::string_view name, std::string_view type) {
  auto adapter = sdk::New<State>(name, type);
  adapter->Run(NewWorkflow());
}

// The state type and workflow are template arguments of Start, so rows with different state types
// still share one plain function pointer type.
struct Row {
  std::string_view command;
  std::string_view adapter_name;
  std::string_view adapter_type;
  StartFunc start;
};

constexpr Row kRows[] = {
    {"execute", "Teleport Execution", "ConfiguredExecutable", Start<executor::State, executor::NewExecutionWorkflow>},
    {"install", "Teleport Downloader", "ConfiguredExecutable", Start<installer::State, installer::NewInstallWorkflow>},
};

}  // namespace

int run(const std::vector<std::string>& args) {
  // Three counts the program name, the command word and the state file.
  if (args.size() != 3) {
    log::Std().Error("unexpected CLI args");
    return 1;
  }
  for (const Row& row : kRows) {
    if (row.command == args[1]) {
      row.start(row.adapter_name, row.adapter_type);
      // Reached only if the start function returns.
      return 0;
    }
  }
  log::Std().Errorf("unexpected command %s", args[1]);
  return 1;
}

}  // namespace tpa::cmd
