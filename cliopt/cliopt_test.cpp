#include "tpa/cliopt/cliopt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpa/cliopt/internal/dash_writer.h"
#include "tpa/flags/internal/flags.h"
#include "tpa/platform/internal/fd_writer.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/writers.h"

namespace tpa::cliopt {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using test::ChunkWriter;

TEST(AppendDashWriter, OnlyAChunkStartingWithTwoBlanksAndADashGetsASecondDash) {
  struct Case {
    std::string_view chunk;
    std::vector<std::string> written;
  } cases[] = {
      {"  -debug", {"  --", "debug"}},
      {"  --debug\n", {"  --", "-debug\n"}},
      {"  -", {"  --", ""}},
      {"  ", {"  "}},
      {"", {""}},
      {" -debug", {" -debug"}},
      {"\t-debug", {"\t-debug"}},
      {"Usage of adapter:\n", {"Usage of adapter:\n"}},
      {"flag provided but not defined: -x\n  -debug", {"flag provided but not defined: -x\n  -debug"}},
  };
  for (const auto& c : cases) {
    ChunkWriter out;
    appendDashWriter w(&out);
    EXPECT_OK(w.Write(c.chunk)) << c.chunk;
    EXPECT_THAT(out.chunks, ElementsAreArray(c.written)) << c.chunk;
  }
}

TEST(AppendDashWriter, FailedWritesAreNotReportedAndDoNotStopTheSecondWrite) {
  ChunkWriter failing(Error::New("write /dev/stderr: bad file descriptor"));
  appendDashWriter w(&failing);
  EXPECT_OK(w.Write("  -model\n"));
  EXPECT_THAT(failing.chunks, ElementsAre("  --", "model\n"));

  platform::FdWriter closed(-1);
  appendDashWriter on_closed(&closed);
  EXPECT_OK(on_closed.Write("  -model\n"));
}

TEST(AppendDashWriter, AComplaintKeepsOneDashAndTheOptionLinesGetTwo) {
  ChunkWriter out;
  appendDashWriter w(&out);
  flags::FlagSet set("adapter");
  set.SetOutput(&w);
  set.SetExitAction([](int) {});
  bool debug;
  std::string stage;
  ASSERT_OK(set.Bool("debug", &debug, false, "Set the logging level to DEBUG."));
  ASSERT_OK(set.String("stage", &stage, "", "Set the stage of current adapter."));
  EXPECT_FALSE(set.Parse(std::vector<std::string>{"-nope"}).ok());
  std::string text;
  for (const auto& c : out.chunks) text += c;
  EXPECT_EQ(text, "flag provided but not defined: -nope\n"
                  "Usage of adapter:\n"
                  "  --debug\n    \tSet the logging level to DEBUG.\n"
                  "  --stage string\n    \tSet the stage of current adapter.\n");
}

TEST(Install, PutsTheRewritingWriterInFrontOfStandardError) {
  Install();
  auto* w = dynamic_cast<appendDashWriter*>(&flags::CommandLine().Output());
  // The cast gives null for any other writer type, so stop before the next line dereferences it.
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->w, &platform::Stderr());
}

}  // namespace
}  // namespace tpa::cliopt
