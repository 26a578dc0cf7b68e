// Runs of the built program build/sdk-example: what the testing aids give for
// a run and for the model of a command is what the program itself prints and
// saves, and option help and complaints go to standard error with two dashes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jobs.h"
#include "tpa/sdk/testing.h"
#include "tpa/tests/support/run_process.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa {
namespace {

const std::string kExample = std::string(TPA_BINARY_DIR) + "/sdk-example";

class ExampleProgramTest : public ::testing::Test {
 protected:
  test::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), kExample);
    return test::RunProcess(args);
  }

  sdk::testing::Harness<jobs::JobState> harness_{"Jobs Example", "Example", {.command = "count"}};
  test::TempDir dir_;
  std::string state_ = dir_ / "state.json";
};

TEST_F(ExampleProgramTest, ARunPrintsAndSavesWhatTheHarnessGives) {
  const std::string state = R"({"data":{"source":{"url":"https://example.org/jobs",
      "mirrors":[{"host":"a","port":1},{"host":"b","port":2}]}},"stages":["x"]})";
  test::WriteFile(state_, state);
  const test::ProcessResult r = Run({"count", state_});
  const sdk::testing::Outcome<jobs::JobState> want = harness_.Run(state, jobs::CountMirrors);
  EXPECT_EQ(r.status, want.exit_code);
  EXPECT_EQ(r.out, want.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::ReadFile(state_), want.state_text);
}

TEST_F(ExampleProgramTest, ModelOptionPrintsWhatTheHarnessGivesAndLeavesTheStateFileAlone) {
  const std::string state = R"({"data":{"source":{"url":"x"}}})";
  test::WriteFile(state_, state);
  const test::ProcessResult r = Run({"count", "--model", state_});
  harness_.options.program = kExample;
  const sdk::testing::Outcome<jobs::JobState> want = harness_.Model();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(want.exit_code, 0);
  EXPECT_EQ(r.out, want.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::ReadFile(state_), state);
}

TEST_F(ExampleProgramTest, WithoutAStateFileNothingIsReadAndTheProgramStaysAsItIs) {
  // A copy of the program, so that what it could write to is its own.
  const std::string program = dir_ / "sdk-example";
  test::WriteFile(program, test::ReadFile(kExample));
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  struct stat before = {};
  ASSERT_EQ(::stat(program.c_str(), &before), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{program}, {program, "count"}}) {
    const test::ProcessResult r = test::RunProcess(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(" ERROR: unexpected CLI args\n")) << r.out;
    EXPECT_EQ(r.err, "");
  }
  struct stat after = {};
  ASSERT_EQ(::stat(program.c_str(), &after), 0);
  EXPECT_EQ(test::ReadFile(program), test::ReadFile(kExample));
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// A misuse line is written before any adapter exists: on a standard output
// that nobody reads it fails, and the program still ends with 1.
TEST_F(ExampleProgramTest, MisuseOnAClosedStandardOutputEndsWithOne) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::close(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_default;
  sigemptyset(&pipe_default);
  sigaddset(&pipe_default, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &pipe_default);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::string program = kExample, word = "count";
  char* argv[] = {program.data(), word.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ), 0);
  ::close(out[1]);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

std::string Usage() {
  return "Usage of " + kExample + R"( count:
  --debug
    	Set the logging level to DEBUG.
  --json-log
    	Set the logs to json structure log.
  --model
    	Print the schemas and types to stdout.
  --name string
    	Set adapter name. (default "Jobs Example")
  --new-log
    	A temporary option, set the logs to json structure log.
  --stage string
    	Set the stage of current adapter.
)";
}

TEST_F(ExampleProgramTest, OptionHelpAndComplaintsShowTwoDashes) {
  struct Case {
    std::string arg;
    int status;
    std::string complaint;
  } cases[] = {
      {"-h", 0, ""},
      {"--help", 0, ""},
      {"-x", 2, "flag provided but not defined: -x\n"},
      {"--model=maybe", 2, "invalid boolean value \"maybe\" for -model: parse error\n"},
  };
  for (const auto& c : cases) {
    const test::ProcessResult r = Run({"count", c.arg, state_});
    EXPECT_EQ(r.status, c.status) << c.arg;
    EXPECT_EQ(r.err, c.complaint + Usage()) << c.arg;
    EXPECT_EQ(r.out, "") << c.arg;
  }
}

}  // namespace
}  // namespace tpa
