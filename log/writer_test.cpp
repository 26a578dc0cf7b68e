#include "tpa/log/internal/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include <gtest/gtest.h>

#include "tpa/log/formatter.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/platform/terminal.h"
#include "tpa/tests/support/fd_capture.h"
#include "tpa/tests/support/log_helpers.h"
#include "tpa/tests/support/pty.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/writers.h"

namespace tpa::log {
namespace {

using test::At;
using test::CaptureOutput;
using test::kMay1;
using test::UseZone;

// Needs no logger, because the tests hand the entry straight to Fire. The 123456789 ns appear as
// .1234 in the expected lines.
Entry ErrorEntry(Fields fields = {{"logger", "adapter"}}) {
  return Entry(nullptr, std::move(fields), At(kMay1, 123456789), Level::kError, "m");
}

// The list is AllLevels() filtered by level <= own level, so the odd level 42 yields the seven
// known levels and nothing beyond them.
TEST(CommonWriter, LevelsRunFromPanicToItsOwnLevel) {
  using L = Level;
  struct Case {
    Level level;
    std::vector<Level> want;
  } cases[] = {
      {L::kPanic, {L::kPanic}},
      {L::kInfo, {L::kPanic, L::kFatal, L::kError, L::kWarning, L::kInfo}},
      {L::kDebug, {L::kPanic, L::kFatal, L::kError, L::kWarning, L::kInfo, L::kDebug}},
      {L::kTrace, AllLevels()},
      {static_cast<Level>(42), AllLevels()},
  };
  StringWriter out;
  for (const auto& c : cases) {
    EXPECT_EQ(commonWriter(c.level, std::make_unique<ConsoleFormatter>(), out).Levels(), c.want)
        << static_cast<std::uint32_t>(c.level);
  }
}

TEST(CommonWriter, FireWritesTheFormattedLineInOneWrite) {
  UseZone("UTC");
  StringWriter out;
  commonWriter hook(Level::kInfo, std::make_unique<ConsoleFormatter>(false), out);
  ASSERT_OK(hook.Fire(ErrorEntry()));
  EXPECT_EQ(out.text(), "2024-05-01 12:30:05.1234 UTC [adapter] ERROR: m\n");
  EXPECT_EQ(out.writes(), 1);
}

TEST(CommonWriter, FireHandsBackFailuresAndWritesNothingForABadLine) {
  StringWriter out;
  commonWriter json(Level::kInfo, std::make_unique<JSONFormatter>(ConsoleTime), out);
  const ::tpa::Error bad = json.Fire(ErrorEntry({{"v", std::numeric_limits<double>::quiet_NaN()}}));
  EXPECT_EQ(bad.message(), "failed to marshal fields to JSON, json: unsupported value: NaN");
  EXPECT_EQ(out.writes(), 0);

  test::FailingWriter failing("write /dev/stdout: broken pipe");
  commonWriter console(Level::kInfo, std::make_unique<ConsoleFormatter>(false), failing);
  EXPECT_EQ(console.Fire(ErrorEntry()).message(), "write /dev/stdout: broken pipe");
}

TEST(NewConsoleWriter, WritesConsoleOrJSONLinesToStandardOutput) {
  UseZone("UTC");
  struct Case {
    bool json;
    std::string want;
  } cases[] = {
      {false, "2024-05-01 12:30:05.1234 UTC [adapter] ERROR: m\n"},
      {true, R"({"level":"error","logger":"adapter","msg":"m","time":"2024-05-01 12:30:05.1234 UTC"})"
             "\n"},
  };
  for (const auto& c : cases) {
    std::vector<Level> levels;
    const std::string out = CaptureOutput(1, [&] {
      const std::shared_ptr<Hook> hook = NewConsoleWriter(Level::kDebug, c.json);
      levels = hook->Levels();
      ASSERT_OK(hook->Fire(ErrorEntry()));
    });
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(levels.size(), 6u);
  }
}

TEST(NewConsoleWriter, ColoursLevelsWhenStandardOutputIsATerminalAtTheCall) {
  auto pty = test::OpenPty();
  if (!pty) GTEST_SKIP() << "no pseudo-terminal available";
  std::shared_ptr<Hook> made_on_terminal, made_elsewhere;
  CaptureOutput(1, [&] { made_elsewhere = NewConsoleWriter(Level::kInfo, false); });
  test::WithFdRedirected(1, pty->slave.get(), [&] {
    made_on_terminal = NewConsoleWriter(Level::kInfo, false);
    ASSERT_OK(made_on_terminal->Fire(ErrorEntry()));
    ASSERT_OK(made_elsewhere->Fire(ErrorEntry()));
  });
  const std::string shown = test::ReadAvailable(pty->master.get());
  EXPECT_NE(shown.find("[adapter] \x1b[31mERROR\x1b[0m: m\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[adapter] ERROR: m\n"), std::string::npos) << shown;
}

TEST(IsTerminal, OnlyATerminalCounts) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const platform::UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  const platform::UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  int closed;
  {
    const platform::UniqueFd gone(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    closed = gone.get();
  }
  EXPECT_FALSE(platform::IsTerminal(read_end.get()));
  EXPECT_FALSE(platform::IsTerminal(null.get()));
  EXPECT_FALSE(platform::IsTerminal(closed));
  EXPECT_FALSE(platform::IsTerminal(-1));
  if (auto pty = test::OpenPty()) {
    EXPECT_TRUE(platform::IsTerminal(pty->slave.get()));
  }
}

}  // namespace
}  // namespace tpa::log
