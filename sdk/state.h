// What a workflow sees of the state file besides its record: the queue
// operations of SDKState, and the "schema" and "types" entries carried through
// the file. The envelope itself, the whole document, is the runtime's
// (sdk/internal/state_file.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace tpa::sdk
