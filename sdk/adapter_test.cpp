#include "tpa/sdk/internal/adapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "tpa/platform/internal/fd_writer.h"
#include "tpa/sdk/internal/simple_writer.h"
#include "tpa/tests/support/fd_capture.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::sdk {
namespace {

// The state record of these tests: one string, enough to tell whether a workflow's change reaches
// the record and the saved file.
struct Job {
  std::string Path;
  friend constexpr auto DescribeRecord(record::Tag<Job>) {
    return record::Record<Job>("test.Job", record::Field("Path", &Job::Path, R"(json:"path")"));
  }
};

// An adapter on a private option set and a temporary state file, whose quit
// function records the code instead of ending the process.
class AdapterTest : public ::testing::Test {
 protected:
  // Sets the process arguments to the program name, the options and then the state file path, so
  // Make({"-debug"}) gives: adapter -debug <path>. The adapter points into the fixture through
  // options and quitFn and must not outlive it.
  std::unique_ptr<Adapter<Job>> Make(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"adapter"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path_);
    platform::SetArgs(args);
    auto a = std::make_unique<Adapter<Job>>("Default Name", "Kind");
    a->options = &set_;
    // Returns, unlike std::exit, so the code after a quit call in the adapter still runs here.
    a->quitFn = [this](int code) { quit_ = code; };
    return a;
  }

  test::TempDir dir_;
  // Built from dir_, which therefore has to be declared before it.
  std::string path_ = dir_ / "state.json";
  // Shared by the adapters of one test, which is why tests that define the options again call
  // Reset in between.
  flags::FlagSet set_{"adapter"};
  // Empty until a quit function is called, then the latest code.
  std::optional<int> quit_;
};

TEST_F(AdapterTest, RunSavesWhateverTheCodeAndEndsWithIt) {
  struct Case {
    int code;
    bool save_fails;
    int want;
  } cases[] = {
      {0, false, 0},   {3, false, 3},   {0, true, 1},
      {3, true, 3},    {-1, false, -1},  // a signal's -1 ends the process with status 255
      {256, false, 1},                   // would read as success in the low eight bits
      {512, true, 1},
  };
  for (const auto& c : cases) {
    auto a = Make();
    int saves = 0;
    a->saveFn = [&](const ErasedStateFile&) {
      ++saves;
      return c.save_fails ? Error::New("disk full") : Error();
    };
    test::CaptureFd out(1);
    a->initLogger();
    a->Run([&](SDKState&, Job& job) {
      job.Path = "changed";
      return c.code;
    });
    EXPECT_EQ(saves, 1) << c.code;
    EXPECT_EQ(quit_, c.want) << c.code;
    EXPECT_EQ(a->data.Path, "changed");
    EXPECT_EQ(out.text(), c.save_fails ? "disk full\n" : "") << c.code;
  }
}

TEST_F(AdapterTest, AThrowingWorkflowFailsWithOneLineAndItsStateSaved) {
  struct Case {
    std::string name;
    std::function<void()> fail;
    std::string want_out;
  } cases[] = {
      {"standard exception", [] { throw std::runtime_error("disk gone"); }, "workflow failed: disk gone\n"},
      {"anything else", [] { throw 42; }, "workflow failed: unknown exception\n"},
      // Written once, when it was raised.
      {"panic entry", [] { log::Std().Log(log::Level::kPanic, "cannot go on"); }, "cannot go on\n"},
  };
  for (const auto& c : cases) {
    test::WriteFile(path_, R"({"data":{"path":"before"}})");
    auto a = Make();
    test::CaptureFd out(1);
    a->initLogger();
    a->load();
    a->Run([&](SDKState&, Job& job) {
      job.Path = "changed";
      c.fail();
      return 0;
    });
    out.Restore();
    EXPECT_EQ(quit_, 1) << c.name;
    EXPECT_EQ(out.text(), c.want_out) << c.name;
    EXPECT_EQ(test::ReadFile(path_), "{\n  \"data\": {\n    \"path\": \"changed\"\n  }\n}\n") << c.name;
  }
}

TEST_F(AdapterTest, BridgeSectionSwitchesSettingsOnButNeverOff) {
  struct Case {
    std::string name, file;
    std::vector<std::string> options;
    bool debug, new_log, json_log;
  } cases[] = {
      {"no bridge", "{}", {}, false, false, false},
      {"new and json", R"({"data":{"bridge":{"log":{"newlog":true,"jsonlog":true}}}})", {}, false, true, true},
      {"letter case", R"({"DATA":{"Bridge":{"LOG":{"Debug":true}}}})", {}, true, false, false},
      {"option stays on", R"({"data":{"bridge":{"log":{"debug":false}}}})", {"-debug"}, true, false, false},
      {"wrong kind ignores the section",
       R"({"data":{"bridge":{"log":{"newlog":true,"debug":"yes"}}}})",
       {},
       false,
       false,
       false},
      {"not JSON", "{", {"--json-log"}, false, false, true},
  };
  for (const auto& c : cases) {
    test::WriteFile(path_, c.file);
    auto a = Make(c.options);
    set_.Reset();
    a->initOptions();
    a->loadBridgeOptions();
    EXPECT_EQ(a->debug, c.debug) << c.name;
    EXPECT_EQ(a->newLog, c.new_log) << c.name;
    EXPECT_EQ(a->jsonLog, c.json_log) << c.name;
  }
}

TEST_F(AdapterTest, OptionsStopAtTheCommandWord) {
  test::WriteFile(path_, "{}");
  auto a = Make({"execute", "-debug"});
  a->initOptions();
  EXPECT_FALSE(a->debug);
  EXPECT_EQ(a->name, "Default Name");
  set_.Reset();
  auto b = Make({"-name", "Other", "-debug"});
  b->initOptions();
  EXPECT_TRUE(b->debug);
  EXPECT_EQ(b->name, "Other");
  EXPECT_EQ(b->parsedModel->Name, "Default Name");  // the model keeps the default name
}

TEST_F(AdapterTest, ACommandWordTakesTheOptionsAfterItAndOnlyTheStateFile) {
  test::WriteFile(path_, "{}");
  struct Case {
    std::string name;
    std::vector<std::string> after;  // the arguments after the command word
    std::optional<int> quit;
    std::string out, err;  // the misuse line's end; the option set's output
    bool debug = false;
  } cases[] = {
      {"the state file alone", {path_}, std::nullopt, "", ""},
      {"an option first", {"--debug", path_}, std::nullopt, "", "", true},
      {"no state file", {"--debug"}, 1, "ERROR: unexpected CLI args\n", "", true},
      {"one argument too many", {path_, path_}, 1, "ERROR: unexpected CLI args\n", ""},
      {"help", {"--help"}, 0, "", "Usage of adapter run:\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"adapter", "run"};
    args.insert(args.end(), c.after.begin(), c.after.end());
    platform::SetArgs(args);
    quit_.reset();
    set_.Reset();
    set_.SetProgram("adapter");
    StringWriter err;
    set_.SetOutput(&err);
    set_.SetExitAction([this](int code) { quit_ = code; });
    Adapter<Job> a("Default Name", "Kind");
    a.options = &set_;
    a.quitFn = [this](int code) { quit_ = code; };
    a.useCommandWord("run");
    test::CaptureFd out(1);
    a.initOptions();
    out.Restore();
    EXPECT_EQ(quit_, c.quit) << c.name;
    EXPECT_TRUE(c.out.empty() ? out.text().empty() : out.text().ends_with(c.out)) << c.name << ": " << out.text();
    EXPECT_EQ(err.text().substr(0, c.err.size()), c.err) << c.name;
    EXPECT_EQ(a.debug, c.debug) << c.name;
    EXPECT_EQ(a.parsedModel->Config.Command, (std::vector<std::string>{"adapter", "run"})) << c.name;
  }
  set_.SetOutput(nullptr);
}

TEST_F(AdapterTest, TheLogFormFollowsTheSettings) {
  struct Case {
    std::string name;
    bool new_log, json_log, debug;
    std::string want_info;  // what an info line looks like (a substring)
    bool debug_shown;
  } cases[] = {
      {"plain", false, false, false, "hello\n", true},
      {"plain ignores json", false, true, false, "hello\n", true},
      {"console", true, false, false, "[Default Name] INFO: hello\n", false},
      {"console debug", true, false, true, "[Default Name] INFO: hello\n", true},
      {"json", true, true, false, R"({"level":"info","logger":"Default Name","msg":"hello","time":")", false},
  };
  for (const auto& c : cases) {
    test::WriteFile(path_, "{}");
    auto a = Make();
    a->initOptions();
    a->newLog = c.new_log;
    a->jsonLog = c.json_log;
    a->debug = c.debug;
    test::CaptureFd out(1);
    a->initLogger();
    log::Std().Info("hello");
    log::Std().Debug("dbg");
    out.Restore();
    const std::string text = out.text();
    EXPECT_NE(text.find(c.want_info), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.find("dbg") != std::string::npos, c.debug_shown) << c.name << ": " << text;
    set_.Reset();
  }
}

TEST_F(AdapterTest, ALoadFailureIsLoggedOnceAndEndsWithOne) {
  auto a = Make();
  test::CaptureFd out(1);
  a->initLogger();
  a->load();
  out.Restore();
  EXPECT_EQ(quit_, 1);
  EXPECT_EQ(out.text(),
            "An input json file was expected as the last argument of the adapter command, but failed to read file \"" +
                path_ + "\": open " + path_ + ": no such file or directory\n");
}

// The load reads the text the bridge step read, with every check: a fault
// the bridge step passed over, or met after a bridge section it refused, is
// named.
TEST_F(AdapterTest, TheLoadChecksTheTextTheBridgeStepRead) {
  struct Case {
    std::string name, file;
    std::string error;  // after the colon of the load message; "" when it loads
  } cases[] = {
      {"tab-indented",
       "{\n\t\"data\": {\n\t\t\"path\": \"p\"\n\t},\n\t\"stages\": [\n\t\t\"s\"\n\t],\n\t\"adapters\": [\n\t\t{\n\t\t\t"
       "\"name\": \"an adapter value\",\n\t\t\t\"list\": [\n\t\t\t\t1\n\t\t\t]\n\t\t}\n\t]\n}\n",
       ""},
      {"unknown members passed over",
       R"({"data":{"path":"p","x":[{"\"":"]"}]},"stages":["s"],"other":{"a":[1,"\\\""]}})", ""},
      {"a malformed unknown member", R"({"data":{"path":"p"},"stages":["s"],"other":[1,]})",
       "json: unexpected character ] at offset 47 (line 1, column 48)"},
      {"a malformed unknown member after a bridge the bridge step refuses",
       R"({"data":{"path":"p","bridge":{"log":{"debug":"yes"}}},"stages":["s"],"other":{"a" 12}})",
       "json: unexpected character 1 at offset 82 (line 1, column 83)"},
  };
  for (const auto& c : cases) {
    test::WriteFile(path_, c.file);
    auto a = Make();
    a->loadBridgeOptions();
    test::CaptureFd out(1);
    a->initLogger();
    a->load();
    out.Restore();
    if (c.error.empty()) {
      EXPECT_FALSE(quit_.has_value()) << c.name << ": " << out.text();
      EXPECT_EQ(a->data.Path, "p") << c.name;
      EXPECT_EQ(a->state->Stages, std::vector<std::string>{"s"}) << c.name;
    } else {
      EXPECT_EQ(quit_, 1) << c.name;
      EXPECT_EQ(
          out.text(),
          "An input json file was expected as the last argument of the adapter command, but failed to read file \"" +
              path_ + "\": " + c.error + "\n")
          << c.name;
    }
    quit_.reset();
  }
}

TEST_F(AdapterTest, ANullDataMemberStillHandsARecordOver) {
  test::WriteFile(path_, R"({"data":null,"stages":["s"]})");
  auto a = Make();
  a->load();
  EXPECT_FALSE(quit_.has_value());
  EXPECT_EQ(a->state->Stages, std::vector<std::string>{"s"});
  EXPECT_EQ(a->data.Path, "");
}

TEST_F(AdapterTest, TheModelStepPrintsOrReportsAndQuits) {
  auto a = Make();
  StringWriter printed;
  a->out = &printed;
  a->handleModel();  // flag off: nothing
  EXPECT_FALSE(quit_.has_value());

  a->model = true;
  a->parseFn = [](AdapterModel& m, const record::Erased&) {
    m.Config.In = std::vector<std::string>{"path"};
    return Error();
  };
  a->handleModel();
  EXPECT_EQ(quit_, 0);
  EXPECT_EQ(printed.text().substr(0, 45), "{\n  \"name\": \"Default Name\",\n  \"type\": \"Kind\",");
  EXPECT_NE(printed.text().find("\"in\": [\n      \"path\"\n    ],\n    \"out\": null"), std::string::npos)
      << printed.text();
  EXPECT_EQ(printed.text().back(), '\n');

  StringWriter none;
  a->out = &none;
  a->parseFn = [](AdapterModel&, const record::Erased&) { return Error::New("walk failed"); };
  test::CaptureFd out(1);
  a->initLogger();
  a->handleModel();
  out.Restore();
  EXPECT_EQ(quit_, 1);
  EXPECT_EQ(out.text(), "walk failed\n");
  EXPECT_EQ(none.text(), "");
}

TEST(SimpleWriter, WritesTheMessageAndOneLineFeed) {
  struct Case {
    std::string message, want;
    int writes;
  } cases[] = {{"text", "text\n", 2},
               {"line\n", "line\n", 1},
               {"", "\n", 2},
               // Control characters show escaped, as in the console form; a
               // final line feed still ends the line.
               {"a\nb", "a\\nb\n", 2},
               {"\x1b[2K\rx\n\n", "\\x1b[2K\\rx\\n\n", 1}};
  for (const auto& c : cases) {
    StringWriter w;
    simpleWriter hook(w);
    log::Entry entry(nullptr, {}, std::nullopt, log::Level::kInfo, c.message);
    EXPECT_OK(hook.Fire(entry));
    EXPECT_EQ(w.text(), c.want);
    EXPECT_EQ(w.writes(), c.writes);
  }
  StringWriter w;
  EXPECT_EQ(simpleWriter(w).Levels().size(), 7u);
}

}  // namespace
}  // namespace tpa::sdk
