#include "tpa/json/internal/reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tpa/json/internal/writer.h"
#include "tpa/tests/support/status.h"

namespace tpa::json {
namespace {

TEST(Validate, AcceptsExactlyOneValue) {
  // The refused texts break the grammar in different places: end of input, trailing commas, number
  // forms, cut words and string content. The tab case holds a real tab byte, while the \x case
  // holds a backslash and an x.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {" {\"a\": [1, -2.5e3, true, false, null, \"x\"]} \n", true},
      {"0", true},
      {"-0.0E+1", true},
      {"\"\\u00e9\\ud83d\\ude00\"", true},
      {"", false},
      {"   ", false},
      {"{} {}", false},
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"{\"a\" 1}", false},
      {"01", false},
      {"1.", false},
      {"+1", false},
      {"tru", false},
      {"\"unterminated", false},
      {"\"tab\there\"", false},
      {"\"bad \\x escape\"", false},
      {"{\"a\":", false},
      {"[", false},
      {"nul", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Validate(c.text).ok(), c.ok) << c.text;
}

TEST(Validate, DeepNestingIsAnErrorNotAStackOverflow) {
  const std::string ok = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_OK(Validate(ok));
  const std::string deep = std::string(10001, '[') + std::string(10001, ']');
  const Error err = Validate(deep);
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("nesting"), std::string::npos);
  // Far deeper input is refused just as quickly.
  EXPECT_FALSE(Validate(std::string(5'000'000, '[')).ok());
}

TEST(Reader, StringsAreDecodedAndBadUtf8BecomesReplacement) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20ac")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83d!")", "\xef\xbf\xbd!"},  // lone high surrogate
      // A literal split where a \x escape ends stays on one line (clang-format 14 breaks it).
      // clang-format off
      {"\"a\xff" "b\"", "a\xef\xbf\xbd" "b"},   // invalid byte
      // clang-format on
      {"\"\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd"},  // truncated sequence, byte by byte
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    std::string_view got;
    ASSERT_OK(r.ReadString(got)) << c.text;
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(Reader, SkipGivesTheExactTextOfTheValue) {
  Reader r("[ {\"k\" : [1, {\"x\": \"]\"}]\n } , 2]");
  ASSERT_OK(r.BeginArray());
  bool more;
  ASSERT_OK(r.NextElement(more));
  std::string_view raw;
  ASSERT_OK(r.Skip(raw));
  EXPECT_EQ(raw, "{\"k\" : [1, {\"x\": \"]\"}]\n }");
  ASSERT_OK(r.NextElement(more));
  ASSERT_TRUE(more);
  ASSERT_OK(r.Skip(raw));
  EXPECT_EQ(raw, "2");
  ASSERT_OK(r.NextElement(more));
  EXPECT_FALSE(more);
  EXPECT_OK(r.Finish());
}

TEST(CopyValue, DropsWhiteSpaceKeepsOrderAndEscapesHtml) {
  struct Case {
    std::string raw;
    bool indent;
    std::string want;
  } cases[] = {
      {"{ \"b\" : 1,\n \"a\" : [ ] }", false, R"({"b":1,"a":[]})"},
      {R"({"x":"<a&b>","u":"\u0041"})", false, R"({"x":"\u003ca\u0026b\u003e","u":"\u0041"})"},
      {"[1, {\"k\": {}}]", true, "[\n  1,\n  {\n    \"k\": {}\n  }\n]"},
      {"\"\xe2\x80\xa8\xff\"", false, R"("\u2028\ufffd")"},
      // Member names are written back as they stand, escapes included, and
      // get the same escaping as texts.
      {R"({"\u006b": 1, "a\"\/b": 2})", false, R"({"\u006b":1,"a\"\/b":2})"},
      {R"({"<": {"&>": 1}})", false, R"({"\u003c":{"\u0026\u003e":1}})"},
      {"{\"\xe2\x80\xa9\xff\": 1}", false, R"({"\u2029\ufffd":1})"},
  };
  for (const auto& c : cases) {
    std::string out;
    Writer w(out, c.indent);
    ASSERT_OK(CopyValue(c.raw, w)) << c.raw;
    EXPECT_EQ(out, c.want) << c.raw;
  }
  std::string out;
  Writer w(out, false);
  EXPECT_FALSE(CopyValue("", w).ok());
  EXPECT_FALSE(CopyValue("{} x", w).ok());
}

TEST(Position, GivesLineAndColumnInCharacters) {
  struct Case {
    std::string name, text;
    std::size_t offset;
    std::string want;
  } cases[] = {
      {"start of input", "", 0, "offset 0 (line 1, column 1)"},
      {"first line", "{\"a\": x}", 6, "offset 6 (line 1, column 7)"},
      {"after several lines", "{\n  \"a\": 1,\n  \"b\": x\n}", 19, "offset 19 (line 3, column 8)"},
      {"just after a line feed", "[\n]", 2, "offset 2 (line 2, column 1)"},
      {"after multi-byte characters", "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\", x]", 14,
       "offset 14 (line 1, column 9)"},
      {"each bad byte is one character", "\"\xff\xfe\" x", 5, "offset 5 (line 1, column 6)"},
      // CR LF ends a line once; a carriage return is an ordinary character.
      {"CR LF line ends", "{\r\n  \"a\": x\r\n}", 10, "offset 10 (line 2, column 8)"},
      {"at the CR of CR LF", "[1,\r\n", 3, "offset 3 (line 1, column 4)"},
      {"lone CR", "[1,\r2\rx", 6, "offset 6 (line 1, column 7)"},
      {"past the end", "ab", 9, "offset 9 (line 1, column 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Position(c.text, c.offset), c.want) << c.name;
}

TEST(Reader, ErrorsNameTheLineAndColumn) {
  // The cut word is reported at its t, since ReadBool does not move on a mismatch; the two-byte
  // letter before it makes the column equal to the offset, 7, although columns count from 1.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", "json: unexpected end of input at offset 0 (line 1, column 1)"},
      {"{\n  \"a\": [1,\n    \"\xc3\xa9\",\n", "json: unexpected end of input at offset 23 (line 4, column 1)"},
      {"[\"\xc3\xa9\", tru]", "json: unexpected character t at offset 7 (line 1, column 7)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Validate(c.text).message(), c.want) << c.text;
}

TEST(AppendString, FollowsTheOutputRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"<>&", R"("\u003c\u003e\u0026")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xc3\xa9\x7f", "\"\xc3\xa9\x7f\""},
      {"a\xffz\xc3", R"("a\ufffdz\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

}  // namespace
}  // namespace tpa::json
