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
// the same object on every call, so descriptors compare by address.
#pragma once

#include <locale.h>
#include <wctype.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tpa/base/internal/utf8.h"
#include "tpa/record/record.h"

namespace tpa::json {
struct RawValue;  // named here only; record/ does not depend on the JSON codec
}  // namespace tpa::json

namespace tpa::record {

enum class Kind { kRecord, kList, kArray, kReference, kMap, kText, kBool, kInteger, kFloat, kOther };

class TypeInfo;

// How a description function receives the record.
enum class Receiver { kValue, kReference };

struct FieldInfo {
  std::string_view name;   // declared name
  std::string_view tag;    // whole annotation text
  std::string_view json;   // value of the "json" annotation; empty when absent
  std::string_view state;  // value of the "state" annotation; empty when absent
  const TypeInfo& (*type_of)();

  const TypeInfo& type() const { return type_of(); }
};

struct MethodInfo {
  std::string_view name;
  Receiver receiver;
  std::size_t params;        // parameters besides the record
  std::size_t results;       // void: 0, a std::tuple or std::pair of N: N, else 1
  std::string result_name;   // text name of the first result's type; empty without results
  // Calls the function on a fresh default-initialised record: its first result
  // when that is a std::string, else nothing. A function that takes parameters
  // is not called.
  std::function<std::optional<std::string>()> invoke;
};

class TypeInfo {
 public:
  TypeInfo(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // The element type of a list or fixed array, the target of a reference, the
  // value type of a map; null for every other kind.
  const TypeInfo* element() const { return element_ ? &element_() : nullptr; }
  // The key type of a map; null for every other kind.
  const TypeInfo* key() const { return key_ ? &key_() : nullptr; }
  // The length of a fixed array.
  std::size_t length() const { return length_; }
  // A record's fields in declaration order.
  const std::vector<FieldInfo>& fields() const { return fields_; }

  // The record's description function of that name receiving the record the
  // given way; null when there is none. Only names that begin with an
  // upper-case letter can be found.
  const MethodInfo* FindMethod(std::string_view name, Receiver receiver) const;

 private:
  template <class T>
  friend TypeInfo BuildTypeInfo();

  Kind kind_;
  std::string name_;
  const TypeInfo& (*element_)() = nullptr;
  const TypeInfo& (*key_)() = nullptr;
  std::size_t length_ = 0;
  std::vector<FieldInfo> fields_;
  std::vector<MethodInfo> methods_;
};

template <class T>
const TypeInfo& TypeOf();

namespace detail {

template <class T>
struct Shape {
  static constexpr Kind kKind = Kind::kOther;
};
template <class E, class A>
struct Shape<std::vector<E, A>> {
  static constexpr Kind kKind = Kind::kList;
  using Element = E;
};
template <class E, std::size_t N>
struct Shape<std::array<E, N>> {
  static constexpr Kind kKind = Kind::kArray;
  using Element = E;
  static constexpr std::size_t kLength = N;
};
template <class E>
struct Shape<std::optional<E>> {
  static constexpr Kind kKind = Kind::kReference;
  using Element = E;
};
template <class E, class D>
struct Shape<std::unique_ptr<E, D>> {
  static constexpr Kind kKind = Kind::kReference;
  using Element = E;
};
template <class K, class V, class C, class A>
struct Shape<std::map<K, V, C, A>> {
  static constexpr Kind kKind = Kind::kMap;
  using Key = K;
  using Element = V;
};

// The scalar types and their names, as in the table at the top of the file.
template <class T>
constexpr std::pair<Kind, std::string_view> Scalar() {
  if constexpr (std::is_same_v<T, bool>) return {Kind::kBool, "bool"};
  else if constexpr (std::is_same_v<T, std::string>) return {Kind::kText, "string"};
  else if constexpr (std::is_same_v<T, int>) return {Kind::kInteger, "int"};
  else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, long long>) {
    static_assert(sizeof(T) == 8, "int64 must be 64 bits");
    return {Kind::kInteger, "int64"};
  } else if constexpr (std::is_same_v<T, short>) return {Kind::kInteger, "int16"};
  else if constexpr (std::is_same_v<T, signed char>) return {Kind::kInteger, "int8"};
  else if constexpr (std::is_same_v<T, unsigned>) return {Kind::kInteger, "uint"};
  else if constexpr (std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned long long>) {
    static_assert(sizeof(T) == 8, "uint64 must be 64 bits");
    return {Kind::kInteger, "uint64"};
  } else if constexpr (std::is_same_v<T, unsigned short>) return {Kind::kInteger, "uint16"};
  else if constexpr (std::is_same_v<T, unsigned char>) return {Kind::kInteger, "uint8"};
  else if constexpr (std::is_same_v<T, float>) return {Kind::kFloat, "float32"};
  else if constexpr (std::is_same_v<T, double>) return {Kind::kFloat, "float64"};
  else if constexpr (std::is_same_v<T, json::RawValue>) return {Kind::kOther, "json.RawMessage"};
  else return {Kind::kOther, {}};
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

template <class T>
std::string NameOf();

// `struct { Name type "tag"; ... }`, the tag's double quotes escaped. A record
// that contains itself through anonymous records only is named "struct {...}"
// where it repeats.
template <class T>
std::string AnonymousName() {
  thread_local bool building = false;
  if (building) return "struct {...}";
  building = true;
  std::string out = "struct {";
  bool first = true;
  ForEachField<T>([&](const auto& f) {
    using M = std::remove_cv_t<typename std::remove_cvref_t<decltype(f)>::Member>;
    if (!first) out.push_back(';');
    first = false;
    out += ' ';
    out += f.name;
    out += ' ';
    out += NameOf<M>();
    if (!f.tag.empty()) {
      out += " \"";
      for (const char c : f.tag) {
        if (c == '"') out.push_back('\\');
        out.push_back(c);
      }
      out += '"';
    }
  });
  out += first ? "}" : " }";
  building = false;
  return out;
}

// `prefix` followed by the text name of T.
template <class T>
std::string Prefixed(std::string prefix) {
  prefix += NameOf<std::remove_cv_t<T>>();
  return prefix;
}

template <class T>
std::string NameOf() {
  using S = Shape<T>;
  if constexpr (Described<T>) {
    constexpr auto desc = Describe<T>();
    if constexpr (desc.name.empty()) return AnonymousName<T>();
    else return std::string(desc.name);
  } else if constexpr (S::kKind == Kind::kList) {
    return Prefixed<typename S::Element>("[]");
  } else if constexpr (S::kKind == Kind::kArray) {
    std::string prefix = "[";
    prefix += std::to_string(S::kLength);
    prefix += ']';
    return Prefixed<typename S::Element>(std::move(prefix));
  } else if constexpr (S::kKind == Kind::kReference) {
    return Prefixed<typename S::Element>("*");
  } else if constexpr (S::kKind == Kind::kMap) {
    return Prefixed<typename S::Element>(Prefixed<typename S::Key>("map[") + "]");
  } else if constexpr (!Scalar<T>().second.empty()) {
    return std::string(Scalar<T>().second);
  } else {
    return std::string(CxxName<T>());
  }
}

template <class R>
struct ResultShape {
  static constexpr std::size_t kCount = 1;
  using First = R;
};
template <>
struct ResultShape<void> {
  static constexpr std::size_t kCount = 0;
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

template <class C, class F>
MethodInfo BuildMethod(const MethodDesc<C, F>& desc) {
  using Traits = MethodTraits<F>;
  using R = std::remove_cvref_t<typename Traits::Result>;
  using Shape = ResultShape<R>;
  MethodInfo info;
  info.name = desc.name;
  info.receiver = Traits::kByReference ? Receiver::kReference : Receiver::kValue;
  info.params = Traits::kParams;
  info.results = Shape::kCount;
  if constexpr (Shape::kCount > 0) info.result_name = NameOf<std::remove_cvref_t<typename Shape::First>>();
  info.invoke = [method = desc.method]() -> std::optional<std::string> {
    if constexpr (Traits::kParams != 0) {
      return std::nullopt;
    } else {
      static_assert(std::is_default_constructible_v<C>, "description functions run on a fresh record");
      C record{};
      if constexpr (Shape::kCount == 0) {
        (record.*method)();
        return std::nullopt;
      } else {
        R result = (record.*method)();
        if constexpr (std::is_same_v<R, std::string>) {
          return result;
        } else if constexpr (Shape::kCount > 1) {
          if constexpr (std::is_same_v<std::remove_cvref_t<typename Shape::First>, std::string>) {
            return std::string(std::get<0>(result));
          }
        }
        return std::nullopt;
      }
    }
  };
  return info;
}

// Whether the first character of `name` is an upper-case letter (Unicode
// letter classes of the C.UTF-8 locale beyond ASCII).
inline bool StartsUpperCase(std::string_view name) {
  if (name.empty()) return false;
  std::size_t len = 0;
  const char32_t c = utf8::Decode(name, 0, len);
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return unicode != locale_t{} && ::iswupper_l(static_cast<wint_t>(c), unicode) != 0;
}

}  // namespace detail

inline const MethodInfo* TypeInfo::FindMethod(std::string_view name, Receiver receiver) const {
  if (!detail::StartsUpperCase(name)) return nullptr;
  for (const MethodInfo& m : methods_) {
    if (m.name == name && m.receiver == receiver) return &m;
  }
  return nullptr;
}

template <class T>
TypeInfo BuildTypeInfo() {
  using S = detail::Shape<T>;
  if constexpr (Described<T>) {
    TypeInfo info(Kind::kRecord, detail::NameOf<T>());
    ForEachField<T>([&](const auto& f) {
      using M = std::remove_cv_t<typename std::remove_cvref_t<decltype(f)>::Member>;
      info.fields_.push_back(FieldInfo{f.name, f.tag, f.json(), f.state(), &TypeOf<M>});
    });
    constexpr auto desc = Describe<T>();
    if constexpr (requires { desc.methods; }) {
      std::apply([&](const auto&... m) { (info.methods_.push_back(detail::BuildMethod(m)), ...); },
                 desc.methods);
    }
    return info;
  } else if constexpr (S::kKind == Kind::kOther) {
    constexpr auto scalar = detail::Scalar<T>();
    return TypeInfo(scalar.first, detail::NameOf<T>());
  } else {
    TypeInfo info(S::kKind, detail::NameOf<T>());
    info.element_ = &TypeOf<std::remove_cv_t<typename S::Element>>;
    if constexpr (S::kKind == Kind::kMap) info.key_ = &TypeOf<std::remove_cv_t<typename S::Key>>;
    if constexpr (S::kKind == Kind::kArray) info.length_ = S::kLength;
    return info;
  }
}

// The descriptor of T (const and volatile ignored). Element and field types
// are looked up when first asked for, so records that contain themselves
// (through lists, references or maps) have descriptors too.
template <class T>
const TypeInfo& TypeOf() {
  if constexpr (!std::is_same_v<T, std::remove_cv_t<T>>) {
    return TypeOf<std::remove_cv_t<T>>();
  } else {
    static const TypeInfo info = BuildTypeInfo<T>();
    return info;
  }
}

}  // namespace tpa::record
