#include "tpa/sdk/testing.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tpa/log/exported.h"
#include "tpa/platform/args.h"
#include "tpa/sdk/sdk.h"
#include "tpa/sdk/untar.h"
#include "tpa/tests/support/status.h"

namespace tpa::sdk::testing {
namespace {

struct TaskSpec {
  std::string Name;
  int Count = 0;
  friend constexpr auto DescribeRecord(record::Tag<TaskSpec>) {
    return record::Record<TaskSpec>("test.Task", record::Field("Name", &TaskSpec::Name, R"(json:"name" state:"in")"),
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
  ASSERT_OK(run.error);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.saved);
  EXPECT_EQ(run.data().Task.Count, 3);
  EXPECT_EQ(run.state.Stages, std::vector<std::string>{"next"});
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
  EXPECT_EQ(run.out, "counted abc\ncount 3\n");
  EXPECT_EQ(run.log.plain, (std::vector<std::string>{"counted abc", "count 3"}));
  const std::string time(kLogTime);
  EXPECT_EQ(run.log.console, std::vector<std::string>{time + " [Counter] INFO: counted abc"});
  EXPECT_EQ(run.log.json, std::vector<std::string>{
                              R"({"level":"info","logger":"Counter","msg":"counted abc","time":")" + time + R"("})"});

  // The workflow's own code, and a second run in the same process.
  const Outcome<Job> empty = h.Run(R"({"data":{}})", CountLetters);
  EXPECT_EQ(empty.exit_code, 3);
  EXPECT_TRUE(empty.saved);
}

TEST(Harness, TheOptionsAndTheBridgeSectionPickTheFormOnStandardOutput) {
  const std::string time(kLogTime);
  struct Case {
    std::string name;
    bool new_log;  // the option
    std::string name_option;
    std::string bridge;  // the "log" member of the bridge section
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
    const Outcome<Job> run = h.Run(R"({"data":{"task":{"name":"ab"},"bridge":{"log":)" + c.bridge + "}}}",
                                   CountLetters);
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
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
    // One line of the text a line: clang-format 14 would break them at each +.
    // clang-format off
    EXPECT_EQ(run.log.plain[0].rfind("An input json file was expected as the last argument of the adapter command, "
                                     "but failed to read file \"" + h.state_path() + "\": ", 0), 0u)
        // clang-format on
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
  const Outcome<Job> run = h.Model();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.saved);
  EXPECT_EQ(run.log.plain,
            (std::vector<std::string>{
                "cant find description method for Name, please define a method 'NameDesc() string' in Task",
                "cant find description method for Count, please define a method 'CountDesc() string' in Task"}));
  EXPECT_EQ(run.out.rfind(
                run.log.plain[0] + "\n" + run.log.plain[1] + "\n{\n  \"name\": \"Counter\",\n  \"type\": \"Test\",", 0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("\"command\": [\n      \"counter\"\n    ],\n    \"in\": [\n      \"task.name\"\n    ],"),
            std::string::npos)
      << run.out;
}

// The run parses the command line that the options stand for, as New does,
// and a workflow sees the program's arguments and state file.
TEST(Harness, ARunGoesThroughTheProgramsCommandLine) {
  const std::vector<std::string> before = {"test-binary", "--gtest_filter=x"};
  platform::SetArgs(before);
  Harness<Job> h("Counter", "Test");
  h.options.command = "count";
  h.options.debug = true;
  h.options.name = "Other";
  std::vector<std::string> seen;
  const Outcome<Job> run = h.Run(R"({"data":{"task":{"name":"ab"}}})", [&](SDKState&, Job&) {
    seen = platform::Args();
    log::Debugf("at %s", StatePath());
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"adapter", "count", "--debug", "--name=Other", h.state_path()}));
  EXPECT_EQ(run.log.console, std::vector<std::string>{std::string(kLogTime) + " [Other] DEBUG: at " + h.state_path()});
  EXPECT_EQ(platform::Args(), before);

  const Outcome<Job> model = h.Model();
  EXPECT_EQ(model.exit_code, 0);
  EXPECT_NE(model.out.find("\"command\": [\n      \"adapter\",\n      \"count\"\n    ],"), std::string::npos)
      << model.out;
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

TEST(Harness, TheWorkflowRunsInDirAndTheWorkingDirectoryIsPutBack) {
  const std::filesystem::path before = std::filesystem::current_path();
  Harness<Job> h("Counter", "Test");
  ASSERT_OK(detail::WriteText(h.dir() + "/name.txt", "from a file"));
  const Outcome<Job> run = h.Run(R"({"data":{"task":{"name":"name.txt"}}})", [&](SDKState&, Job& job) {
    std::ifstream in(job.Task.Name);  // a relative path of the state file
    std::getline(in, job.Task.Name);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(h.dir()));
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.data().Task.Name, "from a file");
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(Harness, LogEntriesComeAsDataWithLevelMessageAndFields) {
  Harness<Job> h("Counter", "Test");
  const Outcome<Job> run = h.Run(R"({"data":{"task":{"name":"ab"}}})", [](SDKState&, Job&) {
    log::Warnf("low on %s", "space");
    log::Std().WithField("mirror", 2).Debug("tried");
    log::Tracef("never kept");
    return 0;
  });
  EXPECT_EQ(run.log.entries,
            (std::vector<LogEntry>{{log::Level::kWarning, "low on space", {{"logger", "Counter"}}},
                                   {log::Level::kDebug, "tried", {{"logger", "Counter"}, {"mirror", 2}}}}));
}

// State records for the model runs: one that keeps the rules, and one per
// rule that the model step refuses, each with the step's own message.
struct Mirror {
  std::string Host;
  friend constexpr auto DescribeRecord(record::Tag<Mirror>) {
    return record::Record<Mirror>("test.Mirror", record::Field("Host", &Mirror::Host, R"(json:"host")", "Host name"));
  }
};
struct Source {
  std::string Url;
  std::string Token;
  std::vector<Mirror> Mirrors;
  int Code = 0;
  std::string UrlDesc() const { return "Address to fetch"; }
  friend constexpr auto DescribeRecord(record::Tag<Source>) {
    return record::Record<Source>(
               "test.Source", record::Field("Url", &Source::Url, R"(json:"url" state:"in")"),
               record::Field("Token", &Source::Token, R"(json:"token" state:"in,sensitive")", "Access token"),
               record::Field("Mirrors", &Source::Mirrors, R"(json:"mirrors" state:"in")", "Fallback hosts"),
               record::Field("Code", &Source::Code, R"(json:"code" state:"out")", "Exit status"))
        .Methods(record::Method("UrlDesc", &Source::UrlDesc));
  }
};
template <class T, const char* kAnnotation>
struct One {
  T Value{};
  friend constexpr auto DescribeRecord(record::Tag<One>) {
    return record::Record<One>("test.One", record::Field("Value", &One::Value, kAnnotation, "A value"));
  }
};
inline constexpr char kSource[] = R"(json:"source")";
inline constexpr char kToken[] = R"(json:"token" state:"in")";
inline constexpr char kPlain[] = R"(json:"plain")";
inline constexpr char kWeight[] = R"(json:"weight" state:"in")";
inline constexpr char kMirrors[] = R"(json:"mirrors" state:"in")";

template <class T>
void ExpectModelFails(const std::string& message) {
  Harness<T> h("Model", "Test");
  const Outcome<T> run = h.Model();
  EXPECT_EQ(run.exit_code, 1) << message;
  EXPECT_EQ(run.out, message + "\n");
  EXPECT_EQ(run.log.plain, std::vector<std::string>{message});
  EXPECT_TRUE(run.model.empty()) << message;
}

TEST(Harness, ModelGivesTheEntriesOfAGoodRecord) {
  Options options;
  options.stage = "build";
  Harness<One<Source, kSource>> h("Model", "Test", options);
  const auto run = h.Model();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.log.plain, std::vector<std::string>{});  // every field has its description
  EXPECT_EQ(run.model, (std::vector<ModelEntry>{{"source.url", "string", "Address to fetch", "in", false},
                                                {"source.token", "string", "Access token", "in", true},
                                                {"source.mirrors", "[]Mirror", "Fallback hosts", "in", false},
                                                {"source.code", "int", "Exit status", "out", false}}));
  // The stage option is kept, not acted on: the model's stage stays the placeholder.
  EXPECT_NE(run.out.find(R"("stage": "STAGE_PLACE_HOLDER")"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(R"("description": "Host name")"), std::string::npos) << run.out;
}

TEST(Harness, ModelFailsAsTheModelStepDoesForEachRule) {
  ExpectModelFails<One<std::string, kToken>>("cannot have first level resources: Value");
  ExpectModelFails<One<One<std::string, kPlain>, kSource>>(
      "add resource 'source.plain' to model error: should have state tag");
  ExpectModelFails<One<One<double, kWeight>, kSource>>(
      "parse source.weight of type float64 error: unsupported field type");
  ExpectModelFails<One<std::map<std::string, One<std::string, kToken>>, kMirrors>>(
      "parse mirrors of type One error: map field cannot have state tag");
}

// A stand-in for a built adapter: a shell script whose $0 is the state file.
TEST(Program, RunsTheProgramInItsDirectoryAndReadsBackWhatItLeft) {
  Program<Job> sh("/bin/sh");
  sh.env = {"GREETING=hi"};
  // Laid out by hand: clang-format 14 breaks the call after a raw text of several lines.
  // clang-format off
  const ProgramOutcome<Job> run = sh.Run(
      {"-c", R"sh(cat; echo "$GREETING from $(pwd)"; echo complaint >&2;
             printf '{"data":{"task":{"name":"%s","count":2}}}' "$(basename "$0")" > "$0"; exit 3)sh"},
      "{}");
  // clang-format on
  ASSERT_OK(run.error);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.out, "hi from " + sh.dir() + "\n");  // standard input is empty
  EXPECT_EQ(run.err, "complaint\n");
  EXPECT_EQ(run.state_text, R"({"data":{"task":{"name":"state.json","count":2}}})");
  EXPECT_EQ(run.data().Task.Count, 2);

  // Without the state file's path; a signal's ending; a program that cannot start.
  const ProgramOutcome<Job> killed = sh.RunArgs({"-c", "kill -TERM $$"});
  EXPECT_EQ(killed.exit_code, 128 + SIGTERM);
  EXPECT_EQ(killed.state_text, run.state_text);
  const ProgramOutcome<Job> missing = Program<Job>(sh.dir() + "/missing").Run({});
  EXPECT_FALSE(missing.error.ok());
  EXPECT_EQ(missing.exit_code, -1);
}

TEST(TarFixture, WritesArchivesThatUnTarReadsBack) {
  const std::string long_name = "deep/" + std::string(120, 'n') + "/file";
  const std::vector<TarEntry> entries = {
      TarEntry::Directory("teleport"),
      TarEntry::File("teleport/teleport", "#!/bin/sh\nexit 0\n", 0755),
      TarEntry::Symlink("teleport/current", "teleport"),
      TarEntry::Directory("deep/" + std::string(120, 'n')),
      TarEntry::File(long_name, std::string(1000, 'x')),
  };
  for (const std::string name : {"release.tar", "release.tar.gz"}) {
    Harness<Job> h("Counter", "Test");
    const std::string archive = h.dir() + "/" + name;
    const std::string dest = h.dir() + "/out";
    ASSERT_OK(name.ends_with(".gz") ? WriteTarGz(archive, entries) : WriteTar(archive, entries)) << name;
    ASSERT_TRUE(std::filesystem::create_directory(dest));
    const Error err = UnTar(archive, dest);
    ASSERT_OK(err) << name;
    std::ifstream script(dest + "/teleport/teleport");
    std::stringstream text;
    text << script.rdbuf();
    EXPECT_EQ(text.str(), "#!/bin/sh\nexit 0\n") << name;
    EXPECT_EQ(std::filesystem::read_symlink(dest + "/teleport/current"), "teleport") << name;
    EXPECT_EQ(std::filesystem::file_size(dest + "/" + long_name), 1000u) << name;
  }
}

// Data of whole blocks gets no padding block, and a link target of any
// length comes back whole.
TEST(TarFixture, BlockSizedDataAndLongLinkTargetsAreWrittenExactly) {
  Harness<Job> h("Counter", "Test");
  const std::string archive = h.dir() + "/exact.tar";
  const std::string target = std::string(150, 't');
  ASSERT_OK(WriteTar(archive, {TarEntry::File("block", std::string(1024, 'b')), TarEntry::File("after", "a"),
                               TarEntry::Symlink("link", target)}));
  // Headers: block, after, the link's pax header and the link; data: 2 + 1 + 1 blocks; 2 closing blocks.
  EXPECT_EQ(std::filesystem::file_size(archive), (4 + 4 + 2) * 512u);
  const std::string dest = h.dir() + "/out";
  ASSERT_TRUE(std::filesystem::create_directory(dest));
  ASSERT_OK(UnTar(archive, dest));
  EXPECT_EQ(std::filesystem::file_size(dest + "/block"), 1024u);
  EXPECT_EQ(std::filesystem::file_size(dest + "/after"), 1u);
  EXPECT_EQ(std::filesystem::read_symlink(dest + "/link"), target);
}

TEST(TarFixture, AHardLinkIsWrittenForTestsOfItsRefusal) {
  Harness<Job> h("Counter", "Test");
  const std::string archive = h.dir() + "/links.tar";
  ASSERT_OK(WriteTar(archive, {TarEntry::File("a", "x"), TarEntry::HardLink("b", "a")}));
  const Error err = UnTar(archive, h.dir());
  EXPECT_FALSE(err.ok());
  EXPECT_TRUE(std::filesystem::exists(h.dir() + "/a"));
  EXPECT_FALSE(std::filesystem::exists(h.dir() + "/b"));
}

}  // namespace
}  // namespace tpa::sdk::testing
