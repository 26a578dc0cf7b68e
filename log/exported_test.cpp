#include "tpa/log/exported.h"

#include <gtest/gtest.h>

#include "tpa/log/internal/writer.h"
#include "tpa/tests/support/fd_capture.h"
#include "tpa/tests/support/log_helpers.h"

namespace tpa::log {
namespace {

using test::At;
using test::CaptureOutput;
using test::kMay1;
using test::RecordingHook;
using test::UseZone;

const std::string kTime = "2024-05-01 12:30:05.1234 UTC";

TEST(Init, TheConsoleWritersLevelDecidesWhatShowsAndTraceNeverDoes) {
  UseZone("UTC");
  struct Case {
    std::string name;
    Level writer_level;
    bool json;
    std::function<void(const Entry&)> log;
    std::string want;
  } cases[] = {
      {"debug on an info writer", Level::kInfo, false, [](const Entry& e) { e.Debugf("d%d", 1); }, ""},
      {"debug on a debug writer", Level::kDebug, false, [](const Entry& e) { e.Debugf("d%d", 1); },
       kTime + " [adapter] DEBUG: d1\n"},
      {"info on an info writer", Level::kInfo, false, [](const Entry& e) { e.Info("i"); },
       kTime + " [adapter] INFO: i\n"},
      {"trace on a trace writer", Level::kTrace, false, [](const Entry& e) { e.Log(Level::kTrace, "t"); }, ""},
      {"tracef on a trace writer", Level::kTrace, true, [](const Entry& e) { e.Logf(Level::kTrace, "t"); }, ""},
      {"error as JSON", Level::kInfo, true, [](const Entry& e) { e.Error("m"); },
       R"({"level":"error","logger":"adapter","msg":"m","time":")" + kTime + "\"}\n"},
      {"warning as JSON", Level::kDebug, true, [](const Entry& e) { e.Warnf("w\n"); },
       R"({"level":"warning","logger":"adapter","msg":"w\n","time":")" + kTime + "\"}\n"},
  };
  for (const auto& c : cases) {
    const std::string out = CaptureOutput(1, [&] {
      Init("adapter", {NewConsoleWriter(c.writer_level, c.json)});
      c.log(Std().WithTime(At(kMay1, 123456789)));
    });
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(Init, WithNoHooksNothingIsWrittenAnywhere) {
  std::string out, err;
  err = CaptureOutput(2, [&] {
    out = CaptureOutput(1, [&] {
      Init("quiet", {});
      Std().Error("e");
      Std().Warn("w");
      Std().Info("i");
      Std().Debug("d");
      Std().Log(Level::kTrace, "t");
      Errorf("%s", "pkg");
    });
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST(Init, HooksGetEntriesInTheGivenOrderAndAFailureStopsTheRound) {
  std::vector<std::string> journal;
  auto first = std::make_shared<RecordingHook>("1", journal, std::vector<Level>{Level::kError, Level::kInfo},
                                               ::tpa::Error::New("boom"));
  auto second = std::make_shared<RecordingHook>("2", journal);
  const std::string err = CaptureOutput(2, [&] {
    Init("adapter", {first, second});
    Debugf("d");
    Errorf("e %d", 1);
    Infof("i");
  });
  EXPECT_EQ(journal, (std::vector<std::string>{"2:d", "1:e 1", "1:i"}));
  EXPECT_EQ(err, "Failed to fire hook: boom\nFailed to fire hook: boom\n");
  EXPECT_EQ(first->levels_calls, 1);
  EXPECT_EQ(second->levels_calls, 1);

  journal.clear();
  Init("adapter", {std::make_shared<RecordingHook>("a", journal), std::make_shared<RecordingHook>("b", journal)});
  Infof("x");
  EXPECT_EQ(journal, (std::vector<std::string>{"a:x", "b:x"}));
}

// Keeps "logger:level:message" for each entry.
struct LoggerName : Hook {
  std::vector<std::string>& journal;
  explicit LoggerName(std::vector<std::string>& j) : journal(j) {}
  std::vector<Level> Levels() const override { return AllLevels(); }
  ::tpa::Error Fire(const Entry& entry) override {
    std::string name;
    entry.fields().at("logger").AppendText(name);
    journal.push_back(name + ":" + std::string(LevelText(entry.level())) + ":" + entry.message());
    return {};
  }
};

TEST(PackageFunctions, ReachTheLoggerThatInitInstalledLast) {
  std::vector<std::string> journal;
  Init("one", {std::make_shared<LoggerName>(journal)});
  Infof("a %s", "b");
  Init("two", {std::make_shared<LoggerName>(journal)});
  Debugf("c");
  Errorf("d %q", "e");
  Std().Warn("f");
  EXPECT_EQ(journal, (std::vector<std::string>{"one:info:a b", "two:debug:c", "two:error:d \"e\"", "two:warning:f"}));
}

TEST(PackageFunctions, OneForEveryLevelWithAndWithoutAFormat) {
  std::vector<std::string> journal;
  struct Case {
    std::function<void()> log;
    std::string want;  // empty: dropped, as trace is after Init
  } cases[] = {
      {[] { Tracef("t %d", 1); }, ""},
      {[] { Trace("t", 1); }, ""},
      {[] { Debugf("d %d", 1); }, "a:debug:d 1"},
      {[] { Debug("d", 1); }, "a:debug:d1"},
      {[] { Infof("i %q", "x"); }, "a:info:i \"x\""},
      {[] { Info("i ", "x"); }, "a:info:i x"},
      {[] { Warnf("w %s", "x"); }, "a:warning:w x"},
      {[] { Warn(1, 2); }, "a:warning:1 2"},
      {[] { Errorf("e %v", true); }, "a:error:e true"},
      {[] { Error("e"); }, "a:error:e"},
  };
  Init("a", {std::make_shared<LoggerName>(journal)});
  for (const auto& c : cases) {
    journal.clear();
    c.log();
    EXPECT_EQ(journal, c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want}) << c.want;
  }
}

}  // namespace
}  // namespace tpa::log
