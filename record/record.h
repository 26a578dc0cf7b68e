// Record declarations: each state record describes itself once, next to its
// declaration, and every reader of that description (the JSON codec, the model
// walk) uses it. A record declares a friend found by argument-dependent lookup:
//
//   struct Install {
//     std::string Directory;
//     friend constexpr auto DescribeRecord(record::Tag<Install>) {
//       return record::Record<Install>("teleport.Install",
//           record::Field("Directory", &Install::Directory, R"(json:"directory")"));
//     }
//   };
//
// A field gives its declared name, its member, its whole annotation text
// (`json:"key,omitempty" state:"in"`) and, optionally, its human-readable
// description in the model. A record nested without a type name of its own
// uses record::Anonymous<T>(fields...) instead; its text name is then built
// from its fields. Description functions (a method per field, named after it
// with "Desc", giving the field's description) are the other way, and follow
// the fields:
//
//       return record::Record<Source>("jobs.Source",
//           record::Field("Url", &Source::Url, R"(json:"url" state:"in")"),
//           record::Field("Token", &Source::Token, R"(json:"token" state:"in")", "Access token"))
//           .Methods(record::Method("UrlDesc", &Source::UrlDesc));
//
// A const method takes the record by value, a non-const one by reference.
// Each annotation is checked while its record's description is compiled: text
// that is not key:"value" pairs separated by blanks, or a "state" value that
// has more than two parts or a second part other than "sensitive", fails the
// build with an error that shows the field. So does a listed method that is
// not a field's name followed by "Desc", or that names a field with a
// description of its own.
// record/internal/table.h turns these declarations into type tables, which
// the JSON codec and the run-time type descriptors read.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "tpa/record/internal/annotation.h"

namespace tpa::record {

template <class T>
struct Tag {};

// The value of annotation `key` in an annotation text of the form
// `key:"value" other:"value"`; empty when it is absent. Values are taken as
// they stand between their quotes (escaped quotes are not supported).
constexpr std::string_view Lookup(std::string_view tag, std::string_view key) {
  for (AnnotationReader reader(tag); reader.Next();) {
    if (reader.key() == key) return reader.value();
  }
  return {};
}

// The part of an annotation value before its first comma.
constexpr std::string_view BeforeComma(std::string_view value) { return value.substr(0, value.find(',')); }

// Whether the comma-separated options after the first part include `option`.
constexpr bool HasOption(std::string_view value, std::string_view option) {
  std::size_t comma = value.find(',');
  while (comma != std::string_view::npos) {
    value.remove_prefix(comma + 1);
    comma = value.find(',');
    if (value.substr(0, comma) == option) return true;
  }
  return false;
}

template <class C, class M>
struct FieldDesc {
  using Class = C;
  using Member = M;
  std::string_view name;  // declared name
  M C::*member;
  std::string_view tag;          // whole annotation text
  std::string_view description;  // the field's description in the model, when given here
  bool has_description = false;

  constexpr std::string_view json() const { return Lookup(tag, "json"); }
  constexpr std::string_view state() const { return Lookup(tag, "state"); }
  // The key under which the codec reads and writes the field: the "json" value
  // up to its first comma, else the declared name.
  constexpr std::string_view key() const {
    const std::string_view k = BeforeComma(json());
    return k.empty() ? name : k;
  }
  // A "json" key of "-" keeps the field out of JSON text.
  constexpr bool skipped() const { return BeforeComma(json()) == "-" && json().size() == 1; }
  constexpr bool omitempty() const { return HasOption(json(), "omitempty"); }
};

// Evaluated while the record's description is compiled, so an annotation that
// can never be read as meant fails the build (see record/internal/annotation.h).
template <class C, class M>
consteval FieldDesc<C, M> Field(std::string_view name, M C::*member, std::string_view tag = {}) {
  CheckAnnotation(tag);
  return {name, member, tag, {}, false};
}
// The same with the field's description in the model, in place of a method
// named after the field with "Desc".
template <class C, class M>
consteval FieldDesc<C, M> Field(std::string_view name, M C::*member, std::string_view tag,
                                std::string_view description) {
  CheckAnnotation(tag);
  return {name, member, tag, description, true};
}

namespace detail {

// What a member function pointer says about its function.
template <class F>
struct MethodTraits;  // only member functions of records are description functions

template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...) const> {
  using Class = C;
  using Result = R;
  static constexpr bool kByReference = false;
  static constexpr std::size_t kParams = sizeof...(Args);
};
template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...) const noexcept> : MethodTraits<R (C::*)(Args...) const> {};
template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...)> : MethodTraits<R (C::*)(Args...) const> {
  static constexpr bool kByReference = true;
};
template <class C, class R, class... Args>
struct MethodTraits<R (C::*)(Args...) noexcept> : MethodTraits<R (C::*)(Args...)> {};

}  // namespace detail

template <class F>
concept MemberFunction = requires {
  typename detail::MethodTraits<F>::Class;
};

template <class C, class F>
struct MethodDesc {
  using Class = C;
  std::string_view name;  // the name it is looked up by
  F method;
};

// A description function: a method of the record (const: takes the record by
// value; non-const: by reference), found by `name`.
template <MemberFunction F>
constexpr MethodDesc<typename detail::MethodTraits<F>::Class, F> Method(std::string_view name, F method) {
  return {name, method};
}

// A record description with description functions beside its fields.
template <class C, class FieldTuple, class... Ms>
struct RecordWithMethods {
  using Class = C;
  std::string_view name;
  FieldTuple fields;
  std::tuple<Ms...> methods;
};

// The names of description functions, checked while the record's description
// is compiled: a mistake fails the build with a call to one of these, and the
// compiler prints the Methods call, with the method's name, that led there.
namespace method_check {
void description_method_is_not_a_field_name_followed_by_Desc();
void field_has_a_description_and_a_description_method();
}  // namespace method_check

// Fails the build unless `method` is a field's name followed by "Desc"
// ("HostDesc" for the field Host) and that field has no description of its own.
template <class... Fs>
constexpr void CheckDescriptionMethod(std::string_view method, const std::tuple<Fs...>& fields) {
  constexpr std::string_view kSuffix = "Desc";
  bool found = false;
  bool described = false;
  if (method.ends_with(kSuffix)) {
    const std::string_view field = method.substr(0, method.size() - kSuffix.size());
    std::apply(
        [&](const auto&... f) { ((f.name == field ? (found = true, described = f.has_description) : false), ...); },
        fields);
  }
  if (!found) method_check::description_method_is_not_a_field_name_followed_by_Desc();
  if (described) method_check::field_has_a_description_and_a_description_method();
}

template <class C, class... Fs>
struct RecordDesc {
  using Class = C;
  std::string_view name;  // "package.Type"; empty for an anonymous record
  std::tuple<Fs...> fields;

  // The same description with description functions of the record: each
  // named after a field with "Desc", for a field without a description of its own.
  template <class... Ms>
  consteval RecordWithMethods<C, std::tuple<Fs...>, Ms...> Methods(Ms... methods) const {
    static_assert((std::is_base_of_v<typename Ms::Class, C> && ...), "methods must belong to the record");
    (CheckDescriptionMethod(methods.name, fields), ...);
    return {name, fields, std::tuple<Ms...>(methods...)};
  }
};

template <class C, class... Fs>
constexpr RecordDesc<C, Fs...> Record(std::string_view name, Fs... fields) {
  static_assert((std::is_same_v<typename Fs::Class, C> && ...), "fields must belong to the record");
  return {name, std::tuple<Fs...>(fields...)};
}

template <class C, class... Fs>
constexpr RecordDesc<C, Fs...> Anonymous(Fs... fields) {
  return Record<C>(std::string_view{}, fields...);
}

template <class T>
concept Described = requires {
  DescribeRecord(Tag<T>{});
};

// The description of record T.
template <Described T>
constexpr auto Describe() {
  return DescribeRecord(Tag<T>{});
}

}  // namespace tpa::record
