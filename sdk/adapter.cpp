#include "tpa/sdk/internal/adapter.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "tpa/json/internal/codec.h"
#include "tpa/log/exported.h"
#include "tpa/log/internal/writer.h"
#include "tpa/platform/internal/fd_writer.h"
#include "tpa/platform/internal/signals.h"
#include "tpa/sdk/internal/model.h"
#include "tpa/sdk/internal/simple_writer.h"

namespace tpa::sdk {
namespace {

// The process exit status for a workflow code. The status keeps the low eight
// bits, so a failure code such as 256 would read as success: it becomes 1.
int ExitStatusFor(int code) { return code != 0 && (code & 0xFF) == 0 ? 1 : code; }

}  // namespace

namespace detail {

AdapterCore::AdapterCore(std::string_view default_name, std::string_view adapter_type, record::Erased data)
    : state(std::make_unique<ErasedStateFile>()),
      parsedModel(std::make_unique<AdapterModel>(NewAdapterModel())),
      defaultName(default_name),
      saveFn([](const ErasedStateFile& s) { return Save(s); }),
      quitFn([](int code) { std::exit(code); }),
      loadFn([this](ErasedStateFile& s) { return loadState(s); }),
      parseFn(
          [](AdapterModel& m, const record::Erased& d) { return parseStructTagsFromType(m, record::InfoOf(d.type)); }),
      out(&platform::Stdout()),
      options(&flags::CommandLine()) {
  state->Data = data;
  parsedModel->Name = std::string(default_name);
  parsedModel->Type = std::string(adapter_type);
}

void AdapterCore::Run(ErasedWorkflow call, const void* workflow) {
  int code = runWorkflow(call, workflow);
  if (Error err = saveFn(*state); !err.ok()) {
    log::Std().Error(err.message());
    if (code == 0) code = 1;
  }
  quitFn(ExitStatusFor(code));
}

int AdapterCore::runWorkflow(ErasedWorkflow call, const void* workflow) {
  try {
    return call(workflow, *state, state->Data.value);
  } catch (const log::Panic&) {
  } catch (const std::exception& e) {
    log::Std().Errorf("workflow failed: %s", e.what());
  } catch (...) {
    log::Std().Error("workflow failed: unknown exception");
  }
  return 1;
}

void AdapterCore::initOptions() {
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
  // The options follow the program, or its command word.
  const std::size_t first = std::min(args.size(), commandWord.empty() ? std::size_t{1} : std::size_t{2});
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  if (!set.Parse(rest).ok()) return;  // the option set has reported it and ended the process
  // After a command word only the state file may follow the options.
  if (!commandWord.empty() && set.Args().size() != 1) {
    log::Std().Error("unexpected CLI args");
    quitFn(1);
  }
}

void AdapterCore::useCommandWord(std::string_view word) {
  commandWord = std::string(word);
  options->SetProgram(options->Program() + " " + commandWord);
  parsedModel->Config.Command.push_back(commandWord);
}

// The file is read once: the load decodes the text read here.
void AdapterCore::loadBridgeOptions() {
  if (!CheckArgsSet().ok()) return;
  Result<std::string> text = ReadStateFile(StatePath());
  if (!text.ok()) return;
  stateText = std::move(text).value();
  BridgeFile file;
  if (!json::Unmarshal(*stateText, file).ok()) return;  // no bridge section: the options stand as parsed
  useBridge(file.Data);
}

Error AdapterCore::loadState(ErasedStateFile& s) {
  if (!stateText) return Load(s);
  const Error err = json::Unmarshal(*stateText, s);
  stateText.reset();
  return err.ok() ? Error() : LoadFailed(StatePath(), err);
}

void AdapterCore::useBridge(const BridgeOption& read) {
  bridge = read;
  const logOption& opts = bridge.Bridge.Log;
  debug = debug || opts.Debug;
  newLog = newLog || opts.NewLog;
  jsonLog = jsonLog || opts.JSONLog;
}

void AdapterCore::initLogger() {
  std::shared_ptr<log::Hook> hook;
  if (newLog) {
    hook = log::NewConsoleWriter(debug ? log::Level::kDebug : log::Level::kInfo, jsonLog);
  } else {
    hook = std::make_shared<simpleWriter>(platform::Stdout());
  }
  log::Init(name, {hook}, debug);
}

void AdapterCore::handleModel() {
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
    std::exit(1);  // whatever quitFn did: a model that cannot be written ends the run here
  }
  out->Write(text.value()).IgnoreError();
  quitFn(0);
}

void AdapterCore::load() {
  if (Error err = loadFn(*state); !err.ok()) {
    log::Std().Error(err.message());
    quitFn(1);
  }
}

void AdapterCoreDeleter::operator()(AdapterCore* core) const { std::default_delete<AdapterCore>()(core); }

AdapterCorePtr StartAdapter(std::string_view default_name, std::string_view adapter_type, record::Erased data,
                            std::string_view command_word) {
  // Again after RunCommand's or main's call, for an adapter New starts alone: a repeat changes nothing.
  platform::PrepareProcessSignals();
  // The deleter is compiled here, so the author's file never needs the class.
  AdapterCorePtr core(std::make_unique<AdapterCore>(default_name, adapter_type, data).release());
  if (!command_word.empty()) core->useCommandWord(command_word);
  core->initOptions();
  core->loadBridgeOptions();
  core->initLogger();
  core->handleModel();
  core->load();
  return core;
}

void RunAdapter(AdapterCore& core, ErasedWorkflow call, const void* workflow) { core.Run(call, workflow); }

}  // namespace detail
}  // namespace tpa::sdk
