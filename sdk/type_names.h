// What the model walk reads from a state record's types: the "json" and
// "state" annotations of its fields, the display names of types, and the
// description functions of records.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tpa/base/result.h"
#include "tpa/record/internal/type_info.h"

namespace tpa::sdk {

// The bridge type names at which the walk stops: a field whose type has one
// of these names (with an empty dotted name) is basic. No floating-point type
// is named "float", so floating-point fields are not basic.
inline constexpr std::array<std::string_view, 8> basicTypeNames = {"int",      "float", "string", "bool",
                                                                   "[]string", "[]int", "[]bool", "[]float"};

// Whether bridgeTypeName("", type) is one of basicTypeNames.
bool isBasicType(const record::TypeInfo& type);

// The field's JSON key: its "json" value up to the first comma. Empty when the
// field is not to be described: for a key of "-" silently, for an empty key
// with the warning "Field %s in %s do not have JSON tag".
std::string getValidJSONTag(const record::TypeInfo& parent, const record::FieldInfo& field);

// A parsed "state" annotation: "stateType[,sensitive]" or "sensitive".
struct StateTag {
  std::string type;  // empty for "sensitive" alone or no annotation
  bool sensitive = false;
};

// Parses the field's "state" value (nothing trimmed); `dotted` names the field
// in the error messages.
Result<StateTag> getValidStateTag(std::string_view dotted, const record::FieldInfo& field);

// Whether the type is a list or a fixed array.
bool isArrayType(const record::TypeInfo& type);

// The display name of a type: "Install" for teleport.Install, "[]Install" for a
// list of them; an anonymous record reached by a dotted name is named by its
// title-cased parts ("teleport.downloads" -> "TeleportDownloads").
std::string bridgeTypeName(std::string_view dotted, const record::TypeInfo& type);
// The same on a type's text name.
std::string bridgeTypeNameOf(std::string_view dotted, std::string_view type_name);

// Calls the description function of `field` (its name followed by "Desc") on
// a fresh record of type `parent`. Fails when there is none or it does not
// take just the record and return one text.
Result<std::string> parseDescription(std::string_view dotted, const record::TypeInfo& parent,
                                     const record::FieldInfo& field);

}  // namespace tpa::sdk
