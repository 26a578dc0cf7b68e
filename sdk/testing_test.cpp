/*
 * Runs small workflows through Harness and checks what an Outcome reports: exit code, save, state
 * text, standard output and log lines. Most tests share CountLetters, whose result depends on the
 * length of the name in the state, so a state text decides both the count and the exit code. Each
 * harness has its own directory, and the last test also swaps the package logger itself and leaves
 * one without hooks behind.
 */
#include "tpa/sdk/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpa/log/exported.h"

namespace tpa::sdk::testing {
namespace {

// No description methods are registered for the two fields, which is what makes the model test
// below log two lines.
struct TaskSpec {
  std::string Name;
  int Count = 0;
  friend constexpr auto DescribeRecord(record::Tag<TaskSpec>) {
    return record::Record<TaskSpec>("test.Task",
        record::Field("Name", &TaskSpec::Name, R"(json:"name" state:"in")"),
        record::Field("Count", &TaskSpec::Count, R"(json:"count" state:"out")"));
  }
};

// Puts the fields under "task", so the state text holds them at data.task and the model names the
// input "task.name".
struct Job {
  TaskSpec Task;
  friend constexpr auto DescribeRecord(record::Tag<Job>) {
    return record::Record<Job>("test.Job", record::Field("Task", &Job::Task, R"(json:"task")"));
  }
};

// Counts the name's letters, logging at info and debug.
int CountLetters(SDKState& state, Job& job) {
  // Counts bytes, which equals letters for the ASCII names used here: "abc" gives 3.
  job.Task.Count = static_cast<int>(job.Task.Name.size());
  log::Infof("counted %s", job.Task.Name);
  log::Debugf("count %d", job.Task.Count);
  state.QueueUpStages({"next"});
  // 3 is unlike the 1 of a failed load or save, so a test can tell the workflow's own code from
  // the runtime's.
  return job.Task.Count == 0 ? 3 : 0;
}

TEST(Harness, RunsTheWorkflowAndGivesBackCodeStateAndLog) {
  Harness<Job> h("Counter", "Test");
  const Outcome<Job> run = h.Run(R"({"data":{"task":{"name":"abc"}},"other":1})", CountLetters);
  ASSERT_TRUE(run.error.ok()) << run.error.message();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.saved);
  EXPECT_EQ(run.data().Task.Count, 3);
  EXPECT_EQ(run.state.Stages, std::vector<std::string>{"next"});
  // The save writes the state afresh from the types: "other", which has no field, is gone, while
  // the count and the queued stage have been added.
  EXPECT_EQ(run.state_text, R"({
  "data": {
    "task": {
      "name": "abc",
      "count": 3
    }
  },
  "stages": [
    "next"
  ]
}
)");
  // Both options are off, so the plain form goes to standard output, with the debug line in it;
  // the console and JSON lines below leave that one out.
  EXPECT_EQ(run.out, "counted abc\ncount 3\n");
  EXPECT_EQ(run.log.plain, (std::vector<std::string>{"counted abc", "count 3"}));
  const std::string time(kLogTime);
  EXPECT_EQ(run.log.console, std::vector<std::string>{time + " [Counter] INFO: counted abc"});
  EXPECT_EQ(run.log.json, std::vector<std::string>{
                              R"({"level":"info","logger":"Counter","msg":"counted abc","time":")" + time + R"("})"});

  // The workflow's own code, and a second run in the same process.
  const Outcome<Job> empty = h.Run(R"({"data":{}})", CountLetters);
  // Without a name the count is 0 and CountLetters returns 3; a code other than 0 does not keep
  // the state from being saved.
  EXPECT_EQ(empty.exit_code, 3);
  EXPECT_TRUE(empty.saved);
}

TEST(Harness, TheOptionsAndTheBridgeSectionPickTheFormOnStandardOutput) {
  const std::string time(kLogTime);
  // The name is "ab" in each row, so the count stays 2 and just the form and the logger's name
  // change. In the last row the new_log option is off and the bridge section alone turns on both
  // flags.
  struct Case {
    std::string name;
    bool new_log;            // the option
    std::string name_option;
    std::string bridge;      // the "log" member of the bridge section
    std::string out;
  } cases[] = {
      {"plain", false, "", "{}", "counted ab\ncount 2\n"},
      {"console", true, "", "{}", time + " [Counter] INFO: counted ab\n"},
      {"console with debug from the bridge", true, "", R"({"debug":true})",
       time + " [Counter] INFO: counted ab\n" + time + " [Counter] DEBUG: count 2\n"},
      {"json from the bridge, another name", false, "Other", R"({"newlog":true,"jsonlog":true})",
       R"({"level":"info","logger":"Other","msg":"counted ab","time":")" + time + "\"}\n"},
  };
  for (const auto& c : cases) {
    Harness<Job> h("Counter", "Test");
    h.options.new_log = c.new_log;
    h.options.name = c.name_option;
    // The third row, for example, becomes
    // {"data":{"task":{"name":"ab"},"bridge":{"log":{"debug":true}}}}.
    const Outcome<Job> run = h.Run(R"({"data":{"task":{"name":"ab"},"bridge":{"log":)" + c.bridge + "}}}", CountLetters);
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    // Job has no field for the bridge section, so the save drops it from the file.
    EXPECT_EQ(run.state_text.find("bridge"), std::string::npos) << c.name;
  }
}

TEST(Harness, AStateFileThatDoesNotLoadEndsTheRunBeforeTheWorkflow) {
  struct Case {
    std::string name;
    std::optional<std::string> text;  // none: no file
    std::string reason;
  } cases[] = {
      {"missing", std::nullopt, "no such file or directory"},
      {"not JSON", "{\"data\":", "unexpected end of input"},
  };
  for (const auto& c : cases) {
    Harness<Job> h("Counter", "Test");
    bool ran = false;
    // Returns 0, so an exit code of 1 can come from the load alone.
    auto workflow = [&](SDKState&, Job&) {
      ran = true;
      return 0;
    };
    // The overload without a text writes nothing, so in the "missing" row state.json does not
    // exist.
    const Outcome<Job> run = c.text ? h.Run(*c.text, workflow) : h.Run(workflow);
    EXPECT_FALSE(ran) << c.name;
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_FALSE(run.saved) << c.name;
    // No save follows a failed load, so the file keeps its broken text; with no file the text is
    // empty.
    EXPECT_EQ(run.state_text, c.text.value_or("")) << c.name;
    // Has to stop the test on failure, since the checks below index the first line.
    ASSERT_EQ(run.log.plain.size(), 1u) << c.name;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(run.log.plain[0].rfind("An input json file was expected as the last argument of the adapter command, "
                                     "but failed to read file \"" + h.state_path() + "\": ", 0), 0u)
        << run.log.plain[0];
    EXPECT_NE(run.log.plain[0].find(c.reason), std::string::npos) << run.log.plain[0];
  }
}

TEST(Harness, AFailedSaveIsReportedAsTheAdapterWould) {
  Harness<Job> h("Counter", "Test");
  const Outcome<Job> run = h.Run(R"({"data":{}})", [](SDKState& state, Job&) {
    // The queued text is not valid JSON, so the workflow itself succeeds with 0 and it is the save
    // that turns the exit code into 1.
    state.QueueUpAdapters({{"{not json"}});
    return 0;
  });
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(run.saved);
  // The failed save leaves the text written before the run in place.
  EXPECT_EQ(run.state_text, R"({"data":{}})");
  EXPECT_EQ(run.log.plain.size(), 1u);
}

TEST(Harness, ModelPrintsWhatTheModelOptionPrints) {
  Harness<Job> h("Counter", "Test");
  h.options.program = "/opt/bin/counter";
  // The directory holds no state file here. The exit code is still 0, not the 1 of a failed load,
  // because the run stops after the model step.
  const Outcome<Job> run = h.Model();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.saved);
  EXPECT_EQ(run.log.plain, (std::vector<std::string>{
                               "cant find description method for Name, please define a method 'NameDesc() string' in Task",
                               "cant find description method for Count, please define a method 'CountDesc() string' in Task"}));
  // The two log lines come first, as the plain form shares standard output with the model.
  EXPECT_EQ(run.out.rfind(run.log.plain[0] + "\n" + run.log.plain[1] + "\n{\n  \"name\": \"Counter\",\n  \"type\": \"Test\",", 0),
            0u)
      << run.out;
  // The command is the base name of the program path, and "in" lists task.name but not task.count,
  // whose annotation is "out".
  EXPECT_NE(run.out.find("\"command\": [\n      \"counter\"\n    ],\n    \"in\": [\n      \"task.name\"\n    ],"),
            std::string::npos)
      << run.out;
}

// A hook that counts what reaches it.
struct Counting final : log::Hook {
  // Keeps a reference, so the counter must outlive every logger that still has this hook.
  explicit Counting(int& n) : n(n) {}
  std::vector<log::Level> Levels() const override { return log::AllLevels(); }
  Error Fire(const log::Entry&) override {
    ++n;
    return {};
  }
  int& n;
};

TEST(Harness, ThePackageLoggerIsPutBackAndACopyKeptPastTheRunStillWorks) {
  int before = 0;
  log::Init("before", {std::make_shared<Counting>(before)});
  log::Entry kept;
  Harness<Job> h("Counter", "Test");
  // The body has no return statement, so without "-> int" the lambda's result would be deduced as
  // void.
  const Outcome<Job> run = h.Run(R"({})", [&](SDKState&, Job&) -> int {
    kept = log::Std();
    throw std::runtime_error("gone");
  });
  EXPECT_EQ(run.exit_code, 1);
  // An exception becomes exit code 1 and one log line, yet the state is still saved.
  EXPECT_TRUE(run.saved);
  EXPECT_EQ(run.log.plain, std::vector<std::string>{"workflow failed: gone"});
  log::Infof("after");
  // Counts "after" alone: nothing logged during the run reached this hook.
  EXPECT_EQ(before, 1);
  kept.Info("late");  // into the run's buffers, which live on with the copy
  EXPECT_EQ(before, 1);
  // Replaces the logger whose hook refers to the local counter before that counter goes out of
  // scope.
  log::Init("test", {});
}

}  // namespace
}  // namespace tpa::sdk::testing
