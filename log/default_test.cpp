// The package logger as the process starts: this binary never calls Init.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tpa/log/exported.h"
#include "tpa/platform/terminal.h"
#include "tpa/tests/support/fd_capture.h"
#include "tpa/tests/support/log_helpers.h"

namespace tpa::log {
namespace {

using test::At;
using test::CaptureOutput;
using test::kMay1;

TEST(DefaultLogger, WritesConsoleLinesFromInfoUpToStandardOutput) {
  test::UseZone("UTC");
  // The default logger asked at start whether standard output is a terminal.
  const bool color = platform::IsTerminal(1);
  const std::string time = "2024-05-01 12:30:05.1234 UTC";
  struct Case {
    std::function<void(const Entry&)> log;
    std::string want;
  } cases[] = {
      {[](const Entry& e) { e.Error("boom"); },
       time + " [default] " + (color ? "\x1b[31mERROR\x1b[0m" : "ERROR") + ": boom\n"},
      {[](const Entry& e) { e.Warnf("%d left", 2); },
       time + " [default] " + (color ? "\x1b[33mWARNING\x1b[0m" : "WARNING") + ": 2 left\n"},
      {[](const Entry& e) { e.Info("hi"); }, time + " [default] INFO: hi\n"},
      {[](const Entry& e) { e.Debug("hidden"); }, ""},
      {[](const Entry& e) { e.Logf(Level::kTrace, "hidden"); }, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureOutput(1, [&] { c.log(Std().WithTime(At(kMay1, 123456789))); }), c.want);
  }
}

TEST(DefaultLogger, PackageFunctionsUseIt) {
  const std::string out = CaptureOutput(1, [] {
    Errorf("bad %q", "x");
    Infof("n=%d", 1);
    Debugf("hidden");
  });
  EXPECT_NE(out.find(" [default] "), std::string::npos) << out;
  EXPECT_NE(out.find(": bad \"x\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" INFO: n=1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
}

TEST(DefaultLoggerDeathTest, FatalWritesItsLineThenExitsWithOne) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);  // the line shows on standard error, where the death test looks
        Std().Fatalf("bye %d", 1);
        [[maybe_unused]] const ssize_t shown = ::write(2, "after", 5);  // only if Fatalf returned
      },
      ::testing::ExitedWithCode(1), "\\[default\\] .*FATAL.*: bye 1\n$");
}

TEST(DefaultLogger, PanicWritesItsLineThenRaisesTheEntry) {
  std::string raised;
  const std::string out = CaptureOutput(1, [&] {
    try {
      Std().Log(Level::kPanic, "gone");
    } catch (const Panic& p) {
      raised = p.entry.message();
    }
  });
  EXPECT_EQ(raised, "gone");
  EXPECT_NE(out.find(" [default] "), std::string::npos) << out;
  EXPECT_NE(out.find("PANIC"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 7), ": gone\n") << out;
}

}  // namespace
}  // namespace tpa::log
