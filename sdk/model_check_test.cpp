// ModelRulesHold against the model step: one table of record shapes, each
// checked both ways, with the verdict that `--model` gives.
#include "tpa/sdk/model_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tpa/json/raw_value.h"
#include "tpa/sdk/testing.h"

namespace tpa::sdk {
namespace {

// An annotation text as a template argument.
template <std::size_t N>
struct Annotation {
  constexpr Annotation(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit by design
  constexpr std::string_view view() const { return {text, N - 1}; }
  char text[N];
};

// A record "test.One" with one field, Value, of type M annotated with `kTag`,
// and a description (so that the model warns of nothing).
template <class M, Annotation kTag>
struct One {
  M Value{};
  friend constexpr auto DescribeRecord(record::Tag<One>) {
    return record::Record<One>("test.One", record::Field("Value", &One::Value, kTag.view(), "A value"));
  }
};

// A state record whose "shape" section follows a section that keeps every
// rule, so a refusal comes after the walk has added a resource.
template <class Shape>
struct Data {
  One<int, R"(json:"value" state:"in")"> Good;
  Shape Section;
  friend constexpr auto DescribeRecord(record::Tag<Data>) {
    return record::Record<Data>("test.Data", record::Field("Good", &Data::Good, R"(json:"good")"),
                                record::Field("Section", &Data::Section, R"(json:"shape")"));
  }
};

// A record that contains itself through a list.
struct Node {
  std::vector<Node> Children;
  friend constexpr auto DescribeRecord(record::Tag<Node>) {
    return record::Record<Node>("test.Node", record::Field("Children", &Node::Children, R"(json:"children")", "Below"));
  }
};

inline constexpr Annotation kIn = R"(json:"value" state:"in")";
inline constexpr Annotation kKey = R"(json:"value")";
template <class M>
using In = One<M, kIn>;
template <class M>
using Untagged = One<M, kKey>;

// The compile-time check's verdict as a value: a broken rule makes
// ModelRulesHold<T>() no constant expression, which GCC and Clang take as a
// substitution failure here.
template <class T>
constexpr bool kCompileTimeAccepts = requires { typename std::bool_constant<ModelRulesHold<T>()>; };

template <class State>
struct Shape {
  std::string_view name;
  std::string_view refusal;  // what --model says; empty when it accepts the record
};

template <class State>
void ExpectBothAgree(const Shape<State>& shape) {
  const bool accepted = shape.refusal.empty();
  EXPECT_EQ(kCompileTimeAccepts<State>, accepted) << "compile time: " << shape.name;
  testing::Harness<State> harness("Model", "Test");
  const testing::Outcome<State> run = harness.Model();
  EXPECT_EQ(run.exit_code, accepted ? 0 : 1) << "run time: " << shape.name << "\n" << run.out;
  if (!accepted) {
    EXPECT_EQ(run.log.plain.empty() ? "" : run.log.plain.back(), shape.refusal) << shape.name;
    EXPECT_TRUE(run.model.empty()) << shape.name;  // nothing of a failed walk is given
  }
}

TEST(ModelRules, TheCompileTimeCheckAndTheModelStepAgreeOnEveryShape) {
  std::apply([](const auto&... shape) { (ExpectBothAgree(shape), ...); }, std::tuple{
      // What both accept.
      Shape<Data<In<int>>>{"tagged scalars", ""},
      Shape<Data<One<std::optional<bool>, R"(json:"value" state:"out,sensitive")">>>{"an optional scalar", ""},
      Shape<Data<In<std::vector<std::string>>>>{"a tagged list of scalars", ""},
      Shape<Data<One<double, "">>>{"a field without a json key", ""},
      Shape<Data<One<json::RawValue, R"(json:"-")">>>{"a field keyed -", ""},
      Shape<One<std::string, "">>{"a first-level scalar without a json key", ""},
      Shape<One<std::string, R"(json:"adapters")">>{"a first-level scalar keyed adapters", ""},
      Shape<Data<In<Untagged<int>>>>{"a tagged record: its scalars are a type's, untagged", ""},
      Shape<Data<In<One<int, R"(json:"value" state:"input")">>>>{"any state word inside a custom type", ""},
      Shape<Data<In<std::vector<Untagged<std::vector<Untagged<int>>>>>>>{
          "an untagged list inside a tagged list of records", ""},
      Shape<Data<In<std::array<Untagged<int>, 2>>>>{"a tagged array of records", ""},
      Shape<Data<Untagged<std::optional<In<int>>>>>{"an untagged optional record", ""},
      Shape<Data<Untagged<std::map<std::string, In<int>>>>>{"an untagged map of records", ""},
      // What both refuse, in the order of the rule table.
      Shape<In<std::string>>{"a scalar under data", "cannot have first level resources: Value"},
      Shape<Data<Untagged<int>>>{"an untagged scalar in a section",
                                 "add resource 'shape.value' to model error: should have state tag"},
      Shape<Data<One<int, R"(json:"value" state:"sensitive")">>>{
          "sensitive alone", "add resource 'shape.value' to model error: should have state tag"},
      Shape<Data<In<Untagged<Untagged<int>>>>>{
          "an untagged record inside a tagged one is walked for resources",
          "add resource 'shape.value.value.value' to model error: should have state tag"},
      Shape<Data<One<int, R"(json:"value" state:"input")">>>{
          "a state word other than in or out",
          "parse state type of resource 'shape.value' error: invalid state type 'input', available types are 'in' or "
          "'out'"},
      Shape<Data<Untagged<std::vector<In<int>>>>>{
          "an untagged list of records", "parse shape.value of type []One error: array custom type must have state tag"},
      Shape<Data<In<Untagged<std::vector<Untagged<int>>>>>>{
          "an untagged list below a tagged record",
          "parse shape.value.value of type []One error: array custom type must have state tag"},
      Shape<Data<In<std::map<std::string, Untagged<int>>>>>{
          "a tagged map", "parse shape.value of type One error: map field cannot have state tag"},
      Shape<Data<Untagged<std::map<std::string, int>>>>{
          "a map of scalars", "parse shape.value of type int error: map value must be a struct"},
      Shape<Data<In<double>>>{"a floating field", "parse shape.value of type float64 error: unsupported field type"},
      Shape<Data<In<std::vector<std::vector<int>>>>>{
          "a list of lists", "parse shape.value of type [][]int error: unsupported field type"},
      Shape<Data<In<std::vector<Node>>>>{
          "a record that contains itself",
          "parse shape.value.children of type test.Node error: the type contains itself"},
  });
}

}  // namespace
}  // namespace tpa::sdk
