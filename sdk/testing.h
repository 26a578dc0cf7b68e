// Testing aids for adapters: a workflow run as New and Run would run it, on a
// state file in a temporary directory, and what the run left behind: the exit
// code, the state file written back, standard output and the log lines in
// each of the three forms and as data. The model step runs the same way, and
// gives the model's entries back. They need no test framework.
//
//   tpa::sdk::testing::Harness<MyState> h("My Adapter", "MyType");
//   auto run = h.Run(R"({"data":{"source":{"url":"x"}}})", MyWorkflow);
//   EXPECT_EQ(run.exit_code, 0);
//   EXPECT_EQ(run.data().Result.Code, 2);
//   EXPECT_EQ(run.log.plain, std::vector<std::string>{"source x has 2 mirrors"});
//
// A run goes through the steps of New and Run as the program does: the
// options, parsed from the command line that Options stands for, the bridge
// section's read, the model step, the load of the text that read took, the
// workflow, the save and the exit code that the process would end with. Only
// what reaches outside is replaced, so that any number of runs fit in one test
// process: while a run lasts the program's arguments (platform::Args) are that
// command line with the harness's state file last, the working directory is
// dir(), and the package logger is one that keeps the lines in memory, with
// kLogTime for the time; afterwards all three are the ones from before. The
// process's exit becomes the run's exit_code, and the runtime's signal
// settings are left to the program.
//
// A Fatal or Fatalf log call ends the process in a test as in the adapter.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/json/internal/codec.h"
#include "tpa/log/level.h"
#include "tpa/log/value.h"
#include "tpa/record/internal/table.h"
#include "tpa/sdk/adapter.h"
#include "tpa/sdk/internal/state_file.h"
#include "tpa/sdk/sdk.h"
#include "tpa/sdk/state.h"

namespace tpa::sdk::testing {

// The time that every console and JSON line of a run shows.
inline constexpr std::string_view kLogTime = "2000-01-01 00:00:00.0000 UTC";

// What a run starts from, as the adapter's options would set it. The state
// file's bridge section switches the three flags on, as in a real run. Every
// member has its initializer, so designated initializers may name any few
// ({.command = "run"}) without a missing-initializer warning.
struct Options {
  bool debug = false;
  bool new_log = false;
  bool json_log = false;
  std::string name{};               // the "name" option; empty: the adapter's default name
  std::string program = "adapter";  // the program as invoked; the model's command is its base name
  std::string stage{};              // the "stage" option: kept, and not acted on, as by the runtime
  // The command word that picks the adapter in a program with several
  // (RunCommand, tpa/sdk/command.h); it follows the program in the command
  // line and in the model's command. Empty for an adapter without one.
  std::string command{};
};

// One log line as data: what the workflow logged, before any form is applied.
struct LogEntry {
  log::Level level = log::Level::kInfo;
  std::string message;
  log::Fields fields;  // the entry's fields, "logger" (the adapter's name) among them
  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// A run's log, in each of the three forms the adapter can write it (one text
// per line, without its line feed), and as data.
struct LogLines {
  std::vector<std::string> plain;    // messages alone, debug ones too (new-log off)
  std::vector<std::string> console;  // console lines; debug ones only with debug (new-log)
  std::vector<std::string> json;     // JSON lines, likewise (new-log and json-log)
  std::vector<LogEntry> entries;     // every entry that reached the hooks, debug ones too
};

// One entry of a printed model: an input or an output of the adapter.
struct ModelEntry {
  std::string name;         // its dotted name, as the model's "model" section keys it
  std::string type;         // "string", "int", "[]Mirror", "ResultMeta", ...
  std::string description;  // from the field's description; empty when it has none
  std::string direction;    // "in" or "out"
  bool sensitive = false;
  friend bool operator==(const ModelEntry&, const ModelEntry&) = default;
};

// What a run left behind, apart from the state record.
struct RunResult {
  // Why the harness could not make the run (its directory, the state text);
  // nothing ran then, and exit_code is -1.
  Error error;
  int exit_code = -1;      // the status the adapter's process would end with
  bool saved = false;      // the state file was written back
  std::string state_text;  // the state file after the run; empty when there is none
  std::string out;         // standard output: the lines of the form the settings pick, and a model
  LogLines log;
  // After Model(): the inputs in the model's order, then the outputs; empty
  // when the model step failed (exit_code 1, the reason in log).
  std::vector<ModelEntry> model;
};

template <class T>
struct Outcome : RunResult {
  stateFile<T> state;  // state_text read back; empty when it does not read

  T& data() { return state.Data; }
  const T& data() const { return state.Data; }
};

// One entry of a tar archive written for a test: a regular file with its
// data, a directory, or a link to `link`.
struct TarEntry {
  enum class Kind : char { kFile = '0', kHardLink = '1', kSymlink = '2', kDirectory = '5' };
  static TarEntry File(std::string name, std::string data, unsigned mode = 0644);
  static TarEntry Directory(std::string name, unsigned mode = 0755);
  static TarEntry Symlink(std::string name, std::string target);
  static TarEntry HardLink(std::string name, std::string target);

  Kind kind = Kind::kFile;
  std::string name;  // the path in the archive ("teleport/teleport"); any length
  std::string data;  // a file's content
  std::string link;  // a link's target
  unsigned mode = 0644;
};

// Writes a tar archive of `entries`, in their order, to `path` (for
// ".tar"), or the same gzip-compressed (for ".tar.gz"): archives that UnTar
// reads, for tests of workflows that unpack one.
Error WriteTar(const std::string& path, const std::vector<TarEntry>& entries);
Error WriteTarGz(const std::string& path, const std::vector<TarEntry>& entries);

// What a run of the built program left behind.
struct ProgramResult {
  // Why the run could not be made (its directory, the state text, the start
  // of the program); nothing ran then, and exit_code is -1.
  Error error;
  int exit_code = -1;      // the exit status; 128 + N when signal N ended the program
  std::string out;         // standard output
  std::string err;         // standard error
  std::string state_text;  // the state file after the run; empty when there is none
};

template <class T>
struct ProgramOutcome : ProgramResult {
  stateFile<T> state;  // state_text read back; empty when it does not read

  T& data() { return state.Data; }
  const T& data() const { return state.Data; }
};

namespace detail {

// Runs `program` with `args` after it, standard input on the null device and
// the working directory `dir`, waits for it and reads `state_path` back;
// `env` entries (NAME=VALUE) take the place of the same names in this
// process's environment.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         const std::vector<std::string>& env, const std::string& state_path);

// What the harness runs in, for its compiled part.
struct HarnessSetup {
  std::string default_name;
  std::string adapter_type;
  const Options* options = nullptr;
  std::string dir;
  std::string state_path;
};

// New's steps, then Run, or the steps up to the model step when `call` is
// null, on the record at `data`.
RunResult RunHarness(const HarnessSetup& setup, record::Erased data, sdk::detail::ErasedWorkflow call,
                     const void* workflow);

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

}  // namespace detail

// Runs the workflows of the adapter that New<T>(default_name, adapter_type)
// would build, each run on the state file dir()/state.json.
template <class T>
class Harness {
  // One error for a record the runtime cannot read, and nothing after it.
  static constexpr bool kReadable = record::CheckCodec<T>();
  static_assert(((void)kReadable, true));

 public:
  Harness(std::string default_name, std::string adapter_type, Options options = {})
      : options(std::move(options)),
        default_name_(std::move(default_name)),
        adapter_type_(std::move(adapter_type)),
        state_path_(dir_.path() + "/state.json") {}

  // The temporary directory, removed with the harness and the working
  // directory while a run lasts; a test may put the files its state file
  // names here, and name them by relative paths.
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

  // What the "model" option prints (in `out`) and its entries (in `model`),
  // on the state file as it stands.
  Outcome<T> Model() {
    if (!dir_.error().ok()) return Failed(dir_.error());
    return Start(nullptr);
  }

  Options options;

 private:
  static Outcome<T> Failed(const Error& err) {
    Outcome<T> outcome;
    outcome.error = err;
    return outcome;
  }

  Outcome<T> Start(const WorkflowFunc<T>* workflow) {
    Outcome<T> outcome;
    if constexpr (kReadable) {
      T data{};
      const detail::HarnessSetup setup{default_name_, adapter_type_, &options, dir_.path(), state_path_};
      static_cast<RunResult&>(outcome) = detail::RunHarness(
          setup, {&data, record::TableOf<T>()}, workflow != nullptr ? &sdk::detail::CallWorkflow<T> : nullptr,
          workflow);
      if (!outcome.state_text.empty()) LoadFile(state_path_, outcome.state).IgnoreError();
    }
    return outcome;
  }

  detail::TempDir dir_;
  std::string default_name_;
  std::string adapter_type_;
  std::string state_path_;
};

// Runs the built adapter program as a pipeline would, each run on the state
// file dir()/state.json with the working directory dir(), and reads back what
// it left: the exit status, standard output and error, the state file.
//
//   tpa::sdk::testing::Program<MyState> program(MY_ADAPTER_PATH);
//   auto run = program.Run({"run"}, R"({"data":{"agent":{"path":"/bin/true"}}})");
//   EXPECT_EQ(run.exit_code, 0);
//   EXPECT_EQ(run.data().Agent.Code, 0);
//
// Unlike a Harness run, this is the program itself, with its own start-up,
// signal settings and process exit; a test of a workflow's edges that only a
// process shows (its exit status, a child it runs, what it writes to standard
// error) uses it.
template <class T>
class Program {
  static constexpr bool kReadable = record::CheckCodec<T>();
  static_assert(((void)kReadable, true));

 public:
  explicit Program(std::string path) : path_(std::move(path)), state_path_(dir_.path() + "/state.json") {}

  // The temporary directory, removed with the Program: the program's working
  // directory, where a test may put the files its state file names.
  const std::string& dir() const { return dir_.path(); }
  const std::string& state_path() const { return state_path_; }

  // Writes `state_text` as the state file, then runs the program with `args`
  // and the state file's path after them.
  ProgramOutcome<T> Run(const std::vector<std::string>& args, std::string_view state_text) {
    if (!dir_.error().ok()) return Failed(dir_.error());
    if (Error err = detail::WriteText(state_path_, state_text); !err.ok()) return Failed(err);
    return Run(args);
  }

  // Runs the program with `args` and the state file's path, on the file as
  // it stands: as the test left it, or missing.
  ProgramOutcome<T> Run(std::vector<std::string> args) {
    args.push_back(state_path_);
    return RunArgs(args);
  }

  // Runs the program with `args` alone, for a command line without the state
  // file; the state file is read back all the same. With `state_text`, that
  // is written as the state file first.
  ProgramOutcome<T> RunArgs(const std::vector<std::string>& args, std::string_view state_text) {
    if (!dir_.error().ok()) return Failed(dir_.error());
    if (Error err = detail::WriteText(state_path_, state_text); !err.ok()) return Failed(err);
    return RunArgs(args);
  }
  ProgramOutcome<T> RunArgs(const std::vector<std::string>& args) {
    ProgramOutcome<T> outcome;
    if (!dir_.error().ok()) return Failed(dir_.error());
    static_cast<ProgramResult&>(outcome) = detail::RunProgram(path_, args, dir_.path(), env, state_path_);
    if constexpr (kReadable) {
      if (!outcome.state_text.empty()) LoadFile(state_path_, outcome.state).IgnoreError();
    }
    return outcome;
  }

  // NAME=VALUE entries that take the place of the same names in the test's
  // environment for each run ("PATH=/opt/bin").
  std::vector<std::string> env;

 private:
  static ProgramOutcome<T> Failed(const Error& err) {
    ProgramOutcome<T> outcome;
    outcome.error = err;
    return outcome;
  }

  std::string path_;
  detail::TempDir dir_;
  std::string state_path_;
};

}  // namespace tpa::sdk::testing
