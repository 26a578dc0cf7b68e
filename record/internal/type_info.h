// Run-time type descriptors, built from the compile-time record declarations of
// record/record.h, for code that reads types rather than values (the model
// walk): kinds, element types, text names, fields with their annotations, and
// description functions.
//
//   const record::TypeInfo& t = record::TypeOf<JobState>();
//   for (const record::FieldInfo& f : t.fields()) use(f.name, f.type().name(), f.json);
//
// Text names follow one notation: a named record is "pkg.Type"; std::optional<T>
// and std::unique_ptr<T> are references, "*T"; std::vector<T> is "[]T";
// std::array<T, N> is "[N]T"; std::map<K, V> is "map[K]V"; an anonymous record
// is `struct { Name type "tag"; Other type }` ("struct {}" without fields).
// The scalar types are named:
//
//   bool -> "bool"                     std::string -> "string"
//   int -> "int"                       unsigned -> "uint"
//   long, long long -> "int64"         unsigned long, unsigned long long -> "uint64"
//   short -> "int16"                   unsigned short -> "uint16"
//   signed char -> "int8"              unsigned char -> "uint8"
//   float -> "float32"                 double -> "float64"
//   json::RawValue -> "json.RawMessage" (kind other)
//
// "int" stands for the default signed integer of adapters' records, so
// std::int32_t (which is int) is "int" too and no type is named "int32",
// "uint32" or "uintptr". Every other type (char, long double, enums, classes
// without a record declaration) is of kind other and named by its C++ name.
//
// Descriptors are read-only and live as long as the process; TypeOf<T>() gives
// the same object on every call, so descriptors compare by address. They are
// built, when first asked for, by compiled code from the type's table
// (record/internal/table.h): TypeOf<T> itself only names the table.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tpa/record/internal/table.h"

namespace tpa::record {

class TypeInfo;

// The descriptor of the type of a table; the same object for the same table.
const TypeInfo& InfoOf(const TypeTable* table);

struct FieldInfo {
  std::string_view name;   // declared name
  std::string_view tag;    // whole annotation text
  std::string_view json;   // value of the "json" annotation; empty when absent
  std::string_view state;  // value of the "state" annotation; empty when absent
  TableFn type_of;
  std::string_view description;  // given with the field (record::Field's fourth argument)
  bool has_description = false;

  const TypeInfo& type() const { return InfoOf(type_of()); }
};

struct MethodInfo {
  std::string_view name;
  Receiver receiver;
  std::size_t params;       // parameters besides the record
  std::size_t results;      // void: 0, a std::tuple or std::pair of N: N, else 1
  std::string result_name;  // text name of the first result's type; empty without results
  // Calls the function on a fresh default-initialised record: its first result
  // when that is a std::string, else nothing. A function that takes parameters
  // is not called.
  std::function<std::optional<std::string>()> invoke;
};

class TypeInfo {
 public:
  explicit TypeInfo(const TypeTable& table);
  TypeInfo(const TypeInfo&) = delete;
  TypeInfo& operator=(const TypeInfo&) = delete;

  Kind kind() const { return table_.kind; }
  const std::string& name() const { return name_; }
  // The element type of a list or fixed array, the target of a reference, the
  // value type of a map; null for every other kind.
  const TypeInfo* element() const { return table_.element ? &InfoOf(table_.element()) : nullptr; }
  // The key type of a map; null for every other kind.
  const TypeInfo* key() const { return table_.key ? &InfoOf(table_.key()) : nullptr; }
  // The length of a fixed array.
  std::size_t length() const { return table_.kind == Kind::kArray ? table_.size : 0; }
  // A record's fields in declaration order.
  const std::vector<FieldInfo>& fields() const { return fields_; }
  const TypeTable& table() const { return table_; }

  // The record's description function of that name receiving the record the
  // given way; null when there is none. Only names that begin with an
  // upper-case letter can be found.
  const MethodInfo* FindMethod(std::string_view name, Receiver receiver) const;

 private:
  const TypeTable& table_;
  std::string name_;
  std::vector<FieldInfo> fields_;
  std::vector<MethodInfo> methods_;
};

// The descriptor of T (const and volatile ignored).
template <class T>
const TypeInfo& TypeOf() {
  return InfoOf(TableOf<T>());
}

// The text name of the type of a table, in the notation above.
std::string NameOf(const TypeTable& table);

namespace detail {

// Whether the first character of `name` is an upper-case letter (Unicode
// letter classes of the C.UTF-8 locale beyond ASCII).
bool StartsUpperCase(std::string_view name);

}  // namespace detail

}  // namespace tpa::record
