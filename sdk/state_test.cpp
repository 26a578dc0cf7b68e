#include "tpa/sdk/internal/state_file.h"

#include <gtest/gtest.h>

#include "tpa/platform/args.h"
#include "tpa/sdk/sdk.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::sdk {
namespace {

// Neither member has omitempty, so both are written even when empty; the expected texts below rely
// on that.
struct Section {
  std::string Path;
  std::string File;
  friend constexpr auto DescribeRecord(record::Tag<Section>) {
    return record::Record<Section>("test.Section", record::Field("Path", &Section::Path, R"(json:"path")"),
                                   record::Field("File", &Section::File, R"(json:"file")"));
  }
};

struct Record {
  Section Teleport;
  friend constexpr auto DescribeRecord(record::Tag<Record>) {
    return record::Record<Record>("test.Record",
                                  record::Field("Teleport", &Record::Teleport, R"(json:"teleport,omitempty")"));
  }
};

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetArgs({"adapter", "execute", path_}); }
  // Loads `text` and saves it back; returns the saved text.
  std::string RoundTrip(const std::string& text) {
    test::WriteFile(path_, text);
    stateFile<Record> state;
    const Error load = Load(state);
    EXPECT_OK(load);
    const Error save = Save(state);
    EXPECT_OK(save);
    return test::ReadFile(path_);
  }

  test::TempDir dir_;
  std::string path_ = dir_ / "state.json";
};

TEST_F(StateFileTest, SaveWritesTheEnvelopeByTheTextRules) {
  struct Case {
    std::string name, in, out;
  } cases[] = {
      {"empty object gives data only", "{}",
       "{\n  \"data\": {\n    \"teleport\": {\n      \"path\": \"\",\n      \"file\": \"\"\n    }\n  }\n}\n"},
      {"unknown keys dropped at every level, empty lists left out",
       R"({"data":{"teleport":{"path":"p","x":1},"bridge":{"log":{}}},"other":[],"stages":[]})",
       "{\n  \"data\": {\n    \"teleport\": {\n      \"path\": \"p\",\n      \"file\": \"\"\n    }\n  }\n}\n"},
      {"keys in other letter case, null data keeps the record", R"({"DATA":null,"Stages":["b","a"]})",
       "{\n  \"data\": {\n    \"teleport\": {\n      \"path\": \"\",\n      \"file\": \"\"\n    }\n  },\n"
       "  \"stages\": [\n    \"b\",\n    \"a\"\n  ]\n}\n"},
      {"schema and types: sorted keys, their own omission rules",
       R"({"data":{"teleport":{"path":"&"}},"types":{"z":{"f":{}},"Z":{}},"schema":{"b":{"description":"","isSensitive":false},"a":{"type":"t","isSensitive":true},"n":null}})",
       "{\n  \"data\": {\n    \"teleport\": {\n      \"path\": \"\\u0026\",\n      \"file\": \"\"\n    }\n  },\n"
       "  \"schema\": {\n    \"a\": {\n      \"type\": \"t\",\n      \"isSensitive\": true\n    },\n"
       "    \"b\": {},\n    \"n\": null\n  },\n"
       "  \"types\": {\n    \"Z\": {},\n    \"z\": {\n      \"f\": {\n        \"description\": \"\",\n"
       "        \"type\": \"\",\n        \"isSensitive\": false\n      }\n    }\n  }\n}\n"},
      {"raw adapters: white space dropped, key order kept, < escaped",
       "{\"adapters\":[{\"z\" :\n 1, \"a\": \"<b>\"}, [ ]]}",
       "{\n  \"data\": {\n    \"teleport\": {\n      \"path\": \"\",\n      \"file\": \"\"\n    }\n  },\n"
       "  \"adapters\": [\n    {\n      \"z\": 1,\n      \"a\": \"\\u003cb\\u003e\"\n    },\n    []\n  ]\n}\n"},
      {"raw adapters: member names as written, escaped like texts", R"({"adapters":[{"\u006b": 1, "<": {"a&b": 2}}]})",
       "{\n  \"data\": {\n    \"teleport\": {\n      \"path\": \"\",\n      \"file\": \"\"\n    }\n  },\n"
       "  \"adapters\": [\n    {\n      \"\\u006b\": 1,\n      \"\\u003c\": {\n        \"a\\u0026b\": 2\n      }\n    }\n  ]\n}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.in), c.out) << c.name;
}

TEST_F(StateFileTest, LoadFailuresNameTheFileAndKeepTheCause) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // nullopt: no file
    std::string reason;
  } cases[] = {
      {"missing", std::nullopt, "open " + path_ + ": no such file or directory"},
      {"empty", "", "json: unexpected end of input at offset 0 (line 1, column 1)"},
      {"bad value on a later line", "{\n  \"data\": {\n    \"teleport\": nul\n}", "at offset 30 (line 3, column 17)"},
      {"wrong kind on a later line, CR LF, a multi-byte character before it",
       "{\r\n  \"stages\": [\"\xc3\xa9\", 1]\r\n}",
       "json: cannot read number into string field stages at offset 22 (line 2, column 19)"},
      {"not JSON", "hello", "json: unexpected character h"},
      {"truncated", R"({"data":{"teleport":)", "unexpected end of input"},
      {"two values", "{} {}", "after the value"},
      {"wrong kind", R"({"data":{"teleport":{"path":1}}})", "cannot read number into string field data.teleport.path"},
      {"stages of texts", R"({"stages":[1]})", "cannot read number"},
      {"deep", "{\"x\":" + std::string(20000, '[') + std::string(20000, ']') + "}", "nesting deeper than 10000 levels"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path_);
    if (c.content) test::WriteFile(path_, *c.content);
    stateFile<Record> state;
    state.Stages = {"kept"};
    const Error err = Load(state);
    ASSERT_FALSE(err.ok()) << c.name;
    // One line of the text a line: clang-format 14 would break them at each +.
    // clang-format off
    EXPECT_EQ(err.message().rfind("An input json file was expected as the last argument of the adapter command, "
                                  "but failed to read file \"" + path_ + "\": ", 0), 0u)
        // clang-format on
        << err.message();
    EXPECT_NE(err.message().find(c.reason), std::string::npos) << c.name << ": " << err.message();
    EXPECT_FALSE(err.cause().ok()) << c.name;
    EXPECT_EQ(state.Stages, std::vector<std::string>{"kept"}) << c.name;
  }
}

TEST_F(StateFileTest, AFailedBuildLeavesTheFileUntouched) {
  test::WriteFile(path_, "{\"stages\":[\"x\"]}");
  stateFile<Record> state;
  state.QueueUpAdapters({{"{not json"}});
  EXPECT_FALSE(Save(state).ok());
  EXPECT_EQ(test::ReadFile(path_), "{\"stages\":[\"x\"]}");
}

// Save returns the write error as it is, without the sentence that LoadFailed puts before load
// errors.
TEST_F(StateFileTest, SaveIntoAMissingDirectoryFailsOnTheOpen) {
  const std::string missing = dir_ / "no/such/state.json";
  platform::SetArgs({"adapter", missing});
  stateFile<Record> state;
  EXPECT_EQ(Save(state).message(), "open " + missing + ": no such file or directory");
}

TEST_F(StateFileTest, APathWithANulByteIsRefusedOnLoadAndSave) {
  using namespace std::string_literals;
  test::WriteFile(path_, "{}");
  const std::string bad = path_ + "\0/elsewhere"s;
  const std::string shown = path_ + "\\x00/elsewhere";
  platform::SetArgs({"adapter", "execute", bad});
  stateFile<Record> state;
  EXPECT_EQ(Load(state).message(),
            "An input json file was expected as the last argument of the adapter command, but failed to read file \"" +
                shown + "\": open " + shown + ": invalid argument");
  EXPECT_EQ(Save(state).message(), "open " + shown + ": invalid argument");
  EXPECT_EQ(test::ReadFile(path_), "{}");
}

TEST_F(StateFileTest, ArgumentsNeverSetAreNamedOnLoadAndSave) {
  test::WriteFile(path_, "{}");
  platform::SetArgs(std::vector<std::string>{});
  stateFile<Record> state;
  EXPECT_EQ(Load(state).message(),
            "An input json file was expected as the last argument of the adapter command, but failed to read file "
            "\"\": program arguments not set: call SetArgs first");
  EXPECT_EQ(Save(state).message(), "program arguments not set: call SetArgs first");
  EXPECT_EQ(test::ReadFile(path_), "{}");
}

// Whole entries are compared: "BUILD" removes "build" and "Build" but not "BUILD x". The non-ASCII
// case needs the C.UTF-8 locale, since without it ToLower copies such letters unchanged.
TEST(Queues, DequeueDropsEveryEntryEqualIgnoringCase) {
  struct Case {
    std::vector<std::string> queued, drop, left;
  } cases[] = {
      {{"build", "test", "Build", "BUILD x"}, {"BUILD"}, {"test", "BUILD x"}},
      {{"a", "b"}, {"none"}, {"a", "b"}},
      {{"\xc3\x89tape", "x"}, {"\xc3\xa9TAPE"}, {"x"}},  // non-ASCII letters fold too
      {{"a"}, {}, {"a"}},
  };
  for (const auto& c : cases) {
    stateFile<Record> state;
    state.QueueUpStages(c.queued);
    state.DeQueStages(c.drop);
    EXPECT_EQ(state.Stages, c.left);
  }
}

TEST(Queues, AdaptersCompareWholeTextsIgnoringCaseOnly) {
  stateFile<Record> state;
  state.QueueUpAdapters({{R"({"Name": "A"})"}, {R"({"name":"a"})"}, {R"({"name": "a"})"}});
  // Lower-cased, this equals the first and third entries, {"name": "a"}; the second has no space
  // after the colon.
  state.DeQueAdapters({{R"({"NAME": "a"})"}});
  ASSERT_EQ(state.Adapters.size(), 1u);
  EXPECT_EQ(state.Adapters[0].text, R"({"name":"a"})");  // differs by white space: kept
}

// A value queued on one run, as the next run reads it back: laid out by the
// save, found again by SameAdapterValue, and removed by its stored text.
TEST_F(StateFileTest, AQueuedValueIsFoundAgainAfterTheSaveLaidItOut) {
  const json::RawValue queued{R"({"name":"check","args":["a&b"]})"};
  stateFile<Record> first;
  first.QueueUpStages({"check"});
  first.QueueUpAdapters({{R"({"name":"other"})"}, queued});
  ASSERT_OK(Save(first));

  stateFile<Record> next;
  ASSERT_OK(Load(next));
  EXPECT_EQ(std::vector<std::string>(next.QueuedStages().begin(), next.QueuedStages().end()),
            std::vector<std::string>{"check"});
  ASSERT_EQ(next.QueuedAdapters().size(), 2u);
  const json::RawValue stored = next.QueuedAdapters()[1];
  EXPECT_EQ(stored.text, "{\n      \"name\": \"check\",\n      \"args\": [\n        \"a\\u0026b\"\n      ]\n    }");
  next.DeQueAdapters({queued});  // the text as queued is no longer there
  EXPECT_EQ(next.QueuedAdapters().size(), 2u);
  EXPECT_TRUE(SameAdapterValue(stored, queued));
  EXPECT_FALSE(SameAdapterValue(next.QueuedAdapters()[0], queued));
  next.DeQueAdapters({stored});
  ASSERT_EQ(next.QueuedAdapters().size(), 1u);
  EXPECT_TRUE(SameAdapterValue(next.QueuedAdapters()[0], {R"({"name":"other"})"}));
}

TEST(Queues, SameAdapterValueComparesWhatASaveWrites) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {R"({"a":1})", "{ \"a\" :\n 1 }", true},
      {R"(["<"])", R"(["\u003c"])", true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false},  // member order counts
      {R"({"a":"x y"})", R"({"a":"xy"})", false},       // white space inside texts counts
      {R"({"a":1})", R"({"A":1})", false},
      {"{not json", "{not json", true},
      {"{not json", "{not  json", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameAdapterValue({c.a}, {c.b}), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameAdapterValue({c.b}, {c.a}), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace tpa::sdk
