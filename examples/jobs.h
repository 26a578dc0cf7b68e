// The example adapter's state records and workflows, one of each per
// command, shared by its program (main.cpp) and its test (example_test.cpp).
//
// The state record describes itself next to its fields: the "json" annotation
// gives each field's key in the state file, the "state" annotation marks the
// adapter's inputs ("in") and outputs ("out"), and a description (the fourth
// argument of record::Field, or a method named after the field with "Desc")
// gives the field's description in the model.
#pragma once

#include <string>
#include <vector>

#include "tpa/json/raw_value.h"
#include "tpa/log/exported.h"
#include "tpa/record/record.h"
#include "tpa/sdk/model_check.h"
#include "tpa/sdk/process.h"
#include "tpa/sdk/state.h"

namespace jobs {

namespace record = tpa::record;

// The descriptions keep a field a line, as the authors' guide shows them
// (clang-format 14 would pack the fields after the record's name).
// clang-format off
struct Mirror {
  std::string Host;
  int Port = 0;

  friend constexpr auto DescribeRecord(record::Tag<Mirror>) {
    return record::Record<Mirror>("jobs.Mirror",
        record::Field("Host", &Mirror::Host, R"(json:"host")", "Host name"),
        record::Field("Port", &Mirror::Port, R"(json:"port")", "Port number"));
  }
};

struct SourceSpec {
  std::string Url;
  std::string Account;
  std::vector<Mirror> Mirrors;

  std::string UrlDesc() const { return "Address to fetch"; }
  std::string MirrorsDesc() const { return "Fallback hosts"; }

  friend constexpr auto DescribeRecord(record::Tag<SourceSpec>) {
    return record::Record<SourceSpec>("jobs.SourceSpec",
        record::Field("Url", &SourceSpec::Url, R"(json:"url" state:"in")"),
        record::Field("Account", &SourceSpec::Account, R"(json:"account" state:"in,sensitive")"),
        record::Field("Mirrors", &SourceSpec::Mirrors, R"(json:"mirrors" state:"in")"))
        .Methods(record::Method("UrlDesc", &SourceSpec::UrlDesc),
                 record::Method("MirrorsDesc", &SourceSpec::MirrorsDesc));
  }
};

struct ResultSpec {
  // A record without a type name of its own.
  struct Details {
    int Size = 0;
    friend constexpr auto DescribeRecord(record::Tag<Details>) {
      return record::Anonymous<Details>(record::Field("Size", &Details::Size, R"(json:"size")"));
    }
  };

  int Code = 0;
  Details Meta;

  std::string CodeDesc() const { return "Exit status"; }
  std::string MetaDesc() const { return "Run details"; }

  friend constexpr auto DescribeRecord(record::Tag<ResultSpec>) {
    return record::Record<ResultSpec>("jobs.ResultSpec",
        record::Field("Code", &ResultSpec::Code, R"(json:"code" state:"out")"),
        record::Field("Meta", &ResultSpec::Meta, R"(json:"meta" state:"out")"))
        .Methods(record::Method("CodeDesc", &ResultSpec::CodeDesc),
                 record::Method("MetaDesc", &ResultSpec::MetaDesc));
  }
};

// The adapter's state record: the "data" section of the state file.
struct JobState {
  SourceSpec Source;
  ResultSpec Result;

  friend constexpr auto DescribeRecord(record::Tag<JobState>) {
    return record::Record<JobState>("jobs.JobState",
        record::Field("Source", &JobState::Source, R"(json:"source")"),
        record::Field("Result", &JobState::Result, R"(json:"result")"));
  }
};
// clang-format on

// The model's rules that the declaration decides, checked as this compiles.
static_assert(tpa::sdk::ModelRulesHold<JobState>());

// What the pipeline is to run after the count: a stage, and the example's
// other command as an adapter.
inline const std::string kNextStage = "check";
inline const tpa::json::RawValue kNextAdapter{R"({"name":"Jobs Check","command":["sdk-example","run"]})"};

// Queues `value` once. Run again on the file that its last run saved, the
// workflow finds the value it queued then by its content, since the save laid
// the text out anew, and takes that stored text out before queueing the value
// again at the end.
inline void QueueAdapterOnce(tpa::sdk::SDKState& state, const tpa::json::RawValue& value) {
  std::vector<tpa::json::RawValue> earlier;
  for (const tpa::json::RawValue& queued : state.QueuedAdapters()) {
    if (tpa::sdk::SameAdapterValue(queued, value)) earlier.push_back(queued);
  }
  state.DeQueAdapters(earlier);
  state.QueueUpAdapters({value});
}

// The count command's workflow: counts the source's mirrors into the result
// and queues what follows.
inline int CountMirrors(tpa::sdk::SDKState& state, JobState& job) {
  job.Result.Code = static_cast<int>(job.Source.Mirrors.size());
  tpa::log::Infof("source %s has %d mirrors", job.Source.Url, job.Result.Code);
  state.DeQueStages({kNextStage});  // a stage name is the same text after a save
  state.QueueUpStages({kNextStage});
  QueueAdapterOnce(state, kNextAdapter);
  return 0;
}

// The descriptions keep a field a line, as the authors' guide shows them
// (clang-format 14 would pack the fields after the record's name).
// clang-format off
// The run command's state record: the check program to run and how it ended.
struct CheckSpec {
  std::string Program;
  std::vector<std::string> Args;
  int Code = 0;

  friend constexpr auto DescribeRecord(record::Tag<CheckSpec>) {
    return record::Record<CheckSpec>("jobs.CheckSpec",
        record::Field("Program", &CheckSpec::Program, R"(json:"program" state:"in")",
                      "Program to run: a path, or a name found on PATH"),
        record::Field("Args", &CheckSpec::Args, R"(json:"args" state:"in")", "Its arguments"),
        record::Field("Code", &CheckSpec::Code, R"(json:"code" state:"out")",
                      "Its exit code; -1 when a signal ended it"));
  }
};
// clang-format on

struct CheckState {
  CheckSpec Check;

  friend constexpr auto DescribeRecord(record::Tag<CheckState>) {
    return record::Record<CheckState>("jobs.CheckState", record::Field("Check", &CheckState::Check, R"(json:"check")"));
  }
};

static_assert(tpa::sdk::ModelRulesHold<CheckState>());

// The run command's workflow: runs the check program as the pipeline's own
// programs run (its output among the adapter's, signals passed on), waits
// for it, and ends with its exit code.
inline int RunCheck(tpa::sdk::SDKState&, CheckState& state) {
  CheckSpec& check = state.Check;
  if (check.Program.empty()) {
    tpa::log::Errorf("no check program: check.program is empty");
    return 1;
  }
  const tpa::Error err = tpa::sdk::RunProcess({.Program = check.Program, .Args = check.Args});
  if (err.ok()) {
    check.Code = 0;
    return 0;
  }
  tpa::log::Errorf("error running the check: %s", err.message());
  const auto* ending = err.As<tpa::sdk::ExitCoder>();
  if (ending == nullptr) return 1;  // it never started
  check.Code = ending->ExitCode();
  return check.Code;
}

}  // namespace jobs
