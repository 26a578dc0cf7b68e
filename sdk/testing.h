// Testing aids for adapters: a workflow run as New and Run would run it, on a
// state file in a temporary directory, and what the run left behind: the exit
// code, the state file written back, standard output and the log lines in
// each of the three forms. They need no test framework.
//
//   tpa::sdk::testing::Harness<MyState> h("My Adapter", "MyType");
//   auto run = h.Run(R"({"data":{"source":{"url":"x"}}})", MyWorkflow);
//   EXPECT_EQ(run.exit_code, 0);
//   EXPECT_EQ(run.data().Result.Code, 2);
//   EXPECT_EQ(run.log.plain, std::vector<std::string>{"source x has 2 mirrors"});
//
// A run does not go through New: the options are set from Options instead of
// the command line, and the state file is the harness's rather than the last
// program argument, so any number of runs fit in one test process. The rest is
// the runtime's own: the bridge section, the model step, the load, Run with its
// save, and the exit code that the process would end with. While a run lasts
// the package logger is one that keeps the lines in memory, with kLogTime for
// the time; afterwards the package logger is the one from before.
//
// A Fatal or Fatalf log call ends the process in a test as in the adapter,
// and a workflow that calls Load, Save or StatePath itself still gets the
// program arguments' path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/internal/writer.h"
#include "tpa/json/internal/codec.h"
#include "tpa/sdk/adapter.h"
#include "tpa/sdk/internal/bridge.h"
#include "tpa/sdk/sdk.h"
#include "tpa/sdk/state.h"

namespace tpa::sdk::testing {

// The time that every console and JSON line of a run shows.
inline constexpr std::string_view kLogTime = "2000-01-01 00:00:00.0000 UTC";

// What a run starts from, as the adapter's options would set it. The state
// file's bridge section switches the three flags on, as in a real run.
struct Options {
  bool debug = false;
  bool new_log = false;
  bool json_log = false;
  std::string name;                 // the "name" option; empty: the adapter's default name
  std::string program = "adapter";  // the program as invoked; the model's command is its base name
};

// A run's log, in each of the three forms the adapter can write it; one text
// per line, without its line feed.
struct LogLines {
  std::vector<std::string> plain;    // messages alone, debug ones too (new-log off)
  std::vector<std::string> console;  // console lines; debug ones only with debug (new-log)
  std::vector<std::string> json;     // JSON lines, likewise (new-log and json-log)
};

template <class T>
struct Outcome {
  // Why the harness could not make the run (its directory, the state text);
  // nothing ran then, and exit_code is -1.
  Error error;
  int exit_code = -1;      // the status the adapter's process would end with
  bool saved = false;      // the state file was written back
  std::string state_text;  // the state file after the run; empty when there is none
  stateFile<T> state;      // that text read back; empty when it does not read
  std::string out;         // standard output: the lines of the form the settings pick, and a model
  LogLines log;

  T& data() { return state.Data; }
  const T& data() const { return state.Data; }
};

namespace detail {

// A directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  const Error& error() const { return error_; }

 private:
  std::string path_;
  Error error_;
};

// Writes `text` to `path`, replacing what is there.
Error WriteText(const std::string& path, std::string_view text);
// The file at `path`, or nothing when it cannot be read.
std::optional<std::string> ReadText(const std::string& path);
// The model's command for the program as invoked: its base name.
void SetProgram(AdapterModel& model, std::string_view program);

// While it lives the package logger writes every entry in all three forms
// into memory, the form that the settings pick also into `out`; then the
// previous package logger is put back.
class LogCapture {
 public:
  LogCapture(std::string name, bool debug, bool new_log, bool json_log);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Standard output as the adapter would write it.
  Writer& out();
  const std::string& out_text() const;
  LogLines lines() const;

  struct Buffers;

 private:
  // Shared with the hooks, so that a copy of the package logger kept past
  // the run still writes into memory that exists.
  std::shared_ptr<Buffers> buffers_;
  log::Entry previous_;
};

}  // namespace detail

// Runs the workflows of the adapter that New<T>(default_name, adapter_type)
// would build, each run on the state file dir()/state.json.
template <class T>
class Harness {
 public:
  Harness(std::string default_name, std::string adapter_type, Options options = {})
      : options(std::move(options)),
        default_name_(std::move(default_name)),
        adapter_type_(std::move(adapter_type)),
        state_path_(dir_.path() + "/state.json") {}

  // The temporary directory, removed with the harness; a test may put the
  // files its state file names here.
  const std::string& dir() const { return dir_.path(); }
  const std::string& state_path() const { return state_path_; }

  // Writes `state_text` as the state file, then runs `workflow` on it.
  Outcome<T> Run(std::string_view state_text, const WorkflowFunc<T>& workflow) {
    if (!dir_.error().ok()) return Failed(dir_.error());
    if (Error err = detail::WriteText(state_path_, state_text); !err.ok()) return Failed(err);
    return Start(&workflow);
  }

  // Runs `workflow` on the state file as it stands: as the test left it, or
  // missing.
  Outcome<T> Run(const WorkflowFunc<T>& workflow) {
    if (!dir_.error().ok()) return Failed(dir_.error());
    return Start(&workflow);
  }

  // What the "model" option prints (in `out`), on the state file as it stands.
  Outcome<T> Model() {
    if (!dir_.error().ok()) return Failed(dir_.error());
    return Start(nullptr);
  }

  Options options;

 private:
  static Outcome<T> Failed(Error err) {
    Outcome<T> outcome;
    outcome.error = std::move(err);
    return outcome;
  }

  // New's steps after the options, then Run (or the model step alone), with
  // the adapter's seams pointed at the harness.
  Outcome<T> Start(const WorkflowFunc<T>* workflow) {
    Outcome<T> outcome;
    Adapter<T> adapter(default_name_, adapter_type_);
    detail::SetProgram(*adapter.parsedModel, options.program);
    adapter.model = workflow == nullptr;
    adapter.debug = options.debug;
    adapter.newLog = options.new_log;
    adapter.jsonLog = options.json_log;
    adapter.name = options.name.empty() ? default_name_ : options.name;
    // The process ends at the first quit; a run stops there too.
    std::optional<int> quit;
    adapter.quitFn = [&quit](int code) {
      if (!quit.has_value()) quit = code;
    };
    adapter.loadFn = [this](stateFile<T>& s) { return LoadFile(state_path_, s); };
    adapter.saveFn = [this, &outcome](const stateFile<T>& s) {
      Error err = SaveFile(state_path_, s);
      outcome.saved = err.ok();
      return err;
    };

    if (bridgeFile bridge; LoadFile(state_path_, bridge).ok()) adapter.useBridge(bridge.Data);
    {
      detail::LogCapture capture(adapter.name, adapter.debug, adapter.newLog, adapter.jsonLog);
      adapter.out = &capture.out();
      adapter.handleModel();
      if (!quit.has_value()) adapter.load();
      if (!quit.has_value() && workflow != nullptr) adapter.Run(*workflow);
      outcome.out = capture.out_text();
      outcome.log = capture.lines();
    }
    outcome.exit_code = quit.value_or(0);

    if (std::optional<std::string> text = detail::ReadText(state_path_)) {
      outcome.state_text = std::move(*text);
      json::Unmarshal(outcome.state_text, outcome.state).IgnoreError();
    }
    return outcome;
  }

  detail::TempDir dir_;
  std::string default_name_;
  std::string adapter_type_;
  std::string state_path_;
};

}  // namespace tpa::sdk::testing
