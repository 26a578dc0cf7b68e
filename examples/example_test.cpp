// The example adapter's test, on the runtime's testing aids alone: its
// workflows run on state files, their models, and the built program run as a
// pipeline runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobs.h"
#include "tpa/sdk/testing.h"

namespace {

using tpa::sdk::testing::Harness;
using tpa::sdk::testing::kLogTime;
using tpa::sdk::testing::ModelEntry;
using tpa::sdk::testing::Outcome;
using tpa::sdk::testing::Program;
using tpa::sdk::testing::ProgramOutcome;

// Laid out by hand: clang-format 14 breaks the first call after its raw text
// of two lines.
// clang-format off
TEST(Example, WorkflowCountsTheMirrorsAndSavesTheCode) {
  Harness<jobs::JobState> adapter("Jobs Example", "Example");
  const Outcome<jobs::JobState> run = adapter.Run(R"({"data":{"source":{"url":"https://example.org/jobs",
      "mirrors":[{"host":"a","port":1},{"host":"b","port":2}]}}})", jobs::CountMirrors);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "source https://example.org/jobs has 2 mirrors\n");
  EXPECT_EQ(run.data().Result.Code, 2);
  EXPECT_EQ(run.state.Stages, std::vector<std::string>{"check"});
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
  },
  "adapters": [
    {
      "name": "Jobs Check",
      "command": [
        "sdk-example",
        "run"
      ]
    }
  ],
  "stages": [
    "check"
  ]
}
)");
}
// clang-format on

// Run again on what it saved, the count queues the next stage and adapter
// once, behind what others queued meanwhile.
TEST(Example, ARunAgainQueuesWhatFollowsOnce) {
  Harness<jobs::JobState> adapter("Jobs Example", "Example");
  const Outcome<jobs::JobState> first = adapter.Run(R"({"data":{},"stages":["build"]})", jobs::CountMirrors);
  ASSERT_EQ(first.exit_code, 0);
  std::string text = first.state_text;
  text.replace(text.find("\"stages\": ["), 11, R"("stages": ["Check", "other",)");
  const Outcome<jobs::JobState> again = adapter.Run(text, jobs::CountMirrors);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.state.Stages, (std::vector<std::string>{"other", "build", "check"}));
  ASSERT_EQ(again.state.Adapters.size(), 1u);
  EXPECT_TRUE(tpa::sdk::SameAdapterValue(again.state.Adapters[0], jobs::kNextAdapter));
  EXPECT_EQ(again.state_text, first.state_text.substr(0, first.state_text.find("\"stages\"")) +
                                  "\"stages\": [\n    \"other\",\n    \"build\",\n    \"check\"\n  ]\n}\n");
}

TEST(Example, LogLinesComeInTheFormThePipelineAsksFor) {
  Harness<jobs::JobState> adapter("Jobs Example", "Example");
  const Outcome<jobs::JobState> run = adapter.Run(
      R"({"data":{"source":{"url":"u"},"bridge":{"log":{"newlog":true,"jsonlog":true}}}})", jobs::CountMirrors);
  const std::string json_line = R"({"level":"info","logger":"Jobs Example","msg":"source u has 0 mirrors","time":")" +
                                std::string(kLogTime) + "\"}";
  EXPECT_EQ(run.out, json_line + "\n");
  EXPECT_EQ(run.log.json, std::vector<std::string>{json_line});
  EXPECT_EQ(run.log.console,
            std::vector<std::string>{std::string(kLogTime) + " [Jobs Example] INFO: source u has 0 mirrors"});
  EXPECT_EQ(run.log.plain, std::vector<std::string>{"source u has 0 mirrors"});
}

// The walk's warnings, then the model of the worked example.
const char kModelOutput[] =
    R"(cant find description method for Account, please define a method 'AccountDesc() string' in SourceSpec
cant find description method for Size, please define a method 'SizeDesc() string' in struct { Size int "json:\"size\"" }
{
  "name": "Jobs Example",
  "type": "Example",
  "stage": "STAGE_PLACE_HOLDER",
  "config": {
    "command": [
      "sdk-example",
      "count"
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
  adapter.options.command = "count";
  const Outcome<jobs::JobState> run = adapter.Model();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kModelOutput);
  EXPECT_EQ(run.model, (std::vector<ModelEntry>{{"source.url", "string", "Address to fetch", "in", false},
                                                {"source.account", "string", "", "in", true},
                                                {"source.mirrors", "[]Mirror", "Fallback hosts", "in", false},
                                                {"result.code", "int", "Exit status", "out", false},
                                                {"result.meta", "ResultMeta", "Run details", "out", false}}));
}

TEST(Example, TheCheckEndsWithItsProgramsExitCode) {
  Harness<jobs::CheckState> adapter("Jobs Check", "Check");
  const Outcome<jobs::CheckState> run = adapter.Run(
      R"({"data":{"check":{"program":"/bin/sh","args":["-c","exit 3"]}}})", jobs::RunCheck);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.data().Check.Code, 3);
  EXPECT_EQ(run.log.plain, std::vector<std::string>{"error running the check: exit status 3"});

  const Outcome<jobs::CheckState> none = adapter.Run(R"({"data":{}})", jobs::RunCheck);
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.log.plain, std::vector<std::string>{"no check program: check.program is empty"});
}

// The built program, as the pipeline runs it: the command word first.
TEST(ExampleProgram, TheCommandWordPicksTheWorkflow) {
  Program<jobs::JobState> program(SDK_EXAMPLE);
  const ProgramOutcome<jobs::JobState> run = program.Run(
      {"count"}, R"({"data":{"source":{"url":"u","mirrors":[{"host":"a","port":1}]}}})");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "source u has 1 mirrors\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.data().Result.Code, 1);

  const ProgramOutcome<jobs::JobState> model = program.Run({"count", "--model"});
  EXPECT_EQ(model.exit_code, 0);
  EXPECT_EQ(model.out, kModelOutput);
  EXPECT_EQ(model.state_text, run.state_text);  // the model leaves the state file alone
}

TEST(ExampleProgram, MisuseIsOneLineAndLeavesTheStateFileAlone) {
  Program<jobs::JobState> program(SDK_EXAMPLE);
  const std::string state = R"({"data":{"source":{"url":"u"}}})";
  struct Case {
    std::vector<std::string> args;
    bool state_last;  // the state file's path follows the arguments
    std::string line;
  } cases[] = {
      {{"count"}, false, "unexpected CLI args"},
      {{"count", "extra"}, true, "unexpected CLI args"},
      {{"Count"}, true, "unexpected command Count"},
  };
  for (const auto& c : cases) {
    const ProgramOutcome<jobs::JobState> run = c.state_last ? program.Run(c.args, state)
                                                            : program.RunArgs(c.args, state);
    EXPECT_EQ(run.exit_code, 1) << c.args[0];
    EXPECT_TRUE(run.out.ends_with(" ERROR: " + c.line + "\n")) << run.out;
    EXPECT_EQ(run.state_text, state) << c.args[0];
  }
}

// The run command's program shares the adapter's output, finds the check
// program on PATH, and hands its ending back.
TEST(ExampleProgram, TheRunCommandRunsTheCheckProgram) {
  Program<jobs::CheckState> program(SDK_EXAMPLE);
  const std::string tool = program.dir() + "/bin/tool";
  std::filesystem::create_directory(program.dir() + "/bin");
  std::ofstream(tool) << "#!/bin/sh\n"
                         "echo \"tool $*\"\n"
                         "read -r line && echo \"read $line\"\n"  // standard input is the null device
                         "case $1 in exit) exit \"$2\" ;; kill) kill -TERM $$ ;; esac\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  program.env = {"PATH=" + program.dir() + "/bin"};
  struct Case {
    std::string args;  // the check's arguments, as JSON
    int exit_code;
    std::string out;
    int code;  // what the state file says
  } cases[] = {
      {R"(["ok","a b"])", 0, "tool ok a b\n", 0},
      {R"(["exit","3"])", 3, "tool exit 3\nerror running the check: exit status 3\n", 3},
      {R"(["kill"])", 255, "tool kill\nerror running the check: signal: terminated\n", -1},
  };
  for (const auto& c : cases) {
    const ProgramOutcome<jobs::CheckState> run = program.Run({"run"}, R"({"data":{"check":{"program":"tool","args":)" +
                                                                          c.args + "}}}");
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
    EXPECT_EQ(run.data().Check.Code, c.code) << c.args;
  }
  const ProgramOutcome<jobs::CheckState> missing = program.Run({"run"}, R"({"data":{"check":{"program":"missing"}}})");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "error running the check: cannot start missing: not found in PATH\n");
}

TEST(ExampleProgram, HelpListsTheCommands) {
  Program<jobs::JobState> program(SDK_EXAMPLE);
  const ProgramOutcome<jobs::JobState> run = program.RunArgs({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Usage: " + std::string(SDK_EXAMPLE) +
                         " COMMAND [OPTIONS] STATE.json\n\n"
                         "Commands:\n"
                         "  count  Counts the source's mirrors into the result.\n"
                         "  run    Runs the check program and ends with its exit code.\n\n"
                         "The options of a command: " +
                         SDK_EXAMPLE + " COMMAND --help\n");
}

}  // namespace
