// The checking walk, with each implementation of the block searches compiled
// in, and the read and the copy built on it: each text's verdict, faults
// wherever the block searches place them, values across block edges, the
// nesting limit.
#include "tpa/json/internal/checked_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/scan.h"
#include "tpa/json/internal/writer.h"
#include "tpa/tests/support/status.h"

namespace tpa::json {
namespace {

// Texts and their verdicts: the compact copy of a value, or the message
// that names the text's first fault (the same from a read and a copy).
struct Verdict {
  std::string text;
  std::string want;
  bool ok() const { return want.rfind("json: ", 0) != 0; }
};

const std::vector<Verdict>& Verdicts() {
  static const std::vector<Verdict> verdicts = {
      {"0", "0"},
      {"-0", "-0"},
      {"-", "json: unexpected end of input at offset 1 (line 1, column 2)"},
      {"01", "json: unexpected data after the value at offset 1 (line 1, column 2)"},
      {"1.", "json: unexpected end of input at offset 2 (line 1, column 3)"},
      {"1.5", "1.5"},
      {"-0.0E+1", "-0.0E+1"},
      {"1e", "json: unexpected end of input at offset 2 (line 1, column 3)"},
      {"1e+", "json: unexpected end of input at offset 3 (line 1, column 4)"},
      {"1E-07", "1E-07"},
      {"+1", "json: unexpected character + at offset 0 (line 1, column 1)"},
      {".5", "json: unexpected character . at offset 0 (line 1, column 1)"},
      {"-a", "json: unexpected character a at offset 1 (line 1, column 2)"},
      {"1x", "json: unexpected data after the value at offset 1 (line 1, column 2)"},
      {"true", "true"},
      {"tru", "json: unexpected character t at offset 0 (line 1, column 1)"},
      {"false", "false"},
      {"fals", "json: unexpected character f at offset 0 (line 1, column 1)"},
      {"null", "null"},
      {"nul", "json: unexpected character n at offset 0 (line 1, column 1)"},
      {"nulls", "json: unexpected data after the value at offset 4 (line 1, column 5)"},
      {"t", "json: unexpected character t at offset 0 (line 1, column 1)"},
      {"\"\"", "\"\""},
      {"\"a\"", "\"a\""},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\""},
      {"\"\\u00e9\"", "\"\\u00e9\""},
      {"\"\\u00E9\"", "\"\\u00E9\""},
      {"\"\\u00g9\"", "json: invalid \\u escape in string at offset 3 (line 1, column 4)"},
      {"\"\\u12\"", "json: invalid \\u escape in string at offset 3 (line 1, column 4)"},
      {"\"\\u00eg\"", "json: invalid \\u escape in string at offset 3 (line 1, column 4)"},
      {"\"\\ud83d\\ude00\"", "\"\\ud83d\\ude00\""},
      {"\"\\ud800\\u00zz\"", "json: invalid \\u escape in string at offset 9 (line 1, column 10)"},
      {"\"\\x\"", "json: invalid escape in string at offset 2 (line 1, column 3)"},
      {"\"\\", "json: unexpected end of input in string at offset 2 (line 1, column 3)"},
      {"\"a", "json: unexpected end of input in string at offset 2 (line 1, column 3)"},
      {"\"tab\there\"", "json: control character in string at offset 4 (line 1, column 5)"},
      {"\"\x01\"", "json: control character in string at offset 1 (line 1, column 2)"},
      {"\"\xff\xc3\"", "\"\\ufffd\\ufffd\""},
      {"\"\xe2\x80\xa8\"", "\"\\u2028\""},
      {std::string("\"\0\"", 3), "json: control character in string at offset 1 (line 1, column 2)"},
      {"[]", "[]"},
      {"[ ]", "[]"},
      {"[\n]", "[]"},
      {"{}", "{}"},
      {"{ \n}", "{}"},
      {"[1,2]", "[1,2]"},
      {"[1 2]", "json: unexpected character 2 at offset 3 (line 1, column 4)"},
      {"[1,]", "json: unexpected character ] at offset 3 (line 1, column 4)"},
      {"[,1]", "json: unexpected character , at offset 1 (line 1, column 2)"},
      {"[", "json: unexpected end of input at offset 1 (line 1, column 2)"},
      {"]", "json: unexpected character ] at offset 0 (line 1, column 1)"},
      {"{\"a\":1}", "{\"a\":1}"},
      {"{\"a\" : 1 }", "{\"a\":1}"},
      {"{\"a\" 1}", "json: unexpected character 1 at offset 5 (line 1, column 6)"},
      {"{\"a\":}", "json: unexpected character } at offset 5 (line 1, column 6)"},
      {"{\"a\":1,}", "json: unexpected character } at offset 7 (line 1, column 8)"},
      {"{a:1}", "json: unexpected character a at offset 1 (line 1, column 2)"},
      {"{\"a\":1 \"b\":2}", "json: unexpected character \" at offset 7 (line 1, column 8)"},
      {"{\"a\":[{\"b\":{}}]}", "{\"a\":[{\"b\":{}}]}"},
      {"{\"a\":[{\"b\":{}]}", "json: unexpected character ] at offset 13 (line 1, column 14)"},
      {"[[[[[]]]]]", "[[[[[]]]]]"},
      {"[[[[[]]]]", "json: unexpected end of input at offset 9 (line 1, column 10)"},
      {"{\"a\":{\"b\":{\"c\":[true,false,null,\"x\",-1.5e3]}}}",
       "{\"a\":{\"b\":{\"c\":[true,false,null,\"x\",-1.5e3]}}}"},
      {" \t\r\n[1] ", "[1]"},
      {"[1]]", "json: unexpected data after the value at offset 3 (line 1, column 4)"},
      {"{} {}", "json: unexpected data after the value at offset 3 (line 1, column 4)"},
      {"", "json: unexpected end of input at offset 0 (line 1, column 1)"},
      {"   ", "json: unexpected end of input at offset 3 (line 1, column 4)"},
      {"x", "json: unexpected character x at offset 0 (line 1, column 1)"},
      {"[\"\\u0000\",\"<>&\"]", "[\"\\u0000\",\"\\u003c\\u003e\\u0026\"]"},
      {"{\"a\" 12}", "json: unexpected character 1 at offset 5 (line 1, column 6)"},
      {"\"\\\tn\"", "json: invalid escape in string at offset 2 (line 1, column 3)"},
      {"\"\t\\n\"", "json: control character in string at offset 1 (line 1, column 2)"},
      {std::string("\"\\\0\"", 4), "json: invalid escape in string at offset 2 (line 1, column 3)"},
      {"\"\\ \"", "json: invalid escape in string at offset 2 (line 1, column 3)"},
      {" {\"<k\\u0041>\" : [ {}, [ ], {\"a\":{\"b\":[1,[2,{\"c\":null}]]}}, \"\xe2\x80\xa9\xff&\" ], \"z\":{ } }\n",
       "{\"\\u003ck\\u0041\\u003e\":[{},[],{\"a\":{\"b\":[1,[2,{\"c\":null}]]}},\"\\u2029\\ufffd\\u0026\"],\"z\":{}}"},
  };
  return verdicts;
}

// A read and a copy, compact and indented, each give the row's verdict.
TEST(WalkChecked, ReadAndCopyGiveEachTextItsVerdict) {
  for (const Verdict& v : Verdicts()) {
    SCOPED_TRACE(v.text);
    const Error read = Validate(v.text);
    EXPECT_EQ(read.ok() ? v.want : read.message(), v.want);
    std::string compact, indented;
    Writer copy(compact, false), laid_out(indented, true);
    const Error copied = CopyValue(v.text, copy);
    EXPECT_EQ(copied.ok() ? compact : copied.message(), v.want);
    const Error copied_indented = CopyValue(v.text, laid_out);
    EXPECT_EQ(copied_indented.ok() ? "" : copied_indented.message(), v.ok() ? "" : v.want);
    if (!v.ok()) continue;
    // The indented copy holds the same tokens.
    std::string again;
    Writer compact_again(again, false);
    ASSERT_OK(CopyValue(indented, compact_again));
    EXPECT_EQ(again, v.want);
  }
}

// The walk of every implementation of the block searches compiled in.
template <class Impl>
class WalkCheckedImpl : public ::testing::Test {};
TYPED_TEST_SUITE(WalkCheckedImpl, scan::CompiledIn<::testing::Types>);

// The walk ends where the value ends, or names the row's fault; data after
// the value is for its caller to see.
TYPED_TEST(WalkCheckedImpl, GivesEachTextItsVerdict) {
  for (const Verdict& v : Verdicts()) {
    SCOPED_TRACE(v.text);
    Walked walked = WalkChecked<TypeParam>(v.text, 0, kMaxDepth);
    const std::size_t rest = scan::FindNonSpace(v.text, walked.at);
    if (walked.fault == Fault::kNone && rest != v.text.size()) walked = {rest, Fault::kDataAfterValue};
    EXPECT_EQ(walked.fault == Fault::kNone ? v.want : FaultError(v.text, walked.fault, walked.at).message(), v.want);
    if (v.ok()) {
      EXPECT_EQ(walked.at, v.text.find_last_not_of(" \t\r\n") + 1);
    }
  }
}

// Faults that a lax walk would take for something else, at each offset in
// front of them (the block searches' 8, 16 and 64 bytes): the walk, the read
// and the copy all name them.
TYPED_TEST(WalkCheckedImpl, NamesFaultsWhereverTheyFall) {
  static const struct {
    std::string text;
    Fault fault;
    std::string message;
    std::size_t at;  // offset from the piece's start
  } cases[] = {
      {"{\"a\" 12}", Fault::kUnexpected, "unexpected character 1", 5},            // not {"a":2}
      {"\"\\\tn\"", Fault::kEscape, "invalid escape in string", 2},               // a raw tab after the backslash
      {"\"\tb\\n\"", Fault::kControlInString, "control character in string", 1},  // a raw tab before an escape
      {std::string("\"\\\0\"", 4), Fault::kEscape, "invalid escape in string", 2},
      {std::string("\"\0\\u0041\"", 9), Fault::kControlInString, "control character in string", 1},
  };
  for (std::size_t pad = 0; pad <= 70; ++pad) {
    for (const auto& c : cases) {
      // In a list after a text of `pad` bytes: ["xx..x",PIECE]
      const std::string prefix = "[\"" + std::string(pad, 'x') + "\",";
      const std::string text = prefix + c.text + "]";
      const std::size_t at = prefix.size() + c.at;
      const std::string want = "json: " + c.message + " at offset " + std::to_string(at) + " (line 1, column " +
                               std::to_string(at + 1) + ")";
      SCOPED_TRACE(text);
      const Walked walked = WalkChecked<TypeParam>(text, 0, kMaxDepth);
      EXPECT_EQ(walked.fault, c.fault);
      EXPECT_EQ(walked.at, at);
      std::string out;
      Writer copy(out, true);
      EXPECT_EQ(Validate(text).message(), want);
      EXPECT_EQ(CopyValue(text, copy).message(), want);
    }
  }
}

// Texts whose quotes, backslash runs and brackets fall on each side of a
// block's edge (an escaped quote opening the next block among them), followed
// by more, so that ending early or late shows. Each piece is one value.
TYPED_TEST(WalkCheckedImpl, EndsWhereTheValueEndsAcrossBlockEdges) {
  const std::string inner[] = {
      "\"\\\"\"",       "\"\\\\\"", "\"\\\\\\\"]\"", "\"[{\"",   "\"]}\"",        "\"\\\\\\\\\"",
      "[[{\"a\":[]}]]", "-1.5e3",   "\"\\u005d\"",   "\"\\\\\"", "{\"]\":\"}\"}",
  };
  for (const std::string& piece : inner) {
    for (std::size_t pad = 0; pad < 140; ++pad) {
      for (const bool wrap : {false, true}) {
        // ["xx..x", piece, "yy..y"] or the piece alone, then a trailing value:
        // more than a block follows each edge the piece may straddle.
        const std::string more(70, 'y');
        const std::string value = wrap ? "[\"" + std::string(pad, 'x') + "\"," + piece + ",\"" + more + "\"]"
                                       : std::string(pad, ' ') + piece;
        const std::string text = value + ",[\"" + more + "\"]";
        for (const std::string& walked_text : {text, value}) {
          const Walked walked = WalkChecked<TypeParam>(walked_text, 0, kMaxDepth);
          EXPECT_EQ(walked.fault, Fault::kNone) << walked_text;
          EXPECT_EQ(walked.at, value.size()) << walked_text;
        }
      }
    }
  }
}

// Texts cut short or never begun: the fault lies within the text.
TYPED_TEST(WalkCheckedImpl, StaysWithinTextsCutShort) {
  static const struct {
    std::string text;
    Fault fault;
    std::size_t at;
  } cases[] = {
      {"[", Fault::kUnexpected, 1},
      {"[\"", Fault::kEndInString, 2},
      {"{\"a\":\"\\", Fault::kEndInString, 7},
      {"\"abc", Fault::kEndInString, 4},
      {"]]]", Fault::kUnexpected, 0},
      {"tru", Fault::kUnexpected, 0},
      {"", Fault::kUnexpected, 0},
      {"   ", Fault::kUnexpected, 3},
      {std::string(201, '['), Fault::kUnexpected, 201},
  };
  for (const auto& c : cases) {
    const Walked walked = WalkChecked<TypeParam>(c.text, 0, kMaxDepth);
    EXPECT_EQ(walked.fault, c.fault) << c.text;
    EXPECT_EQ(walked.at, c.at) << c.text;
  }
}

TEST(WalkChecked, CopyValueNamesTheFaultItGivesUpAt) {
  std::string out;
  Writer w(out, true);
  const Error err = CopyValue("[1, {\"a\": [tru]}]", w);
  EXPECT_EQ(err.message(), "json: unexpected character t at offset 11 (line 1, column 12)");
}

// A walk enters no more levels than it may; the bracket that opens one too
// many is where a read names the fault, and just past it where a copy does.
TEST(WalkChecked, EntersNoMoreLevelsThanItMay) {
  EXPECT_EQ(WalkChecked("[[]]", 0, 2).fault, Fault::kNone);
  static const struct {
    std::string text;
    std::size_t third;  // the third level's bracket
  } cases[] = {{"[[[]]]", 2}, {"[[{}]]", 2}, {"{\"a\":[[]]}", 6}};
  for (const auto& c : cases) {
    const Walked walked = WalkChecked(c.text, 0, 2);
    EXPECT_EQ(walked.fault, Fault::kNesting) << c.text;
    EXPECT_EQ(walked.at, c.third) << c.text;
  }
  const std::string deep(kMaxDepth + 1, '[');
  std::string out;
  Writer w(out, false);
  EXPECT_EQ(Validate(deep).message(), "json: nesting deeper than 10000 levels at offset 10000 (line 1, column 10001)");
  EXPECT_EQ(CopyValue(deep, w).message(),
            "json: nesting deeper than 10000 levels at offset 10001 (line 1, column 10002)");
}

TEST(WalkChecked, NamesThePlaceOfTheFaultFromWhereItStarts) {
  const Walked walked = WalkChecked("[1,[2,]]", 3, kMaxDepth);
  EXPECT_EQ(walked.fault, Fault::kUnexpected);
  EXPECT_EQ(walked.at, 6u);
}

}  // namespace
}  // namespace tpa::json
