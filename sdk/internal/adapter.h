// The adapter behind New and Run: its start-up steps, its run, and the seams
// through which the runtime's own tests and the testing aids replace saving,
// loading, process exit, the model builder and standard output. The state
// record is known here by its table only, so this is compiled once for all
// records.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tpa/base/error.h"
#include "tpa/base/internal/writer.h"
#include "tpa/flags/internal/flags.h"
#include "tpa/record/internal/table.h"
#include "tpa/sdk/adapter.h"
#include "tpa/sdk/internal/bridge.h"
#include "tpa/sdk/internal/config.h"
#include "tpa/sdk/internal/state_file.h"

namespace tpa::sdk {

// The envelope as the runtime holds it: over the state record it was given.
using ErasedStateFile = stateFile<record::Erased>;

namespace detail {

class AdapterCore {
 public:
  // Steps 1-3 of New: the envelope over `data`, the model record and the
  // seams; no step run.
  AdapterCore(std::string_view default_name, std::string_view adapter_type, record::Erased data);
  // The default loadFn points back at its core, so a core stays where it was made.
  AdapterCore(const AdapterCore&) = delete;
  AdapterCore& operator=(const AdapterCore&) = delete;

  // Calls the workflow, saves the state file and ends the process through quitFn.
  void Run(ErasedWorkflow call, const void* workflow);
  // The workflow's code. One that throws has failed: its exception is logged
  // once (a panic entry is out already), and the state is saved as after any
  // failing workflow.
  int runWorkflow(ErasedWorkflow call, const void* workflow);

  // Makes this the adapter of a command word (New's `command_word`): the
  // options follow the word, and the word follows the program in the usage
  // text and the model's command.
  void useCommandWord(std::string_view word);

  // The start-up steps, in the order New runs them.
  void initOptions();
  void loadBridgeOptions();
  // Takes the bridge section's settings: each one switches its option on,
  // never off.
  void useBridge(const BridgeOption& read);
  void initLogger();
  void handleModel();
  void load();
  // The default loadFn: the text loadBridgeOptions read, else the file.
  Error loadState(ErasedStateFile& s);

  // Members; the function members and `out` are the seams.
  std::unique_ptr<ErasedStateFile> state;
  std::unique_ptr<AdapterModel> parsedModel;
  std::string defaultName;
  std::function<Error(const ErasedStateFile&)> saveFn;
  std::function<void(int)> quitFn;
  std::function<Error(ErasedStateFile&)> loadFn;
  std::function<Error(AdapterModel&, const record::Erased&)> parseFn;
  Writer* out;
  flags::FlagSet* options;
  bool model = false;
  bool debug = false;
  bool newLog = false;
  bool jsonLog = false;
  std::string stage;
  std::string name;
  std::string commandWord;  // empty for an adapter without one
  BridgeOption bridge;
  std::optional<std::string> stateText;  // the state file as loadBridgeOptions read it
};

// The record's storage ahead of the core that refers to it.
template <class T>
struct RecordOf {
  T data{};
};

// The core over a record of its own, with Run taking the record's workflow:
// for the runtime's own tests.
template <class T>
class Adapter final : public RecordOf<T>, public AdapterCore {
 public:
  Adapter(std::string_view default_name, std::string_view adapter_type)
      : AdapterCore(default_name, adapter_type, {&this->data, record::TableOf<T>()}) {}
  void Run(const WorkflowFunc<T>& workflow) { AdapterCore::Run(&CallWorkflow<T>, &workflow); }
};

}  // namespace detail

using detail::Adapter;

}  // namespace tpa::sdk
