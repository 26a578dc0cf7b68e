// The model walk: builds an adapter's description (inputs, outputs, custom
// types) from the type of its state record, breadth first over the records it
// is made of. Only types are read, never values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/record/internal/type_info.h"
#include "tpa/sdk/internal/config.h"

namespace tpa::sdk {

// One item of the walk's queue.
struct bfsTask {
  std::string Namespace;  // dotted name of the field; a map level adds ".*"
  const record::FieldInfo* Field = nullptr;
  const record::TypeInfo* ParentType = nullptr;  // the record that declares the field
  // Describe the field's record as a custom type only, never as a resource:
  // set below a list field and passed on from there.
  bool OnlyParseType = false;
  // The records walked into on the way to this field, the data record first;
  // a record met again on its own path would never end the walk.
  std::vector<const record::TypeInfo*> Path;
};

// Fills `model` from the state record type `state` (a record, or a reference
// to one). The first failure ends the walk and is its result; what was added
// to `model` until then stays there.
Error parseStructTagsFromType(AdapterModel& model, const record::TypeInfo& state);

// Adds the resource `dotted` (field `field` of record `parent`) to the model's
// inputs or outputs, as its "state" annotation says, and its entry to Model.
Error addFieldToModel(std::string_view dotted, AdapterModel& model, const record::TypeInfo& parent,
                      const record::FieldInfo& field);

// The entry of a custom type's field; its state type has no effect there.
Result<CustomField> createCustomField(std::string_view dotted, const record::TypeInfo& parent,
                                      const record::FieldInfo& field);

}  // namespace tpa::sdk
