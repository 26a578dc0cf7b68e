// The example adapter's test, on the runtime's testing aids alone: its
// workflow run on state files, and its model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs.h"
#include "tpa/sdk/testing.h"

namespace {

using tpa::sdk::testing::Harness;
using tpa::sdk::testing::kLogTime;
using tpa::sdk::testing::ModelEntry;
using tpa::sdk::testing::Outcome;

TEST(Example, WorkflowCountsTheMirrorsAndSavesTheCode) {
  Harness<jobs::JobState> adapter("Jobs Example", "Example");
  const Outcome<jobs::JobState> run = adapter.Run(R"({"data":{"source":{"url":"https://example.org/jobs",
      "mirrors":[{"host":"a","port":1},{"host":"b","port":2}]}}})", jobs::CountMirrors);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "source https://example.org/jobs has 2 mirrors\n");
  EXPECT_EQ(run.data().Result.Code, 2);
  EXPECT_EQ(run.state_text, R"({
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

TEST(Example, LogLinesComeInTheFormThePipelineAsksFor) {
  Harness<jobs::JobState> adapter("Jobs Example", "Example");
  const Outcome<jobs::JobState> run = adapter.Run(
      R"({"data":{"source":{"url":"u"},"bridge":{"log":{"newlog":true,"jsonlog":true}}}})", jobs::CountMirrors);
  const std::string json_line =
      R"({"level":"info","logger":"Jobs Example","msg":"source u has 0 mirrors","time":")" + std::string(kLogTime) + "\"}";
  EXPECT_EQ(run.out, json_line + "\n");
  EXPECT_EQ(run.log.json, std::vector<std::string>{json_line});
  EXPECT_EQ(run.log.console, std::vector<std::string>{std::string(kLogTime) +
                                                      " [Jobs Example] INFO: source u has 0 mirrors"});
  EXPECT_EQ(run.log.plain, std::vector<std::string>{"source u has 0 mirrors"});
}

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

TEST(Example, ModelDescribesTheInputsOutputsAndTypes) {
  Harness<jobs::JobState> adapter("Jobs Example", "Example");
  adapter.options.program = "sdk-example";
  const Outcome<jobs::JobState> run = adapter.Model();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kModelOutput);
  EXPECT_EQ(run.model, (std::vector<ModelEntry>{{"source.url", "string", "Address to fetch", "in", false},
                                                {"source.account", "string", "", "in", true},
                                                {"source.mirrors", "[]Mirror", "Fallback hosts", "in", false},
                                                {"result.code", "int", "Exit status", "out", false},
                                                {"result.meta", "ResultMeta", "Run details", "out", false}}));
}

}  // namespace
