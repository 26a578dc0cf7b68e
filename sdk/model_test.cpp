#include "tpa/sdk/internal/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tpa/json/internal/codec.h"
#include "tpa/platform/args.h"
#include "tpa/sdk/internal/adapter.h"
#include "tpa/sdk/model_check.h"
#include "tpa/sdk/testing.h"
#include "tpa/tests/support/log_capture.h"
#include "tpa/tests/support/status.h"

namespace tpa::sdk {
namespace {

using record::TypeInfo;
using record::TypeOf;

// An annotation text as a template argument.
template <std::size_t N>
struct Annotation {
  // N is deduced from the literal and counts its terminating zero, which is copied too.
  constexpr Annotation(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit by design
  // Leaves out the terminating zero: the literal "abc" has N = 4 and a view of 3 characters.
  constexpr std::string_view view() const { return {text, N - 1}; }
  // Public because a class used as a template parameter's type may have no private members.
  char text[N];
};

// A record "test.One" with one field, Value, of type M annotated with `kTag`:
// One<std::string, R"(json:"v" state:"in")">.
template <class M, Annotation kTag>
struct One {
  M Value{};
  // All instances are named "test.One" but are distinct types, so a One inside another One is not
  // taken for a record that contains itself.
  friend constexpr auto DescribeRecord(record::Tag<One>) {
    return record::Record<One>("test.One", record::Field("Value", &One::Value, kTag.view()));
  }
};

// Has a basic field without a state annotation: walking it for resources fails at "host", which
// several failure cases rely on.
struct Mirror {
  std::string Host;
  friend constexpr auto DescribeRecord(record::Tag<Mirror>) {
    return record::Record<Mirror>("test.Mirror", record::Field("Host", &Mirror::Host, R"(json:"host")"));
  }
};

class ModelWalk : public ::testing::Test {
 protected:
  // Adds to the fixture's model, so a second call in one test would mix the results of both.
  Error Walk(const TypeInfo& state) { return parseStructTagsFromType(model_, state); }

  // Each entry as "key: type, description[, sensitive]".
  static std::vector<std::string> Flat(const std::map<std::string, CustomField>& fields) {
    // The map is ordered by key, so the lines come out sorted, whatever order the walk added them
    // in. An empty description leaves the comma and space at the end, as in "spare: Limits, ".
    std::vector<std::string> out;
    for (const auto& [key, f] : fields) {
      out.push_back(key + ": " + f.Type + ", " + f.Description + (f.IsSensitive ? ", sensitive" : ""));
    }
    return out;
  }

  // A model made while the program was invoked as /opt/bin/my-adapter/.
  static AdapterModel FreshModel() {
    // Has to come first, as NewAdapterModel reads the command from the process arguments. The
    // trailing slash is dropped, which leaves "my-adapter".
    platform::SetArgs(std::vector<std::string>{"/opt/bin/my-adapter/"});
    return NewAdapterModel();
  }

  AdapterModel model_ = FreshModel();
  test::LevelMessageCapture log_;
};

TEST(NewAdapterModel, CommandIsTheBaseNameOfTheProgram) {
  struct Case {
    std::string program, command;
  } cases[] = {
      {"/opt/bin/my-adapter", "my-adapter"},
      {"/opt/bin/my-adapter//", "my-adapter"},
      {"prog", "prog"},
      {"", "."},
      {"///", "/"},
  };
  for (const auto& c : cases) {
    platform::SetArgs(std::vector<std::string>{c.program, "state.json"});
    const AdapterModel model = NewAdapterModel();
    EXPECT_EQ(model.Config.Command, std::vector<std::string>{c.command}) << c.program;
    EXPECT_EQ(model.Stage, "STAGE_PLACE_HOLDER");
  }
}

struct Empty {
  friend constexpr auto DescribeRecord(record::Tag<Empty>) { return record::Record<Empty>("test.Empty"); }
};

TEST_F(ModelWalk, ARecordWithoutFieldsGivesAnEmptyModel) {
  ASSERT_OK(Walk(TypeOf<Empty>()));
  Result<std::string> text = json::Marshal(model_, /*indent=*/true);
  ASSERT_OK(text);
  EXPECT_EQ(text.value(), R"({
  "name": "",
  "type": "",
  "stage": "STAGE_PLACE_HOLDER",
  "config": {
    "command": [
      "my-adapter"
    ],
    "in": null,
    "out": null
  },
  "types": {},
  "model": {}
}
)");
  EXPECT_TRUE(log_.lines().empty());
}

struct Skipping {
  std::string Adapters, Stages, Hidden, NoKey;
  friend constexpr auto DescribeRecord(record::Tag<Skipping>) {
    return record::Record<Skipping>("test.Skipping",
                                    record::Field("Adapters", &Skipping::Adapters, R"(json:"adapters")"),
                                    record::Field("Stages", &Skipping::Stages, R"(json:"stages,omitempty")"),
                                    record::Field("Hidden", &Skipping::Hidden, R"(json:"-")"),
                                    record::Field("NoKey", &Skipping::NoKey, R"(state:"in")"));
  }
};

TEST_F(ModelWalk, FirstLevelFieldsWithoutAKeyOrWithTheEnvelopesKeysAreSkipped) {
  ASSERT_OK(Walk(TypeOf<Skipping>()));
  EXPECT_FALSE(model_.Config.In.has_value());
  EXPECT_TRUE(model_.Model.empty());
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"warning: Field NoKey in Skipping do not have JSON tag"});
}

// Resources of every form, custom types of lists and of annotated records, a
// map level, and two custom types of the same display name.
struct Port {
  int Number = 0;
  friend constexpr auto DescribeRecord(record::Tag<Port>) {
    return record::Record<Port>("test.Port", record::Field("Number", &Port::Number, R"(json:"number")"));
  }
};

struct Host {
  std::string Name, Token;
  std::vector<Port> Ports;
  std::string TokenDesc() { return "Secret token"; }
  friend constexpr auto DescribeRecord(record::Tag<Host>) {
    return record::Record<Host>("test.Host", record::Field("Name", &Host::Name, R"(json:"name" state:"anything")"),
                                record::Field("Token", &Host::Token, R"(json:"token" state:"sensitive")"),
                                record::Field("Ports", &Host::Ports, R"(json:"ports")"))
        .Methods(record::Method("TokenDesc", &Host::TokenDesc));
  }
};

struct Limits {
  int Max = 0;
  friend constexpr auto DescribeRecord(record::Tag<Limits>) {
    return record::Record<Limits>("test.Limits", record::Field("Max", &Limits::Max, R"(json:"max")"));
  }
};

// Another record with the display name Limits: the part before the dot is not in the key of Types,
// so the two compete for one entry.
struct SpareLimits {
  int Min = 0;
  friend constexpr auto DescribeRecord(record::Tag<SpareLimits>) {
    return record::Record<SpareLimits>("spare.Limits", record::Field("Min", &SpareLimits::Min, R"(json:"min")"));
  }
};

struct Pool {
  std::string Region;
  std::vector<Host> Hosts;
  Limits Caps;
  std::string RegionDesc() const { return "Where"; }
  friend constexpr auto DescribeRecord(record::Tag<Pool>) {
    return record::Record<Pool>("test.Pool", record::Field("Region", &Pool::Region, R"(json:"region" state:"in")"),
                                record::Field("Hosts", &Pool::Hosts, R"(json:"hosts" state:"out")"),
                                record::Field("Caps", &Pool::Caps, R"(json:"limits" state:"in,sensitive")"))
        .Methods(record::Method("RegionDesc", &Pool::RegionDesc));
  }
};

struct Fleet {
  Pool Main;
  std::map<std::string, std::optional<One<std::string, R"(json:"url" state:"in")">>> Sites;
  SpareLimits Spare;
  friend constexpr auto DescribeRecord(record::Tag<Fleet>) {
    return record::Record<Fleet>("test.Fleet", record::Field("Main", &Fleet::Main, R"(json:"pool")"),
                                 record::Field("Sites", &Fleet::Sites, R"(json:"sites")"),
                                 record::Field("Spare", &Fleet::Spare, R"(json:"spare" state:"out")"));
  }
};

TEST_F(ModelWalk, DescribesResourcesAndCustomTypes) {
  ASSERT_OK(Walk(TypeOf<Fleet>()));
  // Basic resources come while their record is walked; record and list
  // resources at the end of their own task.
  EXPECT_EQ(model_.Config.In, (std::vector<std::string>{"pool.region", "sites.*.url", "pool.limits.*"}));
  EXPECT_EQ(model_.Config.Out, (std::vector<std::string>{"spare.*", "pool.hosts"}));
  EXPECT_EQ(Flat(model_.Model), (std::vector<std::string>{
                                    "pool.hosts: []Host, ",
                                    "pool.limits: Limits, , sensitive",
                                    "pool.region: string, Where",
                                    "sites.*.url: string, ",
                                    "spare: Limits, ",
                                }));
  std::vector<std::string> types;
  for (const auto& [name, fields] : model_.Types) {
    for (const std::string& f : Flat(fields)) types.push_back(name + "." + f);
  }
  EXPECT_EQ(types, (std::vector<std::string>{
                       "Host.name: string, ",  // any state type is accepted inside a custom type
                       "Host.ports: []Port, ", "Host.token: string, Secret token, sensitive",
                       "Limits.max: int, ",   // pool.limits came after spare and replaced it
                       "Port.number: int, ",  // a list without annotation below an annotated list
                   }));
}

// Both fields have the same type, so the walk meets that record and the one inside it twice.
struct Twice {
  One<One<std::string, R"(json:"v" state:"in")">, R"(json:"inner")"> X, Y;
  friend constexpr auto DescribeRecord(record::Tag<Twice>) {
    return record::Record<Twice>("test.Twice", record::Field("X", &Twice::X, R"(json:"x")"),
                                 record::Field("Y", &Twice::Y, R"(json:"y")"));
  }
};

TEST_F(ModelWalk, ARecordMetInTwoBranchesIsWalkedInBoth) {
  ASSERT_OK(Walk(TypeOf<Twice>()));
  EXPECT_EQ(model_.Config.In, (std::vector<std::string>{"x.inner.v", "y.inner.v"}));
}

TEST_F(ModelWalk, LogsMissingDescriptionsAsWarningsAndGoesOn) {
  ASSERT_OK(Walk(TypeOf<One<One<std::string, R"(json:"v" state:"out")">, R"(json:"l")">>()));
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"warning: cant find description method for Value, please define a method "
                                     "'ValueDesc() string' in One"});
  EXPECT_EQ(Flat(model_.Model), std::vector<std::string>{"l.v: string, "});
}

// Records that hold themselves, directly or through other records.
struct Node {
  std::vector<Node> Children;
  friend constexpr auto DescribeRecord(record::Tag<Node>) {
    return record::Record<Node>("test.Node",
                                record::Field("Children", &Node::Children, R"(json:"children" state:"in")"));
  }
};

// Repeats through a reference, which is stripped before the path check.
struct Chain {
  std::unique_ptr<Chain> Next;
  friend constexpr auto DescribeRecord(record::Tag<Chain>) {
    return record::Record<Chain>("test.Chain", record::Field("Next", &Chain::Next, R"(json:"next")"));
  }
};

// Repeats through a map value. The message still names "t.kids" without ".*", as it uses the
// task's own name.
struct Tree {
  std::map<std::string, Tree> Kids;
  friend constexpr auto DescribeRecord(record::Tag<Tree>) {
    return record::Record<Tree>("test.Tree", record::Field("Kids", &Tree::Kids, R"(json:"kids")"));
  }
};

// Declared ahead for Pong's list. Ping holds a Pong by value, so Pong has to be complete before
// Ping is defined.
struct Ping;
struct Pong {
  std::vector<Ping> Pings;
  friend constexpr auto DescribeRecord(record::Tag<Pong>) {
    return record::Record<Pong>("test.Pong", record::Field("Pings", &Pong::Pings, R"(json:"pings" state:"in")"));
  }
};
struct Ping {
  Pong P;
  friend constexpr auto DescribeRecord(record::Tag<Ping>) {
    return record::Record<Ping>("test.Ping", record::Field("P", &Ping::P, R"(json:"pong")"));
  }
};

TEST_F(ModelWalk, FailsWithTheMessageOfTheFirstProblem) {
  struct Case {
    const TypeInfo& state;
    std::string message;
  } cases[] = {
      {TypeOf<std::string>(), "The state string should be a pointer to a struct"},
      {TypeOf<std::optional<int>>(), "The state int should be a pointer to a struct"},
      {TypeOf<std::vector<Mirror>>(), "The state []Mirror should be a pointer to a struct"},
      {TypeOf<One<std::string, R"(json:"name")">>(), "cannot have first level resources: Value"},
      {TypeOf<One<std::optional<std::string>, R"(json:"name" state:"in")">>(),
       "cannot have first level resources: Value"},
      {TypeOf<One<std::vector<std::string>, R"(json:"names")">>(), "cannot have first level resources: Value"},
      {TypeOf<One<std::vector<Mirror>, R"(json:"items")">>(),
       "parse items of type []Mirror error: array custom type must have state tag"},
      {TypeOf<One<std::array<Mirror, 2>, R"(json:"items")">>(),
       "parse items of type Mirror error: array custom type must have state tag"},
      {TypeOf<One<std::map<std::string, Mirror>, R"(json:"m" state:"in")">>(),
       "parse m of type Mirror error: map field cannot have state tag"},
      {TypeOf<One<std::map<std::string, std::string>, R"(json:"m")">>(),
       "parse m of type string error: map value must be a struct"},
      {TypeOf<One<std::map<std::string, std::vector<Mirror>>, R"(json:"m")">>(),
       "parse m of type []Mirror error: map value must be a struct"},
      {TypeOf<One<Mirror, R"(json:"mirror")">>(), "add resource 'mirror.host' to model error: should have state tag"},
      {TypeOf<One<One<std::string, R"(json:"v" state:"sensitive")">, R"(json:"l")">>(),
       "add resource 'l.v' to model error: should have state tag"},
      {TypeOf<One<One<std::string, R"(json:"v" state:",sensitive")">, R"(json:"l")">>(),
       "add resource 'l.v' to model error: should have state tag"},
      {TypeOf<One<One<std::string, R"(json:"v" state:"input")">, R"(json:"l")">>(),
       "parse state type of resource 'l.v' error: invalid state type 'input', available types are 'in' or 'out'"},
      // Inside an annotated record, a record without annotation is walked for resources.
      {TypeOf<One<One<Mirror, R"(json:"inner")">, R"(json:"o" state:"in")">>(),
       "add resource 'o.inner.host' to model error: should have state tag"},
      {TypeOf<One<One<std::vector<Mirror>, R"(json:"list")">, R"(json:"o" state:"in")">>(),
       "parse o.list of type []Mirror error: array custom type must have state tag"},
      {TypeOf<One<One<std::map<std::string, Mirror>, R"(json:"m")">, R"(json:"l")">>(),
       "add resource 'l.m.*.host' to model error: should have state tag"},
      // Types the walk cannot go into.
      {TypeOf<One<double, R"(json:"ratio")">>(), "parse ratio of type float64 error: unsupported field type"},
      {TypeOf<One<One<long, R"(json:"n" state:"in")">, R"(json:"w")">>(),
       "parse w.n of type int64 error: unsupported field type"},
      {TypeOf<One<One<std::vector<double>, R"(json:"list" state:"in")">, R"(json:"w")">>(),
       "parse w.list of type []float64 error: unsupported field type"},
      {TypeOf<One<std::optional<std::vector<Mirror>>, R"(json:"ref")">>(),
       "parse ref of type *[]test.Mirror error: unsupported field type"},
      {TypeOf<One<std::optional<std::unique_ptr<Mirror>>, R"(json:"refs")">>(),
       "parse refs of type **test.Mirror error: unsupported field type"},
      {TypeOf<One<std::vector<std::vector<Mirror>>, R"(json:"lists" state:"in")">>(),
       "parse lists of type [][]test.Mirror error: unsupported field type"},
      {TypeOf<One<json::RawValue, R"(json:"raw")">>(),
       "parse raw of type json.RawMessage error: unsupported field type"},
      // Records that hold themselves end the walk where they repeat.
      {TypeOf<One<Node, R"(json:"root")">>(), "parse root.children of type test.Node error: the type contains itself"},
      {TypeOf<One<Chain, R"(json:"c")">>(), "parse c.next of type test.Chain error: the type contains itself"},
      {TypeOf<One<Tree, R"(json:"t")">>(), "parse t.kids of type test.Tree error: the type contains itself"},
      {TypeOf<Chain>(), "parse next of type test.Chain error: the type contains itself"},
      {TypeOf<One<Ping, R"(json:"ping")">>(),
       "parse ping.pong.pings of type test.Ping error: the type contains itself"},
  };
  for (const auto& c : cases) {
    AdapterModel model = NewAdapterModel();
    Error err = parseStructTagsFromType(model, c.state);
    EXPECT_EQ(err.message(), c.message) << c.state.name();
  }
}

TEST(ModelStep, PrintsTheModelAndQuitsWithZero) {
  test::LevelMessageCapture log;
  Adapter<One<One<std::string, R"(json:"v" state:"in")">, R"(json:"l")">> adapter("Name", "Kind");
  StringWriter out;
  std::optional<int> quit;
  adapter.model = true;
  adapter.out = &out;
  adapter.quitFn = [&](int code) { quit = code; };
  adapter.handleModel();
  EXPECT_EQ(quit, 0);
  EXPECT_NE(out.text().find(R"("name": "Name",)"), std::string::npos) << out.text();
  // Laid out by hand: clang-format 14 breaks the call after a raw text of several lines.
  // clang-format off
  EXPECT_NE(out.text().find(R"("in": [
      "l.v"
    ],)"), std::string::npos) << out.text();
  // clang-format on
  EXPECT_TRUE(out.text().ends_with("}\n"));
}

// ModelRulesHold against the model step: one table of record shapes, each
// checked both ways, with the verdict that `--model` gives.
//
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
constexpr bool kCompileTimeAccepts = requires {
  typename std::bool_constant<ModelRulesHold<T>()>;
};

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
  std::apply(
      [](const auto&... shape) { (ExpectBothAgree(shape), ...); },
      std::tuple{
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
              "an untagged list of records",
              "parse shape.value of type []One error: array custom type must have state tag"},
          Shape<Data<In<Untagged<std::vector<Untagged<int>>>>>>{
              "an untagged list below a tagged record",
              "parse shape.value.value of type []One error: array custom type must have state tag"},
          Shape<Data<In<std::map<std::string, Untagged<int>>>>>{
              "a tagged map", "parse shape.value of type One error: map field cannot have state tag"},
          Shape<Data<Untagged<std::map<std::string, int>>>>{
              "a map of scalars", "parse shape.value of type int error: map value must be a struct"},
          Shape<Data<In<double>>>{"a floating field",
                                  "parse shape.value of type float64 error: unsupported field type"},
          Shape<Data<In<std::vector<std::vector<int>>>>>{
              "a list of lists", "parse shape.value of type [][]int error: unsupported field type"},
          Shape<Data<In<std::vector<Node>>>>{
              "a record that contains itself",
              "parse shape.value.children of type test.Node error: the type contains itself"},
      });
}

}  // namespace
}  // namespace tpa::sdk
