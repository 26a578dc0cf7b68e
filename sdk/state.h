// What a workflow sees of the state file besides its record: the queue
// operations of SDKState, and the "schema" and "types" entries carried through
// the file. The envelope itself, the whole document, is the runtime's
// (sdk/internal/state_file.h).
#pragma once

#include <span>
#include <string>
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
    return record::Record<Schema>(
        "sdk.Schema", record::Field("Description", &Schema::Description, R"(json:"description,omitempty")"),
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

  // The queues as they stand, in their order: what the file held, changed by
  // the operations above. A value read from the file keeps its text as it
  // stood there, which a save has laid out (SameAdapterValue compares it with
  // the value that was queued). A view lasts until the next operation above;
  // a substitute that keeps no queues shows them empty.
  virtual std::span<const json::RawValue> QueuedAdapters() const { return {}; }
  virtual std::span<const std::string> QueuedStages() const { return {}; }
};

// Whether two adapter values are the same value as a save writes them. A
// save drops a value's insignificant white space, indents it with the
// document and writes <, > and & in texts as \u003c, \u003e and \u0026, so a
// value queued on an earlier run comes back from the file in another text.
// A text that is not one JSON value is only the same as an equal text.
bool SameAdapterValue(const json::RawValue& a, const json::RawValue& b);

}  // namespace tpa::sdk
