#include "tpa/internal/executor/executor.h"

#include <gtest/gtest.h>

#include "tpa/tests/support/fake_state.h"
#include "tpa/tests/support/fd_capture.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::executor {
namespace {

// A command that records how it was made and ends as told.
struct FakeCommand final : Command {
  explicit FakeCommand(Error result) : result(std::move(result)) {}
  Error Run() override { return result; }
  Error result;
};

State Configured(std::string path, std::string config) {
  State s;
  s.Teleport.Execution.Path = std::move(path);
  s.Teleport.Config.File = std::move(config);
  return s;
}

TEST(ExecutionWorkflow, GuardStartsNothingWithoutPathOrConfig) {
  for (State s : {Configured("", "c.yaml"), Configured("/bin/teleport", ""), Configured("", "")}) {
    int made = 0;
    auto workflow = NewExecutionWorkflowWith([&](std::string, std::vector<std::string>) {
      ++made;
      return std::make_unique<FakeCommand>(Error());
    });
    test::NoQueues q;
    test::CaptureFd out(1);
    EXPECT_EQ(workflow(q, s), 1);
    out.Restore();
    EXPECT_EQ(made, 0);
    EXPECT_EQ(out.text(), "");
  }
}

TEST(ExecutionWorkflow, StartsTeleportWithItsConfigAndPassesTheCodeOn) {
  struct Case {
    std::string name;
    Error result;
    int want;
    std::string line;
  } cases[] = {
      {"success", Error(), 0, ""},
      {"exit 3", sdk::WaitStatusError(3 << 8), 3, "error running Teleport: exit status 3\n"},
      {"killed", sdk::WaitStatusError(9), -1, "error running Teleport: signal: killed\n"},
      {"no start", Error::New("cannot start /x: no such file or directory"), 1,
       "error running Teleport: cannot start /x: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    std::string program;
    std::vector<std::string> args;
    auto workflow = NewExecutionWorkflowWith([&](std::string p, std::vector<std::string> a) {
      program = p;
      args = a;
      return std::make_unique<FakeCommand>(c.result);
    });
    State s = Configured("teleport", "/etc/teleport.yaml");
    test::NoQueues q;
    test::CaptureFd out(1);
    EXPECT_EQ(workflow(q, s), c.want) << c.name;
    out.Restore();
    EXPECT_EQ(program, "teleport");
    EXPECT_EQ(args, (std::vector<std::string>{"start", "--config", "/etc/teleport.yaml"}));
    EXPECT_NE(out.text().find(c.line), std::string::npos) << c.name << ": " << out.text();
    if (c.line.empty()) {
      EXPECT_EQ(out.text(), "");
    }
  }
}

}  // namespace
}  // namespace tpa::executor
