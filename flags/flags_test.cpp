#include "tpa/flags/internal/flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpa/platform/internal/fd_writer.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/writers.h"

namespace tpa::flags {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

using test::ChunkWriter;

// The runtime's six options on a fresh set whose output and exit are recorded.
class RuntimeOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    set.SetOutput(&out);
    set.SetExitAction([this](int code) { exits.push_back(code); });
    ASSERT_OK(set.Bool("model", &model, false, "Print the schemas and types to stdout."));
    ASSERT_OK(set.Bool("debug", &debug, false, "Set the logging level to DEBUG."));
    ASSERT_OK(set.Bool("new-log", &new_log, false, "A temporary option, set the logs to json structure log."));
    ASSERT_OK(set.Bool("json-log", &json_log, false, "Set the logs to json structure log."));
    ASSERT_OK(set.String("stage", &stage, "", "Set the stage of current adapter."));
    ASSERT_OK(set.String("name", &name, "Teleport Execution", "Set adapter name."));
  }

  // Listed in byte order of the names, not in the order of registration; "name" precedes "new-log"
  // because "a" sorts before "e".
  static constexpr std::string_view kUsage =
      "Usage of adapter:\n"
      "  -debug\n    \tSet the logging level to DEBUG.\n"
      "  -json-log\n    \tSet the logs to json structure log.\n"
      "  -model\n    \tPrint the schemas and types to stdout.\n"
      "  -name string\n    \tSet adapter name. (default \"Teleport Execution\")\n"
      "  -new-log\n    \tA temporary option, set the logs to json structure log.\n"
      "  -stage string\n    \tSet the stage of current adapter.\n";

  FlagSet set{"adapter"};
  ChunkWriter out;
  std::vector<int> exits;
  // These start out different from the registered defaults, so the defaults test can only pass if
  // registration really wrote to them.
  bool model = true, debug = true, new_log = true, json_log = true;
  std::string stage = "x", name;
};

TEST_F(RuntimeOptions, RegistrationSetsTheDefaults) {
  EXPECT_FALSE(model || debug || new_log || json_log);
  EXPECT_EQ(stage, "");
  EXPECT_EQ(name, "Teleport Execution");
}

TEST_F(RuntimeOptions, GoodCommandLinesSetOptionsAndLeaveTheRest) {
  struct Case {
    std::vector<std::string> args;
    bool debug, json_log;
    std::string stage, name;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, false, false, "", "Teleport Execution", {}},
      {{"execute", "-debug"}, false, false, "", "Teleport Execution", {"execute", "-debug"}},
      {{"-debug", "--json-log", "x", "-stage=s"}, true, true, "", "Teleport Execution", {"x", "-stage=s"}},
      {{"-debug=false", "--json-log=T"}, false, true, "", "Teleport Execution", {}},
      {{"-debug=1", "-debug=False"}, false, false, "", "Teleport Execution", {}},
      {{"-name", "-stage", "y"}, false, false, "", "-stage", {"y"}},
      {{"--name=a=b", "-stage="}, false, false, "", "a=b", {}},
      {{"-stage", "a", "--stage", "b"}, false, false, "b", "Teleport Execution", {}},
      {{"-debug", "--", "-json-log"}, true, false, "", "Teleport Execution", {"-json-log"}},
      {{"-", "-debug"}, false, false, "", "Teleport Execution", {"-", "-debug"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    set.Reset();
    SetUp();  // the options again, at their defaults
    ASSERT_OK(set.Parse(c.args));
    EXPECT_EQ(debug, c.debug);
    EXPECT_EQ(json_log, c.json_log);
    EXPECT_EQ(stage, c.stage);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(set.Args(), c.rest);
  }
  EXPECT_TRUE(out.chunks.empty());
  EXPECT_TRUE(exits.empty());
}

// Covers each way an option can fail. The message names the option with a single dash however it
// was typed, except for bad syntax, which quotes the whole argument.
TEST_F(RuntimeOptions, BadOptionsWriteTheMessageThenTheUsageAndExitWith2) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"---debug"}, "bad flag syntax: ---debug"},
      {{"-=debug"}, "bad flag syntax: -=debug"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1", "-debug"}, "flag provided but not defined: -nope"},
      {{"-debug=yes"}, "invalid boolean value \"yes\" for -debug: parse error"},
      {{"-debug="}, "invalid boolean value \"\" for -debug: parse error"},
      {{"-debug", "--stage"}, "flag needs an argument: -stage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The set itself is not reset between cases; only the recorders are emptied, so the counts
    // below belong to one parse.
    out.chunks.clear();
    exits.clear();
    const Error err = set.Parse(c.args);
    EXPECT_EQ(err.message(), c.message);
    EXPECT_FALSE(IsHelpRequest(err));
    EXPECT_THAT(exits, ElementsAre(2));
    // One write for the message, one for the usage header and one for each of the six options.
    ASSERT_EQ(out.chunks.size(), 8u);
    EXPECT_EQ(out.chunks[0], c.message + "\n");
    EXPECT_EQ(out.Text().substr(out.chunks[0].size()), kUsage);
  }
}

TEST_F(RuntimeOptions, HelpRequestsWriteTheUsageAloneAndExitWith0) {
  // "-help=no" is still a help request, since the name is cut at "=" and the value is not looked
  // at.
  for (const char* arg : {"-h", "--h", "-help", "--help", "-help=no"}) {
    SCOPED_TRACE(arg);
    out.chunks.clear();
    exits.clear();
    const Error err = set.Parse(std::vector<std::string>{arg, "-debug"});
    EXPECT_TRUE(IsHelpRequest(err));
    EXPECT_THAT(exits, ElementsAre(0));
    EXPECT_EQ(out.Text(), kUsage);
    // Parsing ended at the help option, so the "-debug" after it was not applied.
    EXPECT_FALSE(debug);
  }
}

TEST_F(RuntimeOptions, UsageIsOneWriteForTheHeaderAndOnePerOptionByName) {
  set.PrintUsage();
  // The header plus six options. Sorted by name, "name" comes fourth, after "debug", "json-log"
  // and "model", and so is chunk 4.
  ASSERT_EQ(out.chunks.size(), 7u);
  EXPECT_EQ(out.chunks[0], "Usage of adapter:\n");
  EXPECT_EQ(out.chunks[4], "  -name string\n    \tSet adapter name. (default \"Teleport Execution\")\n");
  EXPECT_EQ(out.Text(), kUsage);
}

TEST(FlagSet, UsageLayoutFollowsTheKindAndDefaultOfEachOption) {
  FlagSet set("");
  ChunkWriter out;
  set.SetOutput(&out);
  bool b1, b2;
  std::string s1, s2;
  ASSERT_OK(set.Bool("v", &b1, true, "Verbose."));
  ASSERT_OK(set.Bool("\xc3\xa9", &b2, false, "Two bytes."));
  ASSERT_OK(set.String("q", &s1, "say \"hi\"\n", "Two\nlines."));
  ASSERT_OK(set.String("Z", &s2, "", "Upper case sorts first."));
  set.PrintUsage();
  EXPECT_THAT(out.chunks, ElementsAre("Usage:\n", "  -Z string\n    \tUpper case sorts first.\n",
                                      "  -q string\n    \tTwo\n    \tlines. (default \"say \\\"hi\\\"\\n\")\n",
                                      "  -v\tVerbose. (default true)\n", "  -\xc3\xa9\n    \tTwo bytes.\n"));
}

TEST(FlagSet, ASecondRegistrationOfANameIsRefusedAndTheFirstStays) {
  FlagSet set("adapter");
  bool first = false, second = false;
  std::string text;
  ASSERT_OK(set.Bool("debug", &first, false, "first"));
  EXPECT_EQ(set.Bool("debug", &second, true, "second").message(), "adapter flag redefined: debug");
  EXPECT_FALSE(set.String("debug", &text, "x", "third").ok());
  EXPECT_FALSE(second);
  EXPECT_EQ(text, "");
  ASSERT_OK(set.Parse(std::vector<std::string>{"-debug"}));
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
}

TEST(FlagSet, NamesThatCannotBeWrittenOnACommandLineAreRefused) {
  FlagSet set("adapter");
  // Can stay uninitialised, because a refused registration does not write to its target.
  bool b;
  for (const char* name : {"", "-x", "a=b"}) {
    EXPECT_FALSE(set.Bool(name, &b, false, "").ok()) << name;
  }
  EXPECT_FALSE(set.Bool("x", nullptr, false, "").ok());
}

TEST(FlagSet, TheDefaultExitActionEndsTheProcess) {
  FlagSet set("adapter");
  bool b;
  ASSERT_OK(set.Bool("debug", &b, false, "Debug."));
  EXPECT_EXIT(set.Parse(std::vector<std::string>{"-nope"}).IgnoreError(), ::testing::ExitedWithCode(2),
              "flag provided but not defined: -nope\nUsage of adapter:\n  -debug\n");
  EXPECT_EXIT(set.Parse(std::vector<std::string>{"-help"}).IgnoreError(), ::testing::ExitedWithCode(0),
              "Usage of adapter:\n");
}

TEST(CommandLine, IsNamedAfterArgumentZeroAndWritesToStandardError) {
  // Only the ending is compared, since argument zero may carry a directory path.
  EXPECT_THAT(CommandLine().Program(), EndsWith("flags_test"));
  EXPECT_EQ(&CommandLine().Output(), &platform::Stderr());
  // Two calls must give the same object, or options registered through one would be unknown to the
  // other.
  EXPECT_EQ(&CommandLine(), &CommandLine());
}

}  // namespace
}  // namespace tpa::flags
