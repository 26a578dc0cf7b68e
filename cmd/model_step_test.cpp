#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tpa/base/internal/writer.h"
#include "tpa/internal/executor/executor.h"
#include "tpa/internal/installer/installer.h"
#include "tpa/sdk/internal/adapter.h"
#include "tpa/tests/support/log_capture.h"

namespace tpa::cmd {
namespace {

// The model step on this program's own records: they carry no "state"
// annotations, so the walk fails at the first basic field and nothing is printed.
template <class State>
void ExpectModelStepFails(const std::string& message) {
  test::LevelMessageCapture log;
  sdk::Adapter<State> adapter("Teleport", "Teleport");
  StringWriter out;
  std::optional<int> quit;
  adapter.model = true;
  adapter.out = &out;
  adapter.quitFn = [&](int code) {
    if (!quit) quit = code;
  };
  adapter.handleModel();
  EXPECT_EQ(quit, 1);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"error: " + message});
}

TEST(ModelStep, TheExecuteRecordHasNoStateTags) {
  ExpectModelStepFails<executor::State>("add resource 'teleport.execution.path' to model error: should have state tag");
}

TEST(ModelStep, TheInstallRecordHasNoStateTags) {
  ExpectModelStepFails<installer::State>(
      "add resource 'teleport.install.directory' to model error: should have state tag");
}

}  // namespace
}  // namespace tpa::cmd
