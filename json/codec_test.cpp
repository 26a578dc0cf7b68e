#include "tpa/json/internal/codec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/writer.h"
#include "tpa/tests/support/status.h"

namespace tpa::json {
namespace {

// Name lacks omitempty, so an empty one is still written as "name":"", while a zero Count is left
// out.
struct Inner {
  std::string Name;
  int Count = 0;
  friend constexpr auto DescribeRecord(record::Tag<Inner>) {
    return record::Record<Inner>("test.Inner", record::Field("Name", &Inner::Name, R"(json:"name")"),
                                 record::Field("Count", &Inner::Count, R"(json:"count,omitempty")"));
  }
};

struct Outer {
  Inner In;
  std::vector<std::string> List;
  std::map<std::string, Inner> Map;
  std::optional<Inner> Ref;
  std::vector<RawValue> Raw;
  bool Flag = false;
  double Ratio = 0;
  std::string Hidden;
  std::string Untagged;
  friend constexpr auto DescribeRecord(record::Tag<Outer>) {
    return record::Record<Outer>("test.Outer", record::Field("In", &Outer::In, R"(json:"in,omitempty")"),
                                 record::Field("List", &Outer::List, R"(json:"list,omitempty")"),
                                 record::Field("Map", &Outer::Map, R"(json:"map,omitempty")"),
                                 record::Field("Ref", &Outer::Ref, R"(json:"ref,omitempty")"),
                                 record::Field("Raw", &Outer::Raw, R"(json:"raw,omitempty")"),
                                 record::Field("Flag", &Outer::Flag, R"(json:"flag,omitempty" state:"in")"),
                                 record::Field("Ratio", &Outer::Ratio, R"(json:"ratio,omitempty")"),
                                 record::Field("Hidden", &Outer::Hidden, R"(json:"-")"),
                                 record::Field("Untagged", &Outer::Untagged));
  }
};

// The assertions run at compile time, which also proves that Lookup and HasOption work in constant
// expressions.
TEST(RecordAnnotations, LookupFollowsTheKeyValueForm) {
  static_assert(record::Lookup(R"(json:"path,omitempty" state:"in,sensitive")", "json") == "path,omitempty");
  static_assert(record::Lookup(R"(json:"path" state:"in,sensitive")", "state") == "in,sensitive");
  static_assert(record::Lookup(R"(json:"path")", "state").empty());
  static_assert(record::Lookup("", "json").empty());
  static_assert(record::HasOption("x,omitempty", "omitempty"));
  // The first item of a list is the key itself, so a lone "omitempty" names a member and sets no
  // option.
  static_assert(!record::HasOption("omitempty", "omitempty"));
}

TEST(Unmarshal, FillsMembersAndSkipsUnknownKeys) {
  Outer o;
  ASSERT_OK(Unmarshal(R"({"in":{"name":"a","count":2,"x":{"deep":[1]}},"list":["p","q"],
      "map":{"k":{"name":"m"}},"ref":{"name":"r"},"raw":[ {"a" : 1}, null ],"flag":true,
      "ratio":0.25,"-":"h","Hidden":"h","Untagged":"u","unknown":[{}]})",
                      o));
  EXPECT_EQ(o.In.Name, "a");
  EXPECT_EQ(o.In.Count, 2);
  EXPECT_EQ(o.List, (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(o.Map.at("k").Name, "m");
  ASSERT_TRUE(o.Ref.has_value());
  EXPECT_EQ(o.Ref->Name, "r");
  ASSERT_EQ(o.Raw.size(), 2u);
  EXPECT_EQ(o.Raw[0].text, R"({"a" : 1})");
  EXPECT_EQ(o.Raw[1].text, "null");
  EXPECT_TRUE(o.Flag);
  EXPECT_EQ(o.Ratio, 0.25);
  EXPECT_EQ(o.Hidden, "");  // a "-" key keeps the member out of JSON
  EXPECT_EQ(o.Untagged, "u");
}

TEST(Unmarshal, KeysFallBackToCaseInsensitiveMatch) {
  struct Case {
    std::string_view key;
    bool matches;
  } cases[] = {
      {"name", true}, {"NAME", true}, {"nAmE", true}, {"nam", false}, {"names", false}, {"n\xc3\xa1me", false},
  };
  for (const auto& c : cases) {
    Inner in;
    ASSERT_OK(Unmarshal("{\"" + std::string(c.key) + "\":\"v\"}", in)) << c.key;
    EXPECT_EQ(in.Name == "v", c.matches) << c.key;
  }
  EXPECT_TRUE(KeyFoldEquals("\xc5\xbftages", "stages"));  // U+017F long s
  // A literal split where a \x escape ends stays on one line (clang-format 14 breaks it).
  // clang-format off
  EXPECT_TRUE(KeyFoldEquals("\xe2\x84\xaa" "ey", "key"));   // U+212A Kelvin sign
  // clang-format on
  EXPECT_FALSE(KeyFoldEquals("\xe2\x84\xaa", "kk"));
}

struct Two {
  std::string Lower, Upper;
  friend constexpr auto DescribeRecord(record::Tag<Two>) {
    return record::Record<Two>("test.Two", record::Field("Lower", &Two::Lower, R"(json:"k")"),
                               record::Field("Upper", &Two::Upper, R"(json:"K")"));
  }
};

TEST(Unmarshal, ExactKeyWinsOverFoldedKey) {
  Two two;
  ASSERT_OK(Unmarshal(R"({"K":"up"})", two));
  EXPECT_EQ(two.Upper, "up");
  EXPECT_EQ(two.Lower, "");
}

TEST(Unmarshal, NullKeepsScalarsAndRecordsAndEmptiesContainers) {
  Outer o;
  o.In.Name = "keep";
  o.List = {"x"};
  o.Map["k"] = {};
  o.Ref = Inner{};
  o.Flag = true;
  ASSERT_OK(Unmarshal(R"({"in":null,"list":null,"map":null,"ref":null,"flag":null})", o));
  EXPECT_EQ(o.In.Name, "keep");
  EXPECT_TRUE(o.List.empty());
  EXPECT_TRUE(o.Map.empty());
  EXPECT_FALSE(o.Ref.has_value());
  EXPECT_TRUE(o.Flag);
}

// For 1.5 the integer parse stops at the point with text left over, and 99999999999 is beyond a
// 32-bit int. The trailing text is noticed after the object has been decoded in full, yet still
// before the target is replaced.
TEST(Unmarshal, FailuresLeaveTheTargetAsItWas) {
  struct Case {
    std::string text, want_in_message;
  } cases[] = {
      {R"({"flag":"yes"})", "cannot read string into bool field flag"},
      {R"({"in":{"name":3}})", "cannot read number into string field in.name"},
      {R"({"in":{"count":1.5}})", "integer"},
      {R"({"in":{"name":"x","count":1.5}})", "integer"},  // after a member was read
      {R"({"in":{"count":99999999999}})", "integer"},
      {R"({"list":{}})", "cannot read object into list field list"},
      {R"({"map":{"k":[]}})", "field map.k"},
      {R"([])", "cannot read array into object field (top level)"},
      {R"({"in":{}} trailing)", "after the value"},
      {R"({"in":)", "end of input"},
  };
  for (const auto& c : cases) {
    Outer o;
    o.In.Name = "before";
    const Error err = Unmarshal(c.text, o);
    ASSERT_FALSE(err.ok()) << c.text;
    // Dotted names such as in.name come from the decoder's path, which grows by one key at each
    // nested member or map entry.
    EXPECT_NE(err.message().find(c.want_in_message), std::string::npos) << err.message();
    EXPECT_EQ(o.In.Name, "before") << c.text;
  }
}

TEST(Marshal, WritesDeclarationOrderSortedMapsAndLeavesOutEmptyMembers) {
  Outer o;
  EXPECT_EQ(Marshal(o, false).value(), R"({"in":{"name":""},"Untagged":""})");
  o.In = {"n", 3};
  o.Map["b"] = {"2", 0};
  // Inserted after "b" but written before it: map entries follow byte order, where "B" is 0x42 and
  // "b" is 0x62.
  o.Map["B"] = {"1", 0};
  o.Raw = {{"{ \"z\" : [ 1 , 2 ] ,\"a\":\"<\" }"}};
  o.Flag = true;
  EXPECT_EQ(Marshal(o, true).value(), R"({
  "in": {
    "name": "n",
    "count": 3
  },
  "map": {
    "B": {
      "name": "1"
    },
    "b": {
      "name": "2"
    }
  },
  "raw": [
    {
      "z": [
        1,
        2
      ],
      "a": "\u003c"
    }
  ],
  "flag": true,
  "Untagged": ""
}
)");
}

TEST(Marshal, AnInvalidRawValueFailsTheWholeText) {
  for (std::string bad : {"", "{", "1 2", "[1,]"}) {
    Outer o;
    // The list holds one element, so omitempty doesn't drop it even when that element's text is
    // empty, and the bad text reaches the writer.
    o.Raw = {{bad}};
    EXPECT_FALSE(Marshal(o, true).ok()) << bad;
  }
}

TEST(Marshal, NonFiniteNumbersFail) {
  Outer o;
  // Infinity isn't zero, so omitempty keeps the member and the writer has to reject it: JSON has
  // no form for it.
  o.Ratio = 1.0 / 0.0;
  EXPECT_FALSE(Marshal(o, false).ok());
}

}  // namespace
}  // namespace tpa::json

namespace tpa::json {
namespace {

// A text is bounded as a whole, whatever makes it long: a list of many texts,
// or a deep value whose laid-out lines grow with their depth. In pieces the
// walk stops soon after the limit, however long the whole text would be.
TEST(EncodeValue, AnyTextPastTheLimitFailsAndStopsSoonAfterIt) {
  Outer wide;
  wide.List.assign(2000, "abc");
  Outer deep;
  deep.Raw = {{std::string(500, '[') + std::string(500, ']')}};  // about 500 KB laid out
  for (const Outer* o : {&wide, &deep}) {
    const record::TypeTable& type = *record::TableOf<Outer>();
    const auto whole = EncodeValue(type, o, true);
    ASSERT_OK(whole.error());
    const std::size_t size = whole.value().front().size();
    for (const std::size_t piece : {std::size_t{0}, std::size_t{64}}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, pieces of " + std::to_string(piece));
      EXPECT_OK(EncodeValue(type, o, true, piece, size).error());
      const auto over = EncodeValue(type, o, true, piece, size - 1);
      EXPECT_EQ(over.error().message(), "text is larger than the limit of " + std::to_string(size - 1) + " bytes");
      EXPECT_NE(over.error().As<TooLargeRep>(), nullptr);
    }
  }
  // Stopped soon after the limit: members further on are never reached (this
  // one would fail the text otherwise), and a raw value is left within a piece
  // and two lines of it.
  Outer stopped = wide;
  stopped.Ratio = std::nan("");
  EXPECT_NE(EncodeValue(*record::TableOf<Outer>(), &stopped, true, 64, 1000).error().As<TooLargeRep>(), nullptr);
  for (const std::size_t limit : {1000, 400000}) {  // as it opens levels, and as it closes them
    std::string out;
    std::vector<std::string> pieces;
    Writer w(out, true);
    w.SpillInto(pieces, 64);
    w.LimitTo(limit);
    EXPECT_NE(CopyValue(deep.Raw[0].text, w).As<TooLargeRep>(), nullptr) << limit;
    EXPECT_LE(w.size(), limit + 64 + 2 * 1002) << limit;
  }
}

TEST(MarshalPieces, JoinsToTheSameText) {
  Outer o;
  o.In = {"name", 1};
  // Names of 0 to 49 characters make entries of varying length, so piece boundaries fall at
  // different places within them.
  for (int i = 0; i < 50; ++i) {
    std::string key = "k";
    key += std::to_string(i);
    o.Map[key] = {std::string(static_cast<std::size_t>(i), 'x'), i};
  }
  o.Raw = {{R"({"a":[1,2,{"b":"<c>"}]})"}};
  const std::string whole = Marshal(o, true).value();
  const auto pieces = MarshalPieces(o, true, 64).value();
  // Guards against a trivial pass: a single unsplit piece would join to the same text as well.
  EXPECT_GT(pieces.size(), 10u);
  std::string joined;
  for (const auto& p : pieces) joined += p;
  EXPECT_EQ(joined, whole);
}

}  // namespace
}  // namespace tpa::json
