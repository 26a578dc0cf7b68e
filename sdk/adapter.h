// The adapter runtime: New builds an adapter (options, bridge section, logging,
// model step, state file load, in this order) and Run calls the workflow once,
// saves the state file and ends the process with the workflow's code.
//
//   int main(int argc, char** argv) {
//     tpa::platform::SetArgs(argc, argv);
//     auto adapter = tpa::sdk::New<MyState>("My Adapter", "MyType");
//     adapter->Run([](tpa::sdk::SDKState&, MyState& state) { ...; return 0; });
//   }
#pragma once

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tpa/base/internal/writer.h"
#include "tpa/flags/internal/flags.h"
#include "tpa/json/internal/codec.h"
#include "tpa/log/exported.h"
#include "tpa/log/internal/writer.h"
#include "tpa/platform/args.h"
#include "tpa/platform/internal/fd_writer.h"
#include "tpa/platform/internal/signals.h"
#include "tpa/sdk/internal/bridge.h"
#include "tpa/sdk/internal/config.h"
#include "tpa/sdk/internal/model.h"
#include "tpa/sdk/internal/simple_writer.h"
#include "tpa/sdk/sdk.h"
#include "tpa/sdk/state.h"

namespace tpa::sdk {

// A workflow: takes the envelope's queue operations and the state record,
// may change the record, returns the exit code.
template <class T>
using WorkflowFunc = std::function<int(SDKState&, T&)>;

template <class T>
class AdapterSDK {
 public:
  virtual ~AdapterSDK() = default;
  // Calls the workflow, saves the state file and ends the process; returns
  // only when the quit function returns.
  virtual void Run(const WorkflowFunc<T>& workflow) = 0;
};

// The process exit status for a workflow code. The status keeps the low eight
// bits, so a failure code such as 256 would read as success: it becomes 1.
inline int ExitStatusFor(int code) { return code != 0 && (code & 0xFF) == 0 ? 1 : code; }

template <class T>
class Adapter final : public AdapterSDK<T> {
 public:
  // Steps 1-3 of New: the envelope, the model record and the seams; no step run.
  Adapter(std::string_view default_name, std::string_view adapter_type)
      : state(std::make_unique<stateFile<T>>()),
        parsedModel(std::make_unique<AdapterModel>(NewAdapterModel())),
        defaultName(default_name) {
    parsedModel->Name = std::string(default_name);
    parsedModel->Type = std::string(adapter_type);
  }

  void Run(const WorkflowFunc<T>& workflow) override {
    int code = runWorkflow(workflow);
    if (Error err = saveFn(*state); !err.ok()) {
      log::Std().Error(err.message());
      if (code == 0) code = 1;
    }
    quitFn(ExitStatusFor(code));
  }

  // The workflow's code. One that throws has failed: its exception is logged
  // once (a panic entry is out already), and the state is saved as after any
  // failing workflow.
  int runWorkflow(const WorkflowFunc<T>& workflow) {
    try {
      return workflow(*state, state->Data);
    } catch (const log::Panic&) {
    } catch (const std::exception& e) {
      log::Std().Errorf("workflow failed: %s", e.what());
    } catch (...) {
      log::Std().Error("workflow failed: unknown exception");
    }
    return 1;
  }

  // The start-up steps, in the order New runs them.
  void initOptions() {
    flags::FlagSet& set = *options;
    Error err;
    auto define = [&](Error e) {
      if (err.ok()) err = std::move(e);
    };
    define(set.Bool("model", &model, false, "Print the schemas and types to stdout."));
    define(set.Bool("debug", &debug, false, "Set the logging level to DEBUG."));
    define(set.Bool("new-log", &newLog, false, "A temporary option, set the logs to json structure log."));
    define(set.Bool("json-log", &jsonLog, false, "Set the logs to json structure log."));
    define(set.String("stage", &stage, "", "Set the stage of current adapter."));
    define(set.String("name", &name, defaultName, "Set adapter name."));
    if (!err.ok()) {
      log::Std().Error(err.message());
      quitFn(1);
      return;
    }
    const auto& args = platform::Args();
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    set.Parse(rest).IgnoreError();  // the option set reports and ends the process itself
  }

  void loadBridgeOptions() {
    bridgeFile file;
    if (!Load(file).ok()) return;  // no bridge section: the options stand as parsed
    useBridge(file.Data);
  }

  // Takes the bridge section's settings: each one switches its option on,
  // never off.
  void useBridge(const BridgeOption& read) {
    bridge = read;
    const logOption& opts = bridge.Bridge.Log;
    debug = debug || opts.Debug;
    newLog = newLog || opts.NewLog;
    jsonLog = jsonLog || opts.JSONLog;
  }

  void initLogger() {
    std::shared_ptr<log::Hook> hook;
    if (newLog) {
      hook = log::NewConsoleWriter(debug ? log::Level::kDebug : log::Level::kInfo, jsonLog);
    } else {
      hook = std::make_shared<simpleWriter>(platform::Stdout());
    }
    log::Init(name, {hook});
  }

  void handleModel() {
    if (!model) return;
    if (Error err = parseFn(*parsedModel, state->Data); !err.ok()) {
      log::Std().Error(err.message());
      quitFn(1);
      return;
    }
    Result<std::string> text = json::Marshal(*parsedModel, /*indent=*/true);
    if (!text.ok()) {
      log::Std().Errorf("marshal parsed model error: %s", text.error().message());
      quitFn(1);
      std::exit(1);
    }
    out->Write(text.value()).IgnoreError();
    quitFn(0);
  }

  void load() {
    if (Error err = loadFn(*state); !err.ok()) {
      log::Std().Error(err.message());
      quitFn(1);
    }
  }

  // Members; the function members and `out` are the seams through which tests
  // replace saving, loading, process exit, the model builder and standard output.
  std::unique_ptr<stateFile<T>> state;
  std::unique_ptr<AdapterModel> parsedModel;
  std::string defaultName;
  std::function<Error(const stateFile<T>&)> saveFn = [](const stateFile<T>& s) { return Save(s); };
  std::function<void(int)> quitFn = [](int code) { std::exit(code); };
  std::function<Error(stateFile<T>&)> loadFn = [](stateFile<T>& s) { return Load(s); };
  std::function<Error(AdapterModel&, const T&)> parseFn = [](AdapterModel& m, const T& d) {
    return parseStructTagsFromState(m, d);
  };
  Writer* out = &platform::Stdout();
  flags::FlagSet* options = &flags::CommandLine();
  bool model = false;
  bool debug = false;
  bool newLog = false;
  bool jsonLog = false;
  std::string stage;
  std::string name;
  BridgeOption bridge;
};

// Builds the adapter for state record T and runs its start-up steps; may end
// the process (option errors, help, the model step, a state file that can't be read).
// First of all the inherited signal state is recorded and the runtime's own
// settings made: a closed standard output fails writes instead of ending the
// process, and children can be waited for (platform/internal/signals.h).
template <class T>
std::unique_ptr<AdapterSDK<T>> New(std::string_view default_name, std::string_view adapter_type) {
  platform::PrepareProcessSignals();
  auto adapter = std::make_unique<Adapter<T>>(default_name, adapter_type);
  adapter->initOptions();
  adapter->loadBridgeOptions();
  adapter->initLogger();
  adapter->handleModel();
  adapter->load();
  return adapter;
}

}  // namespace tpa::sdk
