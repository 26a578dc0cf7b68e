// The model's rules that a state record's declaration alone decides, checked
// when the author's code is compiled rather than when the pipeline runs
// `--model`:
//
//   static_assert(tpa::sdk::ModelRulesHold<MyState>());
//
// A broken rule fails the build with a call to one of the functions of
// model_rule below, whose name is the rule and whose template arguments name
// the record and the field (Field = tpa::sdk::model_rule::Name<6>{"Token"}):
//
//   error: call to non-'constexpr' function 'void tpa::sdk::model_rule::
//          a_scalar_cannot_stand_directly_under_data() [with Record = jobs::JobState; ... Field = ...{"Token"}]'
//
// Each rule is the one `--model` enforces with the message in brackets:
//   a_scalar_cannot_stand_directly_under_data     "cannot have first level resources: F"
//   a_scalar_of_a_nested_record_needs_a_state_tag "add resource 'R' to model error: should have state tag"
//   the_model_does_not_take_the_field_type        "parse R of type T error: unsupported field type"
//   a_map_field_cannot_have_a_state_tag           "parse R of type T error: map field cannot have state tag"
//   a_list_field_needs_a_state_tag                "parse R of type T error: array custom type must have state tag"
//   a_map_value_must_be_a_record                  "parse R of type T error: map value must be a struct"
//   the_state_type_must_be_in_or_out              "parse state type of resource 'R' error: invalid state type ..."
//   a_record_cannot_contain_itself                "parse R of type T error: the type contains itself"
// A scalar here is a field of type int, std::string or bool, a list of them,
// or a std::optional of either. What the check passes, `--model` passes too,
// with one exception no real record meets: a record whose type name is
// "pkg.int", "pkg.string" or "pkg.bool" counts as a scalar at run time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tpa/record/internal/table.h"

namespace tpa::sdk {

namespace model_rule {

// A field's declared name as a template argument, for the messages.
template <std::size_t N>
struct Name {
  char text[N];
};

template <class Record, Name Field>
void a_scalar_cannot_stand_directly_under_data();
template <class Record, Name Field>
void a_scalar_of_a_nested_record_needs_a_state_tag();
template <class Record, Name Field>
void the_model_does_not_take_the_field_type();
template <class Record, Name Field>
void a_map_field_cannot_have_a_state_tag();
template <class Record, Name Field>
void a_list_field_needs_a_state_tag();
template <class Record, Name Field>
void a_map_value_must_be_a_record();
template <class Record, Name Field>
void the_state_type_must_be_in_or_out();
template <class Record, Name Field>
void a_record_cannot_contain_itself();

}  // namespace model_rule

namespace model_check {

using record::Kind;
using record::detail::Shape;

template <class T>
inline constexpr bool kReference = Shape<T>::kKind == Kind::kReference;
template <class T>
inline constexpr bool kList = Shape<T>::kKind == Kind::kList;
template <class T>
inline constexpr bool kListOrArray = Shape<T>::kKind == Kind::kList || Shape<T>::kKind == Kind::kArray;

// T with one reference level taken off, when it has one.
template <class T, bool = kReference<T>>
struct Deref {
  using Type = T;
};
template <class T>
struct Deref<T, true> {
  using Type = std::remove_cv_t<typename Shape<T>::Element>;
};
template <class T>
using DerefT = typename Deref<T>::Type;
// The element of a list or array, the value of a map; T itself otherwise.
template <class T,
          bool = Shape<T>::kKind == Kind::kList || Shape<T>::kKind == Kind::kArray || Shape<T>::kKind == Kind::kMap>
struct Inner {
  using Type = T;
};
template <class T>
struct Inner<T, true> {
  using Type = std::remove_cv_t<typename Shape<T>::Element>;
};
template <class T>
using InnerT = typename Inner<T>::Type;

template <class T>
inline constexpr bool kScalarName = std::is_same_v<T, int> || std::is_same_v<T, std::string> || std::is_same_v<T, bool>;

// Whether the walk stops at a field of type T: its display name is one of
// "int", "string", "bool", "[]int", "[]string", "[]bool".
template <class T>
constexpr bool Basic() {
  using T1 = DerefT<T>;
  if constexpr (kList<T1>) return kScalarName<DerefT<InnerT<T1>>>;
  else return kScalarName<DerefT<T1>>;
}

// The "state" value's type part: before a comma, or empty for "sensitive" alone.
constexpr std::string_view StateType(std::string_view state) {
  const std::string_view type = record::BeforeComma(state);
  return type == "sensitive" && state.find(',') == std::string_view::npos ? std::string_view() : type;
}

template <class P, std::size_t I>
inline constexpr auto kField = std::get<I>(record::detail::kDescription<P>.fields);
template <class P, std::size_t I>
using FieldType = std::remove_cv_t<typename std::remove_cvref_t<decltype(kField<P, I>)>::Member>;
template <class P, std::size_t I>
inline constexpr model_rule::Name<kField<P, I>.name.size() + 1> kFieldName = [] {
  model_rule::Name<kField<P, I>.name.size() + 1> name{};
  for (std::size_t i = 0; i < kField<P, I>.name.size(); ++i) name.text[i] = kField<P, I>.name[i];
  return name;
}();

// Whether field I of P is described by the model: a "json" key that is not
// empty or "-" (and, under "data", not "adapters" or "stages").
template <class P, std::size_t I, bool kFirstLevel>
constexpr bool Described() {
  const std::string_view key = record::BeforeComma(kField<P, I>.json());
  if (key.empty() || key == "-") return false;
  return !kFirstLevel || (key != "adapters" && key != "stages");
}

template <class P, std::size_t I>
constexpr void CheckResource() {
  constexpr std::string_view type = StateType(kField<P, I>.state());
  if constexpr (type.empty()) model_rule::a_scalar_of_a_nested_record_needs_a_state_tag<P, kFieldName<P, I>>();
  else if constexpr (type != "in" && type != "out") model_rule::the_state_type_must_be_in_or_out<P, kFieldName<P, I>>();
}

template <class P, std::size_t I, bool kOnly, class... Path>
constexpr void CheckTask();

// The fields of the record R reached through field I of P.
template <class R, bool kTypeMode, bool kOnly, class... Path, std::size_t... J>
constexpr void CheckFields(std::index_sequence<J...>) {
  auto one = []<std::size_t K>(std::integral_constant<std::size_t, K>) {
    if constexpr (Described<R, K, false>()) {
      if constexpr (!Basic<FieldType<R, K>>()) CheckTask<R, K, kOnly, Path..., R>();
      else if constexpr (!kTypeMode) CheckResource<R, K>();
    }
  };
  (one(std::integral_constant<std::size_t, J>{}), ...);
}

// The walk's task for field I of P, as the model step processes it.
template <class P, std::size_t I, bool kOnly, class... Path>
constexpr void CheckTask() {
  using F = FieldType<P, I>;
  constexpr bool annotated = !kField<P, I>.state().empty();
  constexpr bool array = kListOrArray<F>;
  using A = std::conditional_t<array, InnerT<F>, F>;
  using Ref = DerefT<A>;
  constexpr bool map = Shape<Ref>::kKind == Kind::kMap;
  using R = std::conditional_t<map, DerefT<InnerT<Ref>>, Ref>;
  if constexpr (array && !annotated && !kOnly) {
    model_rule::a_list_field_needs_a_state_tag<P, kFieldName<P, I>>();
  } else if constexpr (map && annotated) {
    model_rule::a_map_field_cannot_have_a_state_tag<P, kFieldName<P, I>>();
  } else if constexpr (map && !record::Described<R>) {
    model_rule::a_map_value_must_be_a_record<P, kFieldName<P, I>>();
  } else if constexpr (!record::Described<R>) {
    model_rule::the_model_does_not_take_the_field_type<P, kFieldName<P, I>>();
  } else if constexpr ((std::is_same_v<R, Path> || ...)) {
    model_rule::a_record_cannot_contain_itself<P, kFieldName<P, I>>();
  } else {
    CheckFields<R, kOnly || annotated, array || kOnly, Path...>(
        std::make_index_sequence<record::detail::FieldCount<R>()>{});
    if constexpr (!kOnly && annotated) CheckResource<P, I>();
  }
}

template <class T, std::size_t... I>
constexpr void CheckData(std::index_sequence<I...>) {
  auto one = []<std::size_t K>(std::integral_constant<std::size_t, K>) {
    if constexpr (Described<T, K, true>()) {
      if constexpr (Basic<FieldType<T, K>>())
        model_rule::a_scalar_cannot_stand_directly_under_data<T, kFieldName<T, K>>();
      else CheckTask<T, K, false, T>();
    }
  };
  (one(std::integral_constant<std::size_t, I>{}), ...);
}

}  // namespace model_check

// True when the state record T keeps every model rule that its declaration
// decides; otherwise the call fails the build, naming the rule and the field.
template <class T>
constexpr bool ModelRulesHold() {
  if constexpr (record::CheckDescribed<T>() && record::Described<T>) {
    model_check::CheckData<T>(std::make_index_sequence<record::detail::FieldCount<T>()>{});
  }
  return true;
}

}  // namespace tpa::sdk
