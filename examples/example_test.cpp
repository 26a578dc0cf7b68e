// End-to-end runs of build/sdk-example: the model option, option help and
// complaints on standard error, and a normal run on a state file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpa/testing/run_process.h"
#include "tpa/testing/temp_dir.h"

namespace tpa {
namespace {

const std::string kExample = std::string(TPA_BINARY_DIR) + "/sdk-example";

class ExampleTest : public ::testing::Test {
 protected:
  testing::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), kExample);
    return testing::RunProcess(args);
  }

  testing::TempDir dir_;
  std::string state_ = dir_ / "state.json";
};

// The walk's warnings, then the model of the worked example.
const char kModelOutput[] = R"(cant find description method for Account, please define a method 'AccountDesc() string' in SourceSpec
cant find description method for Size, please define a method 'SizeDesc() string' in struct { Size int "json:\"size\"" }
{
  "name": "Jobs Example",
  "type": "Example",
  "stage": "STAGE_PLACE_HOLDER",
  "config": {
    "command": [
      "sdk-example"
    ],
    "in": [
      "source.url",
      "source.account",
      "source.mirrors"
    ],
    "out": [
      "result.code",
      "result.meta.*"
    ]
  },
  "types": {
    "Mirror": {
      "host": {
        "description": "Host name",
        "type": "string"
      },
      "port": {
        "description": "Port number",
        "type": "int"
      }
    },
    "ResultMeta": {
      "size": {
        "description": "",
        "type": "int"
      }
    }
  },
  "model": {
    "result.code": {
      "description": "Exit status",
      "type": "int"
    },
    "result.meta": {
      "description": "Run details",
      "type": "ResultMeta"
    },
    "source.account": {
      "description": "",
      "type": "string",
      "isSensitive": true
    },
    "source.mirrors": {
      "description": "Fallback hosts",
      "type": "[]Mirror"
    },
    "source.url": {
      "description": "Address to fetch",
      "type": "string"
    }
  }
}
)";

TEST_F(ExampleTest, ModelOptionPrintsTheModelAndLeavesTheStateFileAlone) {
  const std::string state = R"({"data":{"source":{"url":"x"}}})";
  testing::WriteFile(state_, state);
  const testing::ProcessResult r = Run({"--model", state_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kModelOutput);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testing::ReadFile(state_), state);
}

std::string Usage() {
  return "Usage of " + kExample + R"(:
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

TEST_F(ExampleTest, OptionHelpAndComplaintsShowTwoDashes) {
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
    const testing::ProcessResult r = Run({c.arg, state_});
    EXPECT_EQ(r.status, c.status) << c.arg;
    EXPECT_EQ(r.err, c.complaint + Usage()) << c.arg;
    EXPECT_EQ(r.out, "") << c.arg;
  }
}

TEST_F(ExampleTest, WorkflowCountsTheMirrorsAndSavesTheCode) {
  testing::WriteFile(state_, R"({"data":{"source":{"url":"https://example.org/jobs",
      "mirrors":[{"host":"a","port":1},{"host":"b","port":2}]}}})");
  const testing::ProcessResult r = Run({state_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "source https://example.org/jobs has 2 mirrors\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testing::ReadFile(state_), R"({
  "data": {
    "source": {
      "url": "https://example.org/jobs",
      "account": "",
      "mirrors": [
        {
          "host": "a",
          "port": 1
        },
        {
          "host": "b",
          "port": 2
        }
      ]
    },
    "result": {
      "code": 2,
      "meta": {
        "size": 0
      }
    }
  }
}
)");
}

}  // namespace
}  // namespace tpa
