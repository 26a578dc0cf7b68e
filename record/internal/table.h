// Type tables: what a record declaration (record/record.h) gives the compiled
// readers of types, captured as constant data. For each type the template
// below makes one table of plain values and small functions (a field's member,
// a list's size, a map's slot for a key, ...); the JSON codec (json/) and the
// run-time type descriptors (record/internal/type_info.h) are compiled code
// that works from these tables alone. So a file that declares records and uses
// them instantiates only the tables, never the codec or the descriptors.
//
//   const record::TypeTable* t = record::TableOf<JobState>();
//   for (const record::FieldTable& f : t->Fields()) use(f.name, f.key, f.type()->kind);
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tpa/record/record.h"

// The message of the entry points' first check, with the declaration to add.
#define TPA_NO_DESCRIBE_RECORD_MESSAGE                                                                     \
  "the record has no DescribeRecord: the runtime reads and writes a record only through its description. " \
  "Add to the record, next to its fields: friend constexpr auto DescribeRecord(tpa::record::Tag<Name>) { " \
  "return tpa::record::Record<Name>(\"pkg.Name\", tpa::record::Field(\"Host\", &Name::Host, "              \
  "R\"(json:\"host\" state:\"in\")\")); }"

namespace tpa::json {
struct RawValue;  // named here only; record/ does not depend on the JSON codec
}  // namespace tpa::json

namespace tpa::record {

// What a type is, as the model walk reads it.
enum class Kind { kRecord, kList, kArray, kReference, kMap, kText, kBool, kInteger, kFloat, kOther };

// How the JSON codec reads and writes a value of the type; kNone for a type
// it does not take.
enum class Codec : unsigned char {
  kNone,
  kString,
  kBool,
  kSigned,
  kUnsigned,
  kFloat,
  kRaw,
  kList,
  kArray,
  kOptional,
  kMap,
  kRecord,
  kErased
};

// How a description function receives the record.
enum class Receiver { kValue, kReference };

struct TypeTable;
using TableFn = const TypeTable* (*)();

struct FieldTable {
  std::string_view name;   // declared name
  std::string_view tag;    // whole annotation text
  std::string_view json;   // value of the "json" annotation; empty when absent
  std::string_view state;  // value of the "state" annotation; empty when absent
  std::string_view key;    // the codec's key: the "json" value up to its first comma, else the name
  bool skipped;            // "json" is "-": no JSON text
  bool omitempty;
  void* (*member)(void* record);
  TableFn type;
  std::string_view description;  // given with the field (record::Field's fourth argument)
  bool has_description;
};

struct MethodTable {
  std::string_view name;
  Receiver receiver;
  std::size_t params;   // parameters besides the record
  std::size_t results;  // void: 0, a std::tuple or std::pair of N: N, else 1
  TableFn result;       // the first result's type; null without results
  // Calls the function on a fresh default-initialised record and gives true
  // with its first result in *out when that is a std::string. A function that
  // takes parameters is not called.
  bool (*invoke)(std::string* out);
};

struct TypeTable {
  Kind kind;
  Codec codec;
  // A named record's or a scalar's name; empty for the others, whose names
  // are made from their parts (record/internal/type_info.h).
  std::string_view name;
  std::string_view (*cxx_name)();  // kind other without a name: the C++ name
  std::size_t size;                // scalars: sizeof; fixed arrays: the length
  TableFn element;                 // list, array, reference: the element; map: the value
  TableFn key;                     // map: the key
  const FieldTable* fields;
  std::size_t field_count;
  const MethodTable* methods;
  std::size_t method_count;
  // The codec's container operations, null where they do not apply.
  std::size_t (*count)(const void*);       // list, array: elements; optional: 0 or 1; map: entries
  void* (*at)(const void*, std::size_t);   // list, array: element i; optional: its value
  void (*clear)(void*);                    // list, map: no entries; optional: empty
  void* (*append)(void*);                  // list: a new last element; optional: its value, made if empty
  void (*reset_at)(void*, std::size_t);    // array: element i back to its default
  void* (*slot)(void*, std::string_view);  // map: the value under the key, made anew
  // map: calls each(context, key, value) in key order until it gives false.
  bool (*each)(const void*, bool (*)(void*, const std::string&, const void*), void*);

  std::span<const FieldTable> Fields() const { return {fields, field_count}; }
  std::span<const MethodTable> Methods() const { return {methods, method_count}; }
};

template <class T>
const TypeTable* TableOf();

// A record known only by its table: the runtime's envelope holds the
// adapter's state record so. The codec reads and writes it as that record.
struct Erased {
  void* value = nullptr;
  const TypeTable* type = nullptr;
};

namespace detail {

// The containers the runtime knows, for the tables, the model walk and the
// codec's checks alike. kCodec: whether the JSON codec takes the container
// (given that it takes the element).
template <class T>
struct Shape {
  static constexpr Kind kKind = Kind::kOther;
  static constexpr bool kCodec = false;
};
template <class E, class A>
struct Shape<std::vector<E, A>> {
  static constexpr Kind kKind = Kind::kList;
  static constexpr bool kCodec = !std::is_same_v<E, bool>;  // std::vector<bool> keeps no bools to point at
  using Element = E;
};
template <class E, std::size_t N>
struct Shape<std::array<E, N>> {
  static constexpr Kind kKind = Kind::kArray;
  static constexpr bool kCodec = true;
  using Element = E;
  static constexpr std::size_t kLength = N;
};
template <class E>
struct Shape<std::optional<E>> {
  static constexpr Kind kKind = Kind::kReference;
  static constexpr bool kCodec = true;
  using Element = E;
};
template <class E, class D>
struct Shape<std::unique_ptr<E, D>> {
  static constexpr Kind kKind = Kind::kReference;
  static constexpr bool kCodec = false;  // the codec takes std::optional only
  using Element = E;
};
template <class K, class V, class C, class A>
struct Shape<std::map<K, V, C, A>> {
  static constexpr Kind kKind = Kind::kMap;
  static constexpr bool kCodec = std::is_same_v<K, std::string>;  // keys are object member names
  using Key = K;
  using Element = V;
};

struct ScalarInfo {
  Kind kind = Kind::kOther;
  Codec codec = Codec::kNone;
  std::string_view name;
};

// The scalar types and their names (record/internal/type_info.h lists them).
template <class T>
constexpr ScalarInfo Scalar() {
  constexpr bool kSigned = std::is_signed_v<T>;
  // Integral, but texts' elements rather than numbers: no codec takes them.
  constexpr bool kCharacter = std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> ||
                              std::is_same_v<T, char32_t> || std::is_same_v<T, char>;
  if constexpr (std::is_same_v<T, bool>) return {Kind::kBool, Codec::kBool, "bool"};
  else if constexpr (std::is_same_v<T, std::string>) return {Kind::kText, Codec::kString, "string"};
  else if constexpr (std::is_same_v<T, int>) return {Kind::kInteger, Codec::kSigned, "int"};
  else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, long long>) {
    static_assert(sizeof(T) == 8, "int64 must be 64 bits");
    return {Kind::kInteger, Codec::kSigned, "int64"};
  } else if constexpr (std::is_same_v<T, short>) return {Kind::kInteger, Codec::kSigned, "int16"};
  else if constexpr (std::is_same_v<T, signed char>) return {Kind::kInteger, Codec::kSigned, "int8"};
  else if constexpr (std::is_same_v<T, unsigned>) return {Kind::kInteger, Codec::kUnsigned, "uint"};
  else if constexpr (std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned long long>) {
    static_assert(sizeof(T) == 8, "uint64 must be 64 bits");
    return {Kind::kInteger, Codec::kUnsigned, "uint64"};
  } else if constexpr (std::is_same_v<T, unsigned short>) return {Kind::kInteger, Codec::kUnsigned, "uint16"};
  else if constexpr (std::is_same_v<T, unsigned char>) return {Kind::kInteger, Codec::kUnsigned, "uint8"};
  else if constexpr (std::is_same_v<T, float>) return {Kind::kFloat, Codec::kFloat, "float32"};
  else if constexpr (std::is_same_v<T, double>) return {Kind::kFloat, Codec::kFloat, "float64"};
  else if constexpr (std::is_same_v<T, long double>) return {Kind::kOther, Codec::kFloat, {}};
  else if constexpr (std::is_same_v<T, json::RawValue>) return {Kind::kOther, Codec::kRaw, "json.RawMessage"};
  else if constexpr (std::is_same_v<T, Erased>) return {Kind::kOther, Codec::kErased, "record.Erased"};
  else if constexpr (std::is_integral_v<T> && !kCharacter) {
    return {Kind::kOther, kSigned ? Codec::kSigned : Codec::kUnsigned, {}};
  } else {
    return {};
  }
}

// The C++ name of T, as the compiler spells it.
template <class T>
std::string_view CxxName() {
  std::string_view s = __PRETTY_FUNCTION__;  // "... [with T = ns::Type; ...]" or "... [T = ns::Type]"
  const std::size_t at = s.find("T = ");
  if (at == std::string_view::npos) return s;
  s.remove_prefix(at + 4);
  const std::size_t end = s.find(';');
  return s.substr(0, end == std::string_view::npos ? s.rfind(']') : end);
}

template <class R>
struct ResultShape {
  static constexpr std::size_t kCount = 1;
  using First = R;
};
template <>
struct ResultShape<void> {
  static constexpr std::size_t kCount = 0;
  using First = void;
};
template <class... Ts>
struct ResultShape<std::tuple<Ts...>> {
  static constexpr std::size_t kCount = sizeof...(Ts);
  using First = std::tuple_element_t<0, std::tuple<Ts..., void>>;
};
template <class A, class B>
struct ResultShape<std::pair<A, B>> {
  static constexpr std::size_t kCount = 2;
  using First = A;
};

template <class T>
inline constexpr auto kDescription = DescribeRecord(Tag<T>{});

template <class T>
constexpr std::size_t FieldCount() {
  return std::tuple_size_v<decltype(kDescription<T>.fields)>;
}
template <class T>
constexpr std::size_t MethodCount() {
  if constexpr (requires { kDescription<T>.methods; }) {
    return std::tuple_size_v<decltype(kDescription<T>.methods)>;
  } else {
    return 0;
  }
}

template <class T, std::size_t I>
void* MemberOf(void* record) {
  return &(static_cast<T*>(record)->*(std::get<I>(kDescription<T>.fields).member));
}

template <class T, std::size_t I>
constexpr FieldTable MakeField() {
  constexpr auto f = std::get<I>(kDescription<T>.fields);
  using M = std::remove_cv_t<typename std::remove_cvref_t<decltype(f)>::Member>;
  // Laid out by hand: clang-format 14 sets a long braced list in columns.
  // clang-format off
  return {f.name, f.tag, f.json(), f.state(), f.key(), f.skipped(), f.omitempty(), &MemberOf<T, I>, &TableOf<M>,
          f.description, f.has_description};
  // clang-format on
}

template <class T, std::size_t I>
bool InvokeMethod(std::string* out) {
  constexpr auto method = std::get<I>(kDescription<T>.methods).method;
  using Traits = MethodTraits<std::remove_const_t<decltype(method)>>;
  using C = typename Traits::Class;
  using R = std::remove_cvref_t<typename Traits::Result>;
  if constexpr (Traits::kParams != 0) {
    return false;
  } else {
    static_assert(std::is_default_constructible_v<C>, "description functions run on a fresh record");
    C record{};
    if constexpr (std::is_void_v<R>) {
      (record.*method)();
      return false;
    } else {
      R result = (record.*method)();
      if constexpr (std::is_same_v<R, std::string>) {
        *out = std::move(result);
        return true;
      } else if constexpr (ResultShape<R>::kCount > 1) {
        if constexpr (std::is_same_v<std::remove_cvref_t<typename ResultShape<R>::First>, std::string>) {
          *out = std::get<0>(std::move(result));
          return true;
        }
      }
      return false;
    }
  }
}

template <class T, std::size_t I>
constexpr MethodTable MakeMethod() {
  constexpr auto m = std::get<I>(kDescription<T>.methods);
  using Traits = MethodTraits<std::remove_const_t<decltype(m.method)>>;
  using Shape = ResultShape<std::remove_cvref_t<typename Traits::Result>>;
  TableFn result = nullptr;
  if constexpr (Shape::kCount > 0) result = &TableOf<std::remove_cvref_t<typename Shape::First>>;
  // Laid out by hand: clang-format 14 sets a long braced list in columns.
  // clang-format off
  return {m.name, Traits::kByReference ? Receiver::kReference : Receiver::kValue, Traits::kParams, Shape::kCount,
          result, &InvokeMethod<T, I>};
  // clang-format on
}

template <class T, std::size_t... I>
constexpr std::array<FieldTable, sizeof...(I)> MakeFields(std::index_sequence<I...>) {
  return {MakeField<T, I>()...};
}
template <class T, std::size_t... I>
constexpr std::array<MethodTable, sizeof...(I)> MakeMethods(std::index_sequence<I...>) {
  return {MakeMethod<T, I>()...};
}
template <class T>
inline constexpr auto kFields = MakeFields<T>(std::make_index_sequence<FieldCount<T>()>{});
template <class T>
inline constexpr auto kMethods = MakeMethods<T>(std::make_index_sequence<MethodCount<T>()>{});

// The codec's container operations on a C.
template <class C>
std::size_t Count(const void* c) {
  if constexpr (Shape<C>::kKind == Kind::kReference) return static_cast<const C*>(c)->has_value() ? 1 : 0;
  else return static_cast<const C*>(c)->size();
}
template <class C>
void* At(const void* c, std::size_t i) {
  C& container = *static_cast<C*>(const_cast<void*>(c));
  if constexpr (Shape<C>::kKind == Kind::kReference) return &*container;
  else return &container[i];
}
template <class C>
void Clear(void* c) {
  if constexpr (Shape<C>::kKind == Kind::kReference) static_cast<C*>(c)->reset();
  else static_cast<C*>(c)->clear();
}
template <class C>
void* Append(void* c) {
  C& container = *static_cast<C*>(c);
  if constexpr (Shape<C>::kKind == Kind::kReference) {
    if (!container.has_value()) container.emplace();
    return &*container;
  } else {
    return &container.emplace_back();
  }
}
template <class C>
void ResetAt(void* c, std::size_t i) {
  (*static_cast<C*>(c))[i] = {};
}
template <class C>
void* Slot(void* c, std::string_view key) {
  auto& value = (*static_cast<C*>(c))[std::string(key)];
  value = {};
  return &value;
}
template <class C>
bool Each(const void* c, bool (*f)(void*, const std::string&, const void*), void* context) {
  for (const auto& [key, value] : *static_cast<const C*>(c)) {
    if (!f(context, key, &value)) return false;
  }
  return true;
}

template <class T>
constexpr TypeTable MakeTable() {
  using S = Shape<T>;
  TypeTable t{};
  if constexpr (Described<T>) {
    t.kind = Kind::kRecord;
    t.codec = Codec::kRecord;
    t.name = kDescription<T>.name;
    t.fields = kFields<T>.data();
    t.field_count = kFields<T>.size();
    t.methods = kMethods<T>.data();
    t.method_count = kMethods<T>.size();
  } else if constexpr (S::kKind == Kind::kOther) {
    constexpr ScalarInfo scalar = Scalar<T>();
    t.kind = scalar.kind;
    t.codec = scalar.codec;
    t.name = scalar.name;
    t.size = sizeof(T);
    if constexpr (scalar.name.empty()) t.cxx_name = &CxxName<T>;
  } else {
    using E = std::remove_cv_t<typename S::Element>;
    t.kind = S::kKind;
    t.element = &TableOf<E>;
    if constexpr (!S::kCodec) {
      // the model reads the container, the codec does not
      if constexpr (S::kKind == Kind::kMap) t.key = &TableOf<std::remove_cv_t<typename S::Key>>;
    } else if constexpr (S::kKind == Kind::kList) {
      t.codec = Codec::kList;
      t.count = &Count<T>;
      t.at = &At<T>;
      t.clear = &Clear<T>;
      t.append = &Append<T>;
    } else if constexpr (S::kKind == Kind::kArray) {
      t.codec = Codec::kArray;
      t.size = S::kLength;
      t.count = &Count<T>;
      t.at = &At<T>;
      t.reset_at = &ResetAt<T>;
    } else if constexpr (S::kKind == Kind::kReference) {
      t.codec = Codec::kOptional;
      t.count = &Count<T>;
      t.at = &At<T>;
      t.clear = &Clear<T>;
      t.append = &Append<T>;
    } else {
      t.key = &TableOf<std::remove_cv_t<typename S::Key>>;
      t.codec = Codec::kMap;
      t.count = &Count<T>;
      t.clear = &Clear<T>;
      t.slot = &Slot<T>;
      t.each = &Each<T>;
    }
  }
  return t;
}

template <class T>
inline constexpr TypeTable kTable = MakeTable<T>();

}  // namespace detail

// The table of T (const and volatile ignored): one object per type for the
// whole program, so tables compare by address. Element and field types are
// reached through functions, so records that contain themselves have tables too.
template <class T>
const TypeTable* TableOf() {
  return &detail::kTable<std::remove_cv_t<T>>;
}

// Whether the JSON codec takes T, for the compile-time checks of the codec's
// and the runtime's entry points. A class without DescribeRecord, or a type
// the codec does not read or write (char, a map whose keys are not texts,
// std::unique_ptr, another class), fails the build with one error, in whose
// context the compiler names the type.
template <class T, class... Seen>
constexpr bool CheckCodec() {
  using S = detail::Shape<T>;
  // NOLINTNEXTLINE(bugprone-branch-clone): a yes of its own, ahead of the scalar branch's
  if constexpr ((std::is_same_v<T, Seen> || ...)) {
    return true;  // a record met again on its own path is being checked already
  } else if constexpr (Described<T>) {
    // Laid out by hand: clang-format 14 moves the call of a template lambda
    // onto a line of its own.
    // clang-format off
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (CheckCodec<std::remove_cv_t<typename std::remove_cvref_t<decltype(std::get<I>(
                             detail::kDescription<T>.fields))>::Member>,
                         T, Seen...>() &&
              ...);
    }(std::make_index_sequence<detail::FieldCount<T>()>{});
    // clang-format on
  } else if constexpr (S::kKind == Kind::kOther && detail::Scalar<T>().codec != Codec::kNone) {
    return true;
  } else if constexpr (S::kKind == Kind::kOther && std::is_class_v<T>) {
    static_assert(Described<T>, TPA_NO_DESCRIBE_RECORD_MESSAGE);
    return false;
  } else if constexpr (S::kCodec) {
    return CheckCodec<std::remove_cv_t<typename S::Element>, Seen...>();
  } else {
    static_assert(Described<T>, "not a type the JSON codec reads or writes: it takes std::string, bool, the "
                                "integer and floating types, std::vector, std::array, std::map with std::string "
                                "keys, std::optional, json::RawValue and records");
    return false;
  }
}

// The first check of the entry points that take a whole record (New, the
// testing aids' Harness, the model): a class must describe itself.
template <class T>
constexpr bool CheckDescribed() {
  if constexpr (detail::Shape<T>::kKind == Kind::kOther && std::is_class_v<T> &&
                detail::Scalar<T>().codec == Codec::kNone) {
    static_assert(Described<T>, TPA_NO_DESCRIBE_RECORD_MESSAGE);
    return Described<T>;
  } else {
    return true;
  }
}

}  // namespace tpa::record
