// The execute workflow: starts the recorded Teleport executable with its
// configuration file, waits, and hands Teleport's exit code back.
#pragma once

#include "tpa/internal/executor/command.h"
#include "tpa/internal/teleport/teleport.h"
#include "tpa/record/record.h"
#include "tpa/sdk/adapter.h"

namespace tpa::executor {

// The state record of the execute command.
struct State {
  struct TeleportSection {
    teleport::Execution Execution;
    teleport::Config Config;
    friend constexpr auto DescribeRecord(record::Tag<TeleportSection>) {
      return record::Anonymous<TeleportSection>(
          record::Field("Execution", &TeleportSection::Execution, R"(json:"execution")"),
          record::Field("Config", &TeleportSection::Config, R"(json:"config")"));
    }
  };
  TeleportSection Teleport;
  friend constexpr auto DescribeRecord(record::Tag<State>) {
    return record::Record<State>("executor.State",
                                 record::Field("Teleport", &State::Teleport, R"(json:"teleport,omitempty")"));
  }
};

// The workflow with the real child process.
sdk::WorkflowFunc<State> NewExecutionWorkflow();
// The workflow over another command factory.
sdk::WorkflowFunc<State> NewExecutionWorkflowWith(newCommandFunc newCommand);

}  // namespace tpa::executor
