// The state file envelope: the whole JSON document through which the pipeline
// hands state to an adapter and takes it back, and the queue operations that a
// workflow sees through SDKState.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tpa/json/internal/codec.h"
#include "tpa/json/raw_value.h"
#include "tpa/record/record.h"

namespace tpa::sdk {

// An entry of "schema": carried through the file, never interpreted.
struct Schema {
  std::string Description;
  std::string Type;
  bool IsSensitive = false;
  friend constexpr auto DescribeRecord(record::Tag<Schema>) {
    return record::Record<Schema>("sdk.Schema",
        record::Field("Description", &Schema::Description, R"(json:"description,omitempty")"),
        record::Field("Type", &Schema::Type, R"(json:"type,omitempty")"),
        record::Field("IsSensitive", &Schema::IsSensitive, R"(json:"isSensitive,omitempty")"));
  }
};

// An entry of "types": carried through the file, every member always written.
struct Field {
  std::string Description;
  std::string Type;
  bool IsSensitive = false;
  friend constexpr auto DescribeRecord(record::Tag<Field>) {
    return record::Record<Field>("sdk.Field",
        record::Field("Description", &Field::Description, R"(json:"description")"),
        record::Field("Type", &Field::Type, R"(json:"type")"),
        record::Field("IsSensitive", &Field::IsSensitive, R"(json:"isSensitive")"));
  }
};

// What a workflow may do with the envelope besides changing its record.
class SDKState {
 public:
  virtual ~SDKState() = default;
  // Removes every queued adapter whose text equals one of `values` when
  // letter case is ignored (white space and key order count).
  virtual void DeQueAdapters(const std::vector<json::RawValue>& values) = 0;
  // Removes every queued stage that equals one of `stages`, ignoring case.
  virtual void DeQueStages(const std::vector<std::string>& stages) = 0;
  // Appends to the queues, in the order given, without checks.
  virtual void QueueUpAdapters(const std::vector<json::RawValue>& values) = 0;
  virtual void QueueUpStages(const std::vector<std::string>& stages) = 0;
};

// Lower-cases every character by the Unicode lower-case mapping.
std::string ToLower(std::string_view text);

// Keeps the entries of `queue` whose lower-cased text is not among `drop`'s.
void RemoveIgnoringCase(std::vector<std::string>& queue, const std::vector<std::string>& drop);

// The envelope over the command's state record T. "data" always holds a record:
// a missing or null "data" member leaves the empty record created at start.
template <class T>
struct stateFile final : SDKState {
  T Data{};
  std::map<std::string, std::optional<sdk::Schema>> Schema;
  std::map<std::string, std::optional<std::map<std::string, sdk::Field>>> Types;
  std::vector<json::RawValue> Adapters;
  std::vector<std::string> Stages;

  friend constexpr auto DescribeRecord(record::Tag<stateFile>) {
    return record::Record<stateFile>("sdk.stateFile",
        record::Field("Data", &stateFile::Data, R"(json:"data")"),
        record::Field("Schema", &stateFile::Schema, R"(json:"schema,omitempty")"),
        record::Field("Types", &stateFile::Types, R"(json:"types,omitempty")"),
        record::Field("Adapters", &stateFile::Adapters, R"(json:"adapters,omitempty")"),
        record::Field("Stages", &stateFile::Stages, R"(json:"stages,omitempty")"));
  }

  void DeQueAdapters(const std::vector<json::RawValue>& values) override {
    std::vector<std::string> drop;
    drop.reserve(values.size());
    for (const auto& v : values) drop.push_back(v.text);
    std::vector<std::string> texts;
    texts.reserve(Adapters.size());
    for (auto& a : Adapters) texts.push_back(std::move(a.text));
    RemoveIgnoringCase(texts, drop);
    Adapters.clear();
    for (auto& t : texts) Adapters.push_back({std::move(t)});
  }
  void DeQueStages(const std::vector<std::string>& stages) override { RemoveIgnoringCase(Stages, stages); }
  void QueueUpAdapters(const std::vector<json::RawValue>& values) override {
    Adapters.insert(Adapters.end(), values.begin(), values.end());
  }
  void QueueUpStages(const std::vector<std::string>& stages) override {
    Stages.insert(Stages.end(), stages.begin(), stages.end());
  }
};

}  // namespace tpa::sdk
