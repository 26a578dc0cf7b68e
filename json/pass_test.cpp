// The fast paths against the reader's token walk: they must take exactly the
// same texts, the pass must end where the value ends, and the copy must write
// what the walk writes.
#include "tpa/json/internal/pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/scan.h"
#include "tpa/json/internal/writer.h"

namespace tpa::json {
namespace {

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = {
      "0", "-0", "-", "01", "1.", "1.5", "-0.0E+1", "1e", "1e+", "1E-07", "+1", ".5", "-a", "1x",
      "true", "tru", "false", "fals", "null", "nul", "nulls", "t",
      "\"\"", "\"a\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\u00e9\"", "\"\\u00E9\"", "\"\\u00g9\"", "\"\\u12\"",
      "\"\\ud83d\\ude00\"", "\"\\ud800\\u00zz\"", "\"\\x\"", "\"\\", "\"a", "\"tab\there\"", "\"\x01\"",
      "\"\xff\xc3\"", "\"\xe2\x80\xa8\"", std::string("\"\0\"", 3),
      "[]", "[ ]", "[\n]", "{}", "{ \n}", "[1,2]", "[1 2]", "[1,]", "[,1]", "[", "]", "{\"a\":1}", "{\"a\" : 1 }",
      "{\"a\" 1}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "{\"a\":1 \"b\":2}", "{\"a\":[{\"b\":{}}]}", "{\"a\":[{\"b\":{}]}",
      "[[[[[]]]]]", "[[[[[]]]]", "{\"a\":{\"b\":{\"c\":[true,false,null,\"x\",-1.5e3]}}}", " \t\r\n[1] ", "[1]]",
      "{} {}", "", "   ", "x", "[\"\\u0000\",\"<>&\"]",
      "{\"a\" 12}", "\"\\\tn\"", "\"\t\\n\"", std::string("\"\\\0\"", 4), "\"\\ \"",
      " {\"<k\\u0041>\" : [ {}, [ ], {\"a\":{\"b\":[1,[2,{\"c\":null}]]}}, \"\xe2\x80\xa9\xff&\" ], \"z\":{ } }\n",
  };
  return texts;
}

TEST(PassValue, TakesWhatTheTokenWalkTakesAndCopiesAsItCopies) {
  for (const std::string& text : Texts()) {
    std::size_t pos = 0;
    const bool passed = PassValue(text, pos, kMaxDepth) && scan::FindNonSpace(text, pos) == text.size();
    for (const bool indent : {false, true}) {
      std::string walked, copied;
      Writer walk(walked, indent), copy(copied, indent);
      EXPECT_EQ(passed, CopyTokens(text, walk).ok()) << text;
      EXPECT_EQ(passed, PassCopy(text, copy)) << text;
      if (passed) {
        EXPECT_EQ(copied, walked) << text;
      }
    }
    if (!passed) continue;
    EXPECT_EQ(pos, text.find_last_not_of(" \t\r\n") + 1) << text;
  }
}

// Faults that a lax pass would take for something else, at each offset in
// front of them (the block searches' 8, 16 and 64 bytes): the pass, the
// checking walk and the copy all refuse them, as the token walk names them.
TEST(PassValue, RefusesFaultsWhereverTheyFall) {
  static const struct {
    std::string text;
    std::string fault;
    std::size_t at;  // offset from the piece's start
  } cases[] = {
      {"{\"a\" 12}", "unexpected character 1", 5},  // not {"a":2}
      {"\"\\\tn\"", "invalid escape in string", 2},  // a raw tab after the backslash
      {"\"\tb\\n\"", "control character in string", 1},  // a raw tab before an escape
      {std::string("\"\\\0\"", 4), "invalid escape in string", 2},
      {std::string("\"\0\\u0041\"", 9), "control character in string", 1},
  };
  for (std::size_t pad = 0; pad <= 70; ++pad) {
    for (const auto& c : cases) {
      // In a list after a text of `pad` bytes: ["xx..x",PIECE]
      const std::string prefix = "[\"" + std::string(pad, 'x') + "\",";
      const std::string text = prefix + c.text + "]";
      const std::string want =
          "json: " + c.fault + " at offset " + std::to_string(prefix.size() + c.at) + " (line 1, column " +
          std::to_string(prefix.size() + c.at + 1) + ")";
      SCOPED_TRACE(text);
      std::size_t pos = 0;
      EXPECT_FALSE(PassValue(text, pos, kMaxDepth));
      std::string out;
      Writer copy(out, true);
      EXPECT_FALSE(PassCopy(text, copy));
      EXPECT_EQ(Validate(text).message(), want);
      EXPECT_EQ(CopyValue(text, copy).message(), want);
    }
  }
}

// The trusted skip of every implementation of the block searches compiled in.
template <class Impl>
class PassWellFormedImpl : public ::testing::Test {};
TYPED_TEST_SUITE(PassWellFormedImpl, scan::CompiledIn<::testing::Types>);

TYPED_TEST(PassWellFormedImpl, EndsWhereTheCheckingPassEnds) {
  for (const std::string& text : Texts()) {
    std::size_t pos = 0;
    if (!PassValue(text, pos, kMaxDepth) || scan::FindNonSpace(text, pos) != text.size()) continue;
    EXPECT_EQ(PassWellFormed<TypeParam>(text, 0), pos) << text;
  }
}

// With SSE2 the trusted skip classifies 64 bytes at a time: texts whose
// quotes, backslash runs and brackets fall on each side of a block's edge
// (an escaped quote opening the next block among them), followed by more, so
// that ending early or late shows.
TYPED_TEST(PassWellFormedImpl, EndsWhereTheValueEndsAcrossBlockEdges) {
  const std::string inner[] = {
      "\"\\\"\"", "\"\\\\\"", "\"\\\\\\\"]\"", "\"[{\"", "\"]}\"", "\"\\\\\\\\\"", "[[{\"a\":[]}]]", "-1.5e3",
      "\"\\u005d\"", "\"\\\\\"", "{\"]\":\"}\"}",
  };
  for (const std::string& piece : inner) {
    for (std::size_t pad = 0; pad < 140; ++pad) {
      for (const bool wrap : {false, true}) {
        // ["xx..x", piece, "yy..y"] or the piece alone, then a trailing value:
        // more than a block follows each edge the piece may straddle.
        const std::string more(70, 'y');
        const std::string value =
            wrap ? "[\"" + std::string(pad, 'x') + "\"," + piece + ",\"" + more + "\"]" : std::string(pad, ' ') + piece;
        const std::string text = value + ",[\"" + more + "\"]";
        std::size_t pos = 0;
        ASSERT_TRUE(PassValue(text, pos, kMaxDepth)) << text;
        EXPECT_EQ(PassWellFormed<TypeParam>(text, 0), pos) << text;
        EXPECT_EQ(PassWellFormed<TypeParam>(value, 0), value.size()) << value;
      }
    }
  }
}

TYPED_TEST(PassWellFormedImpl, StaysWithinTextsItCannotTrust) {
  const std::string texts[] = {"[", "[\"", "{\"a\":\"\\", "\"abc", "]]]", "tru", "", "   ", std::string(201, '[')};
  for (const std::string& text : texts) {
    EXPECT_LE(PassWellFormed<TypeParam>(text, 0), text.size()) << text;
  }
}

TEST(PassCopy, CopyValueNamesTheFaultItGivesUpAt) {
  std::string out;
  Writer w(out, true);
  const Error err = CopyValue("[1, {\"a\": [tru]}]", w);
  EXPECT_EQ(err.message(), "json: unexpected character t at offset 11 (line 1, column 12)");
}

TEST(PassValue, EntersNoMoreLevelsThanItMay) {
  std::size_t pos = 0;
  EXPECT_TRUE(PassValue("[[]]", pos, 2));
  for (const std::string text : {"[[[]]]", "[[{}]]", "{\"a\":[[]]}"}) {
    pos = 0;
    EXPECT_FALSE(PassValue(text, pos, 2)) << text;
    EXPECT_EQ(pos, 0u) << text;
  }
}

TEST(PassValue, LeavesThePositionOnAFault) {
  std::size_t pos = 3;
  EXPECT_FALSE(PassValue("[1,[2,]]", pos, kMaxDepth));
  EXPECT_EQ(pos, 3u);
}

}  // namespace
}  // namespace tpa::json
