// The adapter runtime as an adapter's program uses it: New builds the adapter
// for a state record (options, bridge section, logging, model step, state
// file load, in this order) and Run calls the workflow once, saves the state
// file and ends the process with the workflow's code.
//
//   int main(int argc, char** argv) {
//     tpa::platform::SetArgs(argc, argv);
//     auto adapter = tpa::sdk::New<MyState>("My Adapter", "MyType");
//     adapter->Run([](tpa::sdk::SDKState&, MyState& state) { ...; return 0; });
//   }
//
// The state record's type is captured here only as its table
// (record/internal/table.h); the start-up steps, the state file and the model
// are compiled code of the runtime's library.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "tpa/log/exported.h"
#include "tpa/platform/args.h"
#include "tpa/record/internal/table.h"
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

namespace detail {

class AdapterCore;
struct AdapterCoreDeleter {
  void operator()(AdapterCore* core) const;
};
using AdapterCorePtr = std::unique_ptr<AdapterCore, AdapterCoreDeleter>;

// A workflow known by its address: calls it on `data`, the state record.
using ErasedWorkflow = int (*)(const void* workflow, SDKState& state, void* data);

template <class T>
int CallWorkflow(const void* workflow, SDKState& state, void* data) {
  return (*static_cast<const WorkflowFunc<T>*>(workflow))(state, *static_cast<T*>(data));
}

// New's steps for the state record at `data`; may end the process.
AdapterCorePtr StartAdapter(std::string_view default_name, std::string_view adapter_type, record::Erased data,
                            std::string_view command_word = {});
// Run: the workflow, the save, the end of the process.
void RunAdapter(AdapterCore& core, ErasedWorkflow call, const void* workflow);

template <class T>
class AdapterFor final : public AdapterSDK<T> {
 public:
  void Run(const WorkflowFunc<T>& workflow) override { RunAdapter(*core, &CallWorkflow<T>, &workflow); }

  T data{};
  AdapterCorePtr core;
};

}  // namespace detail

// Builds the adapter for state record T and runs its start-up steps; may end
// the process (option errors, help, the model step, a state file that can't be read).
// First of all the inherited signal state is recorded and the runtime's own
// settings made: a closed standard output fails writes instead of ending the
// process, and children can be waited for.
//
// `command_word` is the word after the program's name that chose this adapter
// in a program with several commands (RunCommand, tpa/sdk/command.h), as
// "run" in `agent-runner run STATE.json`. The options then follow the word,
// their usage is headed "Usage of agent-runner run:", exactly one argument
// must follow them (else "unexpected CLI args" and exit status 1, nothing
// read), and the model's command is ["agent-runner", "run"].
template <class T>
std::unique_ptr<AdapterSDK<T>> New(std::string_view default_name, std::string_view adapter_type,
                                   std::string_view command_word = {}) {
  if constexpr (record::CheckCodec<T>()) {  // one error for a record without DescribeRecord
    auto adapter = std::make_unique<detail::AdapterFor<T>>();
    adapter->core = detail::StartAdapter(default_name, adapter_type, {&adapter->data, record::TableOf<T>()},
                                         command_word);
    return adapter;
  } else {
    return nullptr;
  }
}

}  // namespace tpa::sdk
