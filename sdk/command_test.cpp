#include "tpa/sdk/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpa/base/internal/writer.h"
#include "tpa/flags/internal/flags.h"
#include "tpa/platform/args.h"
#include "tpa/tests/support/fd_capture.h"

namespace tpa::sdk {
namespace {

std::vector<std::string> started;

void Record(const Command& command) { started.emplace_back(command.word); }

constexpr Command kCommands[] = {
    {"configure", "Configure", "Configurer", "Writes the configuration file.", Record},
    {"run", "Run", "Runner", "Runs the agent.", Record},
    {"undocumented", "Other", "Other", "", Record},
};

// Misuse and the list of commands, which never reach a command's start.
TEST(RunCommand, MisuseIsOneLineAndOneAndHelpListsTheCommands) {
  const std::string list = "Usage: agent COMMAND [OPTIONS] STATE.json\n\nCommands:\n"
                           "  configure     Writes the configuration file.\n"
                           "  run           Runs the agent.\n"
                           "  undocumented\n"
                           "\nThe options of a command: agent COMMAND --help\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // the end of the misuse line
    std::string err;
  } cases[] = {
      {{"agent"}, 1, "ERROR: unexpected CLI args\n", ""},
      {{"agent", "run"}, 1, "ERROR: unexpected CLI args\n", ""},
      {{"agent", "Run", "state.json"}, 1, "ERROR: unexpected command Run\n", ""},
      {{"agent", "run ", "state.json"}, 1, "ERROR: unexpected command run \n", ""},
      {{"agent", "--model", "state.json"}, 1, "ERROR: unexpected command --model\n", ""},
      {{"agent", "r\nun\x1b[2J", "state.json"}, 1, "ERROR: unexpected command r\\nun\\x1b[2J\n", ""},
      {{"agent", "--help"}, 0, "", list},
      {{"agent", "-h", "state.json"}, 0, "", list},
  };
  flags::FlagSet& set = flags::CommandLine();
  for (const auto& c : cases) {
    started.clear();
    platform::SetArgs(c.args);
    StringWriter err;
    set.SetOutput(&err);
    test::CaptureFd out(1);
    const int code = RunCommand(kCommands);
    out.Restore();
    set.SetOutput(nullptr);
    EXPECT_EQ(code, c.code) << c.args[1 % c.args.size()];
    EXPECT_TRUE(c.out.empty() ? out.text().empty() : out.text().ends_with(c.out)) << out.text();
    EXPECT_EQ(err.text(), c.err);
    EXPECT_TRUE(started.empty());
  }
}

TEST(RunCommand, TheWordPicksItsCommand) {
  for (const std::string word : {"configure", "run"}) {
    started.clear();
    platform::SetArgs({"agent", word, "state.json"});
    EXPECT_EQ(RunCommand(kCommands), 0);
    EXPECT_EQ(started, std::vector<std::string>{word});
  }
}

}  // namespace
}  // namespace tpa::sdk
