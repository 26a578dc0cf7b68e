#include "tpa/record/internal/type_info.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tpa/json/internal/codec.h"

namespace tpa::record {
namespace {

struct Item {
  std::string Name;
  friend constexpr auto DescribeRecord(Tag<Item>) {
    return Record<Item>("test.Item", Field("Name", &Item::Name, R"(json:"name")"));
  }
};

// One field has an annotation and the other has none, so the built name shows both forms: a quoted
// tag with escaped inner quotes after Size, and nothing after the type of Label.
struct Pair {
  int Size = 0;
  std::string Label;
  friend constexpr auto DescribeRecord(Tag<Pair>) {
    return Anonymous<Pair>(Field("Size", &Pair::Size, R"(json:"size" state:"out")"), Field("Label", &Pair::Label));
  }
};

// No field is visited, so the closing piece is "}" without a leading blank and the name comes out
// as "struct {}".
struct Empty {
  friend constexpr auto DescribeRecord(Tag<Empty>) { return Anonymous<Empty>(); }
};

enum class Color { kRed };

TEST(TypeInfo, TextNamesFollowTheNotation) {
  struct Case {
    const TypeInfo& type;
    Kind kind;
    std::string name;
  } cases[] = {
      {TypeOf<bool>(), Kind::kBool, "bool"},
      {TypeOf<std::string>(), Kind::kText, "string"},
      {TypeOf<int>(), Kind::kInteger, "int"},
      {TypeOf<std::int32_t>(), Kind::kInteger, "int"},
      {TypeOf<long>(), Kind::kInteger, "int64"},
      {TypeOf<long long>(), Kind::kInteger, "int64"},
      {TypeOf<short>(), Kind::kInteger, "int16"},
      {TypeOf<signed char>(), Kind::kInteger, "int8"},
      {TypeOf<unsigned>(), Kind::kInteger, "uint"},
      {TypeOf<std::uint64_t>(), Kind::kInteger, "uint64"},
      {TypeOf<unsigned long long>(), Kind::kInteger, "uint64"},
      {TypeOf<unsigned short>(), Kind::kInteger, "uint16"},
      {TypeOf<unsigned char>(), Kind::kInteger, "uint8"},
      {TypeOf<float>(), Kind::kFloat, "float32"},
      {TypeOf<double>(), Kind::kFloat, "float64"},
      {TypeOf<const double>(), Kind::kFloat, "float64"},
      {TypeOf<json::RawValue>(), Kind::kOther, "json.RawMessage"},
      {TypeOf<char>(), Kind::kOther, "char"},
      {TypeOf<Item>(), Kind::kRecord, "test.Item"},
      {TypeOf<std::vector<Item>>(), Kind::kList, "[]test.Item"},
      {TypeOf<std::array<Item, 5>>(), Kind::kArray, "[5]test.Item"},
      {TypeOf<std::optional<std::string>>(), Kind::kReference, "*string"},
      {TypeOf<std::unique_ptr<Item>>(), Kind::kReference, "*test.Item"},
      {TypeOf<std::optional<std::vector<Item>>>(), Kind::kReference, "*[]test.Item"},
      {TypeOf<std::vector<std::optional<Item>>>(), Kind::kList, "[]*test.Item"},
      {TypeOf<std::map<std::string, std::optional<Item>>>(), Kind::kMap, "map[string]*test.Item"},
      {TypeOf<std::map<int, std::vector<double>>>(), Kind::kMap, "map[int][]float64"},
      {TypeOf<Pair>(), Kind::kRecord, R"(struct { Size int "json:\"size\" state:\"out\""; Label string })"},
      {TypeOf<std::vector<Pair>>(), Kind::kList,
       R"([]struct { Size int "json:\"size\" state:\"out\""; Label string })"},
      {TypeOf<Empty>(), Kind::kRecord, "struct {}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type.name(), c.name);
    EXPECT_EQ(c.type.kind(), c.kind) << c.name;
  }
  // Other types are named as the compiler spells them.
  EXPECT_EQ(TypeOf<Color>().kind(), Kind::kOther);
  EXPECT_NE(TypeOf<Color>().name().find("Color"), std::string::npos) << TypeOf<Color>().name();
}

TEST(TypeInfo, GivesElementKeyAndValueTypes) {
  const TypeInfo& map = TypeOf<std::map<std::string, std::optional<Item>>>();
  ASSERT_NE(map.key(), nullptr);
  EXPECT_EQ(map.key(), &TypeOf<std::string>());
  ASSERT_NE(map.element(), nullptr);
  // Two steps are needed: the map's element is the std::optional, whose own element is Item.
  EXPECT_EQ(map.element()->element(), &TypeOf<Item>());
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((TypeOf<std::array<int, 3>>().length()), 3u);
  EXPECT_EQ(TypeOf<std::vector<Item>>().key(), nullptr);
  EXPECT_EQ(TypeOf<Item>().element(), nullptr);
  EXPECT_EQ(TypeOf<int>().element(), nullptr);
}

TEST(TypeInfo, FieldsCarryNameTypeAndAnnotations) {
  const std::vector<FieldInfo>& fields = TypeOf<Pair>().fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "Size");
  EXPECT_EQ(&fields[0].type(), &TypeOf<int>());
  EXPECT_EQ(fields[0].tag, R"(json:"size" state:"out")");
  EXPECT_EQ(fields[0].json, "size");
  EXPECT_EQ(fields[0].state, "out");
  EXPECT_EQ(fields[1].name, "Label");
  EXPECT_EQ(fields[1].json, "");
  EXPECT_EQ(fields[1].state, "");
}

// A record that holds itself through a list, a reference and a map, and an
// anonymous one that holds itself: their descriptors are still built.
struct Node {
  std::vector<Node> Children;
  std::unique_ptr<Node> Next;
  std::map<std::string, Node> Named;
  friend constexpr auto DescribeRecord(Tag<Node>) {
    return Record<Node>("test.Node", Field("Children", &Node::Children), Field("Next", &Node::Next),
                        Field("Named", &Node::Named));
  }
};

struct Loop {
  std::vector<Loop> Again;
  friend constexpr auto DescribeRecord(Tag<Loop>) { return Anonymous<Loop>(Field("Again", &Loop::Again)); }
};

TEST(TypeInfo, RecordsThatHoldThemselvesHaveDescriptors) {
  const TypeInfo& node = TypeOf<Node>();
  ASSERT_EQ(node.fields().size(), 3u);
  // Fields hold the address of TypeOf rather than its result, so building Node's descriptor does
  // not re-enter its own static initialisation. The lookup happens here, once that descriptor is
  // complete.
  EXPECT_EQ(node.fields()[0].type().element(), &node);
  EXPECT_EQ(node.fields()[1].type().element(), &node);
  EXPECT_EQ(node.fields()[2].type().element(), &node);
  // Naming Loop sets its building flag, then names the field's type as "[]" plus the name of Loop
  // again. That inner call finds the flag set and returns "struct {...}", which ends the
  // recursion.
  EXPECT_EQ(TypeOf<Loop>().name(), "struct { Again []struct {...} }");
}

struct Probe {
  int count = 0;
  int ByValue = 0, ByReference = 0, WithParam = 0, Pair = 0, Triple = 0, Nothing = 0, Number = 0, lower = 0;
  std::string ByValueDesc() const { return "by value " + std::to_string(count); }
  std::string ByReferenceDesc() { return "by reference " + std::to_string(++count); }
  std::string WithParamDesc(int) const { return "never called"; }
  std::pair<std::string, int> PairDesc() const { return {"first", 2}; }
  std::tuple<int, std::string, bool> TripleDesc() const { return {1, "x", true}; }
  void NothingDesc() const {}
  int NumberDesc() const noexcept { return 4; }
  std::string lowerDesc() const { return "hidden"; }
  friend constexpr auto DescribeRecord(Tag<Probe>) {
    return Record<Probe>("test.Probe", Field("ByValue", &Probe::ByValue), Field("ByReference", &Probe::ByReference),
                         Field("WithParam", &Probe::WithParam), Field("Pair", &Probe::Pair),
                         Field("Triple", &Probe::Triple), Field("Nothing", &Probe::Nothing),
                         Field("Number", &Probe::Number), Field("lower", &Probe::lower))
        .Methods(Method("ByValueDesc", &Probe::ByValueDesc), Method("ByReferenceDesc", &Probe::ByReferenceDesc),
                 Method("WithParamDesc", &Probe::WithParamDesc), Method("PairDesc", &Probe::PairDesc),
                 Method("TripleDesc", &Probe::TripleDesc), Method("NothingDesc", &Probe::NothingDesc),
                 Method("NumberDesc", &Probe::NumberDesc), Method("lowerDesc", &Probe::lowerDesc));
  }
};

// The text comes from the first result only. PairDesc therefore yields "first", while TripleDesc
// yields nothing although its second result is a string.
TEST(TypeInfo, DescriptionFunctionsReportTheirShapeAndRunOnAFreshRecord) {
  struct Case {
    std::string name;
    Receiver receiver;
    std::size_t params, results;
    std::string result_name;
    std::optional<std::string> result;
  } cases[] = {
      {"ByValueDesc", Receiver::kValue, 0, 1, "string", "by value 0"},
      {"ByReferenceDesc", Receiver::kReference, 0, 1, "string", "by reference 1"},
      {"WithParamDesc", Receiver::kValue, 1, 1, "string", std::nullopt},
      {"PairDesc", Receiver::kValue, 0, 2, "string", "first"},
      {"TripleDesc", Receiver::kValue, 0, 3, "int", std::nullopt},
      {"NothingDesc", Receiver::kValue, 0, 0, "", std::nullopt},
      {"NumberDesc", Receiver::kValue, 0, 1, "int", std::nullopt},
  };
  const TypeInfo& type = TypeOf<Probe>();
  for (const auto& c : cases) {
    const MethodInfo* m = type.FindMethod(c.name, c.receiver);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->params, c.params) << c.name;
    EXPECT_EQ(m->results, c.results) << c.name;
    EXPECT_EQ(m->result_name, c.result_name) << c.name;
    EXPECT_EQ(m->invoke(), c.result) << c.name;
    EXPECT_EQ(m->invoke(), c.result) << c.name << ": a second call sees a fresh record again";
  }
}

TEST(TypeInfo, FindMethodKeepsReceiversApartAndNeedsAnUpperCaseName) {
  const TypeInfo& type = TypeOf<Probe>();
  EXPECT_EQ(type.FindMethod("ByValueDesc", Receiver::kReference), nullptr);
  EXPECT_EQ(type.FindMethod("ByReferenceDesc", Receiver::kValue), nullptr);
  // This function is registered, but the check of the first letter returns null before the list is
  // searched.
  EXPECT_EQ(type.FindMethod("lowerDesc", Receiver::kValue), nullptr);
  EXPECT_EQ(type.FindMethod("Missing", Receiver::kValue), nullptr);
  // Neither a record declared without methods nor a scalar has anything in its method list, so the
  // search ends with null.
  EXPECT_EQ(TypeOf<Item>().FindMethod("NameDesc", Receiver::kValue), nullptr);
  EXPECT_EQ(TypeOf<int>().FindMethod("NameDesc", Receiver::kValue), nullptr);
}

TEST(TypeInfo, UpperCaseBeyondAscii) {
  // Beyond ASCII the answer comes from the C.UTF-8 locale. Where that locale cannot be created the
  // function returns false, and this check and the next one fail.
  EXPECT_TRUE(detail::StartsUpperCase("Éclair"));
  EXPECT_TRUE(detail::StartsUpperCase("Δelta"));
  EXPECT_FALSE(detail::StartsUpperCase("élan"));
  EXPECT_FALSE(detail::StartsUpperCase("_Name"));
  // In Latin-1 this single byte would be an upper-case letter. In UTF-8 it only opens a two-byte
  // sequence, so it must not count as one.
  EXPECT_FALSE(detail::StartsUpperCase("\xC9"));  // not UTF-8
  EXPECT_FALSE(detail::StartsUpperCase(""));
}

}  // namespace
}  // namespace tpa::record
