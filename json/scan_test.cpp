// The block-at-a-time string paths against the rules byte by byte: every kind
// of byte the reader or the writer stops at, at each offset around the block
// sizes (8 and 16), in front of plain runs of several lengths; the searches of
// each implementation, and the reader and writer on the native one.
#include "tpa/json/internal/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpa/base/format.h"
#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/writer.h"
#include "tpa/tests/support/status.h"

namespace tpa::json {
namespace {

// Plain text before and after the case's piece: every offset in two blocks of
// 16, and tails that end inside, at and past a block.
std::vector<std::pair<std::string, std::string>> Surroundings() {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t before = 0; before <= 33; ++before) {
    for (std::size_t after : {0, 1, 7, 8, 15, 16, 17})
      out.emplace_back(std::string(before, 'a'), std::string(after, 'z'));
  }
  return out;
}

std::string Shown(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    out += b >= 0x20 && b < 0x7f
               ? std::string(1, c)
               : Format("\\x%s", std::string{"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 0xF]});
  }
  return out;
}

// The block searches of every implementation compiled in, held to the rules
// byte by byte, so that a build for one target also checks the others' paths.
template <class Impl>
class ScanImpl : public ::testing::Test {};
TYPED_TEST_SUITE(ScanImpl, scan::CompiledIn<::testing::Types>);

TYPED_TEST(ScanImpl, FindsTheFirstStopAtEveryOffset) {
  // Each byte that stops one search or both, and bytes that stop neither.
  const std::string stops[] = {"\"",   "\\",   std::string(1, '\0'), "\x01", "\t",   "\x1f", "\n", "<", ">", "&",
                               "\x80", "\xff", "\xc3\xa9",           " ",    "\x7f", "~"};
  for (const auto& [before, after] : Surroundings()) {
    for (const std::string& stop : stops) {
      const std::string s = before + stop + after;
      std::size_t reader = s.size();
      std::size_t writer = s.size();
      std::size_t token = s.size();
      for (std::size_t i = s.size(); i-- > 0;) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (scan::StopsReader(b)) reader = i;
        if (scan::StopsWriter(b)) writer = i;
        if (scan::StopsToken(b)) token = i;
      }
      for (std::size_t from : {std::size_t{0}, before.size() / 2}) {
        SCOPED_TRACE(Shown(s) + " from " + std::to_string(from));
        EXPECT_EQ(scan::FindReaderStop<TypeParam>(s, from), reader < from ? s.size() : reader);
        EXPECT_EQ(scan::FindWriterStop<TypeParam>(s, from), writer < from ? s.size() : writer);
        EXPECT_EQ(scan::FindTokenStop<TypeParam>(s, from), token < from ? s.size() : token);
      }
    }
  }
}

TYPED_TEST(ScanImpl, PassesWhiteSpaceUpToTheFirstOtherByte) {
  // Runs of each blank and of all four, ended by each kind of byte or by the end.
  const std::string runs[] = {" ", "\n", "\t", "\r", " \n\t\r"};
  const std::string ends[] = {"", "x", "{", std::string(1, '\0'), "\x0b", "\x0c", "\x1f", "!", "\xa0"};
  for (const std::string& run : runs) {
    for (std::size_t n = 0; n <= 40; ++n) {
      std::string blanks;
      while (blanks.size() < n) blanks += run;
      blanks.resize(n);
      for (const std::string& end : ends) {
        const std::string s = "a" + blanks + end + "  ";
        SCOPED_TRACE(Shown(s));
        EXPECT_EQ(scan::FindNonSpace<TypeParam>(s, 1), end.empty() ? s.size() : 1 + n);
        EXPECT_EQ(scan::FindNonSpace<TypeParam>(s, 0), 0u);
        EXPECT_EQ(scan::FindNonSpace<TypeParam>(s, s.size()), s.size());
      }
    }
  }
}

TEST(Scan, StringsAreEscapedAsByteByByte) {
  static const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\b", "\\b"},
      {"\f", "\\f"},
      {"\n", "\\n"},
      {"\r", "\\r"},
      {"\t", "\\t"},
      {std::string(1, '\0'), "\\u0000"},
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\xe2\x80\xa8", "\\u2028"},
      {"\xe2\x80\xa9", "\\u2029"},
      {"\xff", "\\ufffd"},                        // not UTF-8
      {"\xc3", "\\ufffd"},                        // cut short
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},  // a surrogate, byte by byte
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xe2\x80\xaa", "\xe2\x80\xaa"},
      {"\x7f", "\x7f"},
      {"/'", "/'"},
  };
  for (const auto& [before, after] : Surroundings()) {
    for (const auto& c : cases) {
      std::string out;
      AppendString(out, before + c.text + after);
      EXPECT_EQ(out, "\"" + before + c.escaped + after + "\"") << Shown(before + c.text + after);
    }
  }
}

TEST(Scan, StringsAreReadAsByteByByte) {
  // The text as it stands in the input; what it reads as; "" when it fails,
  // with the message and the offset of the failure within the piece.
  static const struct {
    std::string json;
    std::string decoded;
    std::string error;
    std::size_t at;
  } cases[] = {
      {"\\\"", "\"", "", 0},
      {"\\\\", "\\", "", 0},
      {"\\/", "/", "", 0},
      {"\\b\\f\\n\\r\\t", "\b\f\n\r\t", "", 0},
      {"\\u00e9", "\xc3\xa9", "", 0},
      {"\\u003C", "<", "", 0},
      {"\\ud83d\\ude00", "\xf0\x9f\x98\x80", "", 0},
      {"\\ud800", "\xef\xbf\xbd", "", 0},  // a lone surrogate
      // A literal split where a \x escape ends stays on one line (clang-format 14 breaks it).
      // clang-format off
      {"\\ud800\\u0041", "\xef\xbf\xbd" "A", "", 0},
      // clang-format on
      {"\xc3\xa9", "\xc3\xa9", "", 0},
      {"\xe2\x80\xa8", "\xe2\x80\xa8", "", 0},
      {"\xff", "\xef\xbf\xbd", "", 0},  // not UTF-8
      {"\xc3z", "\xef\xbf\xbdz", "", 0},
      {"<>&\x7f", "<>&\x7f", "", 0},
      {"\x01", "", "control character in string", 0},
      {"\x1f", "", "control character in string", 0},
      {"\n", "", "control character in string", 0},
      {"\\x", "", "invalid escape in string", 1},
      {"\\u12g4", "", "invalid \\u escape in string", 2},
  };
  for (const auto& [before, after] : Surroundings()) {
    for (const auto& c : cases) {
      const std::string token = "\"" + before + c.json + after + "\"";
      SCOPED_TRACE(Shown(token));
      std::string_view got;
      Reader decoding(token);
      Reader raw(token);
      Error decoded = decoding.ReadString(got);
      if (c.error.empty()) {
        ASSERT_OK(decoded);
        EXPECT_EQ(got, before + c.decoded + after);
        ASSERT_OK(raw.ReadRawString(got));
        EXPECT_EQ(got, token);
        continue;
      }
      const std::string want = Format("json: %s at offset %d ", c.error, 1 + before.size() + c.at);
      EXPECT_EQ(decoded.message().substr(0, want.size()), want);
      const Error passed = raw.ReadRawString(got);
      EXPECT_EQ(passed.message().substr(0, want.size()), want);
    }
  }
}

TEST(Scan, UnclosedStringsEndTheInputAtEveryLength) {
  for (const auto& [before, after] : Surroundings()) {
    for (const std::string tail : {"", "\\", "\xc3"}) {
      const std::string text = "\"" + before + after + tail;
      std::string_view got;
      Reader decoding(text);
      Reader raw(text);
      const std::string want = "json: unexpected end of input";
      EXPECT_EQ(decoding.ReadString(got).message().substr(0, want.size()), want) << Shown(text);
      EXPECT_EQ(raw.ReadRawString(got).message().substr(0, want.size()), want) << Shown(text);
    }
  }
}

TEST(Scan, TokensKeepTheirEscapesAndEscapeTheRest) {
  static const struct {
    std::string token;
    std::string written;
  } cases[] = {
      {"\\\"\\\\\\n\\u0001", "\\\"\\\\\\n\\u0001"},
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\xe2\x80\xa8", "\\u2028"},
      {"\xe2\x80\xa9", "\\u2029"},
      {"\xff", "\\ufffd"},
      {"\xc3", "\\ufffd"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\x7f", "\x7f"},
  };
  for (const auto& [before, after] : Surroundings()) {
    for (const auto& c : cases) {
      std::string out;
      Writer w(out, false);
      w.StringToken("\"" + before + c.token + after + "\"");
      EXPECT_EQ(out, "\"" + before + c.written + after + "\"") << Shown(c.token) << " after " << before.size();
    }
  }
}

}  // namespace
}  // namespace tpa::json
