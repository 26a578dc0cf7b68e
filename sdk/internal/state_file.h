// The state file envelope: the whole JSON document through which the pipeline
// hands state to an adapter and takes it back, over the command's state
// record T. The runtime keeps its record erased (T = record::Erased: the
// record known by its table); the testing aids read a saved file back into
// the record's own type.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tpa/json/raw_value.h"
#include "tpa/record/record.h"
#include "tpa/sdk/state.h"

namespace tpa::sdk {

// The queue operations on an envelope's queues.
void DeQueAdaptersIn(std::vector<json::RawValue>& queue, const std::vector<json::RawValue>& values);
void DeQueStagesIn(std::vector<std::string>& queue, const std::vector<std::string>& stages);

// "data" always holds a record: a missing or null "data" member leaves the
// empty record created at start.
template <class T>
struct stateFile final : SDKState {
  T Data{};
  std::map<std::string, std::optional<sdk::Schema>> Schema;
  std::map<std::string, std::optional<std::map<std::string, sdk::Field>>> Types;
  std::vector<json::RawValue> Adapters;
  std::vector<std::string> Stages;

  friend constexpr auto DescribeRecord(record::Tag<stateFile>) {
    return record::Record<stateFile>("sdk.stateFile", record::Field("Data", &stateFile::Data, R"(json:"data")"),
                                     record::Field("Schema", &stateFile::Schema, R"(json:"schema,omitempty")"),
                                     record::Field("Types", &stateFile::Types, R"(json:"types,omitempty")"),
                                     record::Field("Adapters", &stateFile::Adapters, R"(json:"adapters,omitempty")"),
                                     record::Field("Stages", &stateFile::Stages, R"(json:"stages,omitempty")"));
  }

  void DeQueAdapters(const std::vector<json::RawValue>& values) override { DeQueAdaptersIn(Adapters, values); }
  void DeQueStages(const std::vector<std::string>& stages) override { DeQueStagesIn(Stages, stages); }
  void QueueUpAdapters(const std::vector<json::RawValue>& values) override {
    Adapters.insert(Adapters.end(), values.begin(), values.end());
  }
  void QueueUpStages(const std::vector<std::string>& stages) override {
    Stages.insert(Stages.end(), stages.begin(), stages.end());
  }
  std::span<const json::RawValue> QueuedAdapters() const override { return Adapters; }
  std::span<const std::string> QueuedStages() const override { return Stages; }
};

}  // namespace tpa::sdk
