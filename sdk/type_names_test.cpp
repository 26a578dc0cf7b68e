#include "tpa/sdk/type_names.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "tpa/tests/support/log_capture.h"
#include "tpa/tests/support/status.h"

namespace tpa::sdk {
namespace {

using record::FieldInfo;
using record::TypeInfo;
using record::TypeOf;

struct Install {
  std::string Directory;
  friend constexpr auto DescribeRecord(record::Tag<Install>) {
    return record::Record<Install>("teleport.Install",
                                   record::Field("Directory", &Install::Directory, R"(json:"directory")"));
  }
};

// Has no name of its own, so its text name spells out the fields with their annotations unless a
// dotted path supplies a better one.
struct Archive {
  std::string Path;
  friend constexpr auto DescribeRecord(record::Tag<Archive>) {
    return record::Anonymous<Archive>(record::Field("Path", &Archive::Path, R"(json:"path")"));
  }
};

// Differs from Archive in the dot inside the JSON key, which makes that dot the last one in the
// text name.
struct Dotted {
  std::string Path;
  friend constexpr auto DescribeRecord(record::Tag<Dotted>) {
    return record::Anonymous<Dotted>(record::Field("Path", &Dotted::Path, R"(json:"a.b")"));
  }
};

// Used with a dotted path to show that the path does not replace the name of a named record.
struct Mirror {
  std::string Host;
  friend constexpr auto DescribeRecord(record::Tag<Mirror>) {
    return record::Record<Mirror>("jobs.Mirror", record::Field("Host", &Mirror::Host, R"(json:"host")"));
  }
};

TEST(BridgeTypeName, NamesTypesForDisplay) {
  // The name is cut after its last dot, which explains the less obvious rows. A list of lists
  // keeps one "[]", a map of Install shows as "Install", and a map without a dot stays whole.
  // Dotted is cut inside its annotation and leaves the tail b\"" }. A fixed array gets no "[]",
  // because its name does not begin with that mark.
  struct Case {
    std::string dotted;
    const TypeInfo& type;
    std::string want;
  } cases[] = {
      {"", TypeOf<std::string>(), "string"},
      {"", TypeOf<std::optional<std::string>>(), "string"},
      {"", TypeOf<std::vector<std::string>>(), "[]string"},
      {"", TypeOf<std::optional<std::vector<std::string>>>(), "[]string"},
      {"", TypeOf<std::vector<std::optional<std::string>>>(), "[]string"},
      {"", TypeOf<double>(), "float64"},
      {"", TypeOf<int>(), "int"},
      {"", TypeOf<Install>(), "Install"},
      {"", TypeOf<std::optional<Install>>(), "Install"},
      {"", TypeOf<std::vector<Install>>(), "[]Install"},
      {"", TypeOf<std::vector<std::optional<Install>>>(), "[]Install"},
      {"", TypeOf<std::optional<std::vector<Install>>>(), "[]Install"},
      {"", TypeOf<std::vector<std::vector<Install>>>(), "[]Install"},
      {"", TypeOf<std::array<Install, 5>>(), "Install"},
      {"", TypeOf<std::map<std::string, std::optional<Install>>>(), "Install"},
      {"", TypeOf<std::map<std::string, std::string>>(), "map[string]string"},
      {"", TypeOf<Archive>(), R"(struct { Path string "json:\"path\"" })"},
      {"", TypeOf<Dotted>(), R"(b\"" })"},
      {"teleport.downloads", TypeOf<Archive>(), "TeleportDownloads"},
      {"teleport.*", TypeOf<Archive>(), "Teleport"},
      {"jobs.*.meta", TypeOf<Archive>(), "Jobs*Meta"},
      {"a.b.*", TypeOf<Archive>(), "AB"},
      {"my-job.step_two", TypeOf<std::vector<Archive>>(), "[]My-JobStep_two"},
      {"teleport.downloads", TypeOf<std::optional<Archive>>(), "TeleportDownloads"},
      {"source.mirrors", TypeOf<Mirror>(), "Mirror"},
      {"source.mirrors", TypeOf<std::vector<Mirror>>(), "[]Mirror"},
  };
  for (const auto& c : cases) {
    // Prints the path and the full type name, since several rows want the same text.
    EXPECT_EQ(bridgeTypeName(c.dotted, c.type), c.want) << c.dotted << " / " << c.type.name();
  }
}

TEST(BridgeTypeName, TitleCasesEachPartAfterSeparators) {
  struct Case {
    std::string dotted, want;
  } cases[] = {
      {"ab cd", "Ab Cd"},
      {"x1y_z-w", "X1y_z-W"},             // digits and "_" are not separators
      {"already.UPPER", "AlreadyUPPER"},  // nothing is lowered
      {"über.élan", "ÜberÉlan"},
      {"σοφία", "Σοφία"},
      {"\u01C6ungla", "\u01C5ungla"},    // title case, not upper case (U+01C4)
      {"\u10D0\u10D1", "\u10D0\u10D1"},  // Georgian letters are their own title case
      {"a\u00A0b", "A\u00A0B"},          // non-ASCII white space separates
      {"a\u2003b\u3000c", "A\u2003B\u3000C"},
      {"a€b", "A€b"},  // a non-ASCII symbol does not
      // A literal split where a \x escape ends stays on one line (clang-format 14 breaks it).
      // clang-format off
      {"a\xFF" "b", "A\uFFFDb"},            // a byte that is not UTF-8
      // clang-format on
      {".*", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridgeTypeNameOf(c.dotted, "struct {}"), c.want) << c.dotted;
  }
}

TEST(BasicTypes, AreTheEightNamesAndNoFloatingPoint) {
  // An optional string is basic because the pointer mark is cut from its name before the
  // comparison. double is named "float64", which is not in the list, and a list of them fails in
  // the same way.
  struct Case {
    const TypeInfo& type;
    bool basic;
  } cases[] = {
      {TypeOf<int>(), true},
      {TypeOf<std::string>(), true},
      {TypeOf<std::optional<std::string>>(), true},
      {TypeOf<bool>(), true},
      {TypeOf<std::vector<std::string>>(), true},
      {TypeOf<std::vector<int>>(), true},
      {TypeOf<std::vector<bool>>(), true},
      {TypeOf<double>(), false},
      {TypeOf<std::vector<double>>(), false},
      {TypeOf<long>(), false},
      {TypeOf<std::map<std::string, std::string>>(), false},
      {TypeOf<Install>(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isBasicType(c.type), c.basic) << c.type.name();
}

TEST(IsArrayType, ListsAndFixedArraysOnly) {
  EXPECT_TRUE(isArrayType(TypeOf<std::vector<Install>>()));
  EXPECT_TRUE(isArrayType(TypeOf<std::array<int, 2>>()));
  // The kind of the outer type decides, and here that is the optional. bridgeTypeName goes by the
  // text instead and shows this same type as "[]Install".
  EXPECT_FALSE(isArrayType(TypeOf<std::optional<std::vector<Install>>>()));
  EXPECT_FALSE(isArrayType(TypeOf<std::map<std::string, Install>>()));
  EXPECT_FALSE(isArrayType(TypeOf<std::string>()));
}

FieldInfo Annotated(std::string_view json, std::string_view state) {
  return FieldInfo{"Value", {}, json, state, &record::TableOf<std::string>, {}, false};
}

TEST(GetValidStateTag, SplitsStateTypeAndSensitive) {
  struct Case {
    std::string state;
    std::string type;
    bool sensitive;
  } cases[] = {
      {"", "", false},         {"in", "in", false},      {"out", "out", false}, {"in,sensitive", "in", true},
      {"sensitive", "", true}, {",sensitive", "", true}, {"IN", "IN", false},   {"input", "input", false},
      {" in", " in", false},
  };
  for (const auto& c : cases) {
    Result<StateTag> tag = getValidStateTag("a.b", Annotated("b", c.state));
    ASSERT_OK(tag) << c.state;
    EXPECT_EQ(tag->type, c.type) << c.state;
    EXPECT_EQ(tag->sensitive, c.sensitive) << c.state;
  }
}

TEST(GetValidStateTag, RejectsOtherForms) {
  struct Case {
    std::string state, message;
  } cases[] = {
      {"in, sensitive",
       "parse resource 'a.b' state tag error: invalid sensitive tag ' sensitive', it can only be 'sensitive'"},
      {"in,secret", "parse resource 'a.b' state tag error: invalid sensitive tag 'secret', it can only be 'sensitive'"},
      {"in,", "parse resource 'a.b' state tag error: invalid sensitive tag '', it can only be 'sensitive'"},
      {"in,sensitive,x", "parse resource 'a.b' state tag 'in,sensitive,x' error: the correct syntax should be "
                         "'state:\"stateType[,sensitive]\"' or 'state:\"sensitive\"'"},
      {",,", "parse resource 'a.b' state tag ',,' error: the correct syntax should be "
             "'state:\"stateType[,sensitive]\"' or 'state:\"sensitive\"'"},
  };
  for (const auto& c : cases) {
    Result<StateTag> tag = getValidStateTag("a.b", Annotated("b", c.state));
    ASSERT_FALSE(tag.ok()) << c.state;
    EXPECT_EQ(tag.error().message(), c.message);
  }
}

TEST(GetValidJSONTag, GivesTheKeyOrWarns) {
  struct Case {
    std::string json, key;
    std::vector<std::string> logged;
  } cases[] = {
      {"name", "name", {}},
      {"name,omitempty", "name", {}},
      {"-", "", {}},
      {",omitempty", "", {"warning: Field Value in Install do not have JSON tag"}},
      {"", "", {"warning: Field Value in Install do not have JSON tag"}},
  };
  for (const auto& c : cases) {
    test::LevelMessageCapture log;
    EXPECT_EQ(getValidJSONTag(TypeOf<Install>(), Annotated(c.json, "")), c.key) << c.json;
    EXPECT_EQ(log.lines(), c.logged) << c.json;
  }
}

// A string type that is not std::string.
struct Text : std::string {};

// A record that calls itself "string".
struct Impostor {
  // The name alone passes the result check in parseDescription, but the value is no std::string,
  // which leads to the "<string Value>" placeholder.
  friend constexpr auto DescribeRecord(record::Tag<Impostor>) { return record::Record<Impostor>("string"); }
};

struct Probe {
  std::string ByValue, ByReference, Fresh, Extra, Two, Named, Impostor, Number, lower, Missing;
  int calls = 0;
  std::string ByValueDesc() const { return "by value"; }
  std::string ByReferenceDesc() { return "by reference"; }
  std::string FreshDesc() { return "call " + std::to_string(++calls); }
  std::string ExtraDesc(int) const { return "extra"; }
  std::pair<std::string, int> TwoDesc() const { return {"two", 2}; }
  Text NamedDesc() const { return {}; }
  sdk::Impostor ImpostorDesc() const { return {}; }
  int NumberDesc() const { return 1; }
  std::string lowerDesc() const { return "lower"; }
  friend constexpr auto DescribeRecord(record::Tag<Probe>) {
    return record::Record<Probe>("test.Probe", record::Field("ByValue", &Probe::ByValue),
                                 record::Field("ByReference", &Probe::ByReference),
                                 record::Field("Fresh", &Probe::Fresh), record::Field("Extra", &Probe::Extra),
                                 record::Field("Two", &Probe::Two), record::Field("Named", &Probe::Named),
                                 record::Field("Impostor", &Probe::Impostor), record::Field("Number", &Probe::Number),
                                 record::Field("lower", &Probe::lower), record::Field("Missing", &Probe::Missing))
        .Methods(record::Method("ByValueDesc", &Probe::ByValueDesc),
                 record::Method("ByReferenceDesc", &Probe::ByReferenceDesc),
                 record::Method("FreshDesc", &Probe::FreshDesc), record::Method("ExtraDesc", &Probe::ExtraDesc),
                 record::Method("TwoDesc", &Probe::TwoDesc), record::Method("NamedDesc", &Probe::NamedDesc),
                 record::Method("ImpostorDesc", &Probe::ImpostorDesc), record::Method("NumberDesc", &Probe::NumberDesc),
                 record::Method("lowerDesc", &Probe::lowerDesc));
  }
};

TEST(ParseDescription, CallsTheFieldsDescriptionFunction) {
  // A wanted Result holds either a text or an error, so one table covers both. "Fresh" is there
  // twice on purpose: both calls must give "call 1".
  struct Case {
    std::string field;
    Result<std::string> want;
  } cases[] = {
      {"ByValue", std::string("by value")},
      {"ByReference", std::string("by reference")},
      {"Fresh", std::string("call 1")},  // on a fresh record each time
      {"Fresh", std::string("call 1")},
      {"Impostor", std::string("<string Value>")},
      {"Extra", Error::New("wrong signature of Probe.ExtraDesc, should be 'ExtraDesc() string'")},
      {"Two", Error::New("wrong signature of Probe.TwoDesc, should be 'TwoDesc() string'")},
      {"Named", Error::New("wrong signature of Probe.NamedDesc, should be 'NamedDesc() string'")},
      {"Number", Error::New("wrong signature of Probe.NumberDesc, should be 'NumberDesc() string'")},
      {"lower", Error::New("cant find description method for lower, please define a method 'lowerDesc() string' "
                           "in Probe")},
      {"Missing", Error::New("cant find description method for Missing, please define a method "
                             "'MissingDesc() string' in Probe")},
  };
  const TypeInfo& probe = TypeOf<Probe>();
  for (const auto& c : cases) {
    const FieldInfo* field = nullptr;
    for (const FieldInfo& f : probe.fields()) {
      if (f.name == c.field) field = &f;
    }
    // Catches a row whose field name is not in Probe before the pointer is used.
    ASSERT_NE(field, nullptr) << c.field;
    // The path can be any text, as parseDescription does not use it.
    Result<std::string> got = parseDescription("ignored", probe, *field);
    EXPECT_EQ(got.ok(), c.want.ok()) << c.field;
    EXPECT_EQ(got.error().message(), c.want.error().message()) << c.field;
    // Reading the value of a failed Result must be avoided; a mismatch has already been reported
    // by the first check.
    if (got.ok() && c.want.ok()) {
      EXPECT_EQ(got.value(), c.want.value()) << c.field;
    }
  }
}

TEST(ParseDescription, AnAnonymousRecordIsNamedByItsWholeTextName) {
  // The path "x" has no effect on the message: the parent is named with an empty path, so its text
  // name appears in full. It contains no dot, so nothing is cut from it.
  Result<std::string> got = parseDescription("x", TypeOf<Archive>(), TypeOf<Archive>().fields()[0]);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "cant find description method for Path, please define a method "
                                   "'PathDesc() string' in struct { Path string \"json:\\\"path\\\"\" }");
}

}  // namespace
}  // namespace tpa::sdk
