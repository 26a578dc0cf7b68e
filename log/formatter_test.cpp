#include "tpa/log/formatter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tpa/tests/support/log_helpers.h"
#include "tpa/tests/support/status.h"

namespace tpa::log {
namespace {

using test::At;
using test::kMay1;
using test::UseZone;

constexpr std::int64_t kFraction = 123456789;  // .1234 in console lines
const std::string kTime = "2024-05-01 12:30:05.1234 UTC";

// The logger can be null because the formatters read only the fields, time, level and message.
Entry Bare(Fields fields, Level level, std::string message) {
  return Entry(nullptr, std::move(fields), At(kMay1, kFraction), level, std::move(message));
}

TEST(ConsoleFormatter, LineReadsTimeLoggerExtrasLevelAndMessage) {
  UseZone("UTC");
  const Fields logger{{"logger", "default"}};
  struct Case {
    Fields fields;
    Level level;
    bool color;
    std::string message, want;
  } cases[] = {
      {logger, Level::kError, false, "boom", kTime + " [default] ERROR: boom\n"},
      {logger, Level::kError, true, "boom", kTime + " [default] \x1b[31mERROR\x1b[0m: boom\n"},
      {logger, Level::kWarning, true, "careful", kTime + " [default] \x1b[33mWARNING\x1b[0m: careful\n"},
      {logger, Level::kInfo, true, "hello", kTime + " [default] INFO: hello\n"},
      {logger, Level::kInfo, false, "ends\n", kTime + " [default] INFO: ends\n"},
      {logger, Level::kInfo, false, "", kTime + " [default] INFO: \n"},
      {logger, Level::kInfo, false, "two\nlines", kTime + " [default] INFO: two\\nlines\n"},
      {logger, Level::kInfo, false, "\n\n", kTime + " [default] INFO: \\n\n"},
      {{}, Level::kDebug, false, "bare", kTime + " [unknown] DEBUG: bare\n"},
      {{{"logger", "a"}, {"extras", "x,y"}}, Level::kInfo, false, "m", kTime + " [a] [x] [y] INFO: m\n"},
      {{{"logger", 7}}, Level::kTrace, true, "m", kTime + " [7] TRACE: m\n"},
      {logger, static_cast<Level>(9), true, "m", kTime + " [default] UNKNOWN: m\n"},
  };
  for (const auto& c : cases) {
    const Result<std::string> line = ConsoleFormatter(c.color).Format(Bare(c.fields, c.level, c.message));
    ASSERT_OK(line);
    EXPECT_EQ(line.value(), c.want);
  }
}

TEST(ConsoleFormatter, ControlCharactersInTheMessageShowEscapedAndNothingElseChanges) {
  UseZone("UTC");
  struct Case {
    std::string message, shown;
  } cases[] = {
      // Outside text that would print a CI system's command, or wipe the line.
      {"name x\n::error::planted", "name x\\n::error::planted"},
      {"\x1b[2K\rall is well", "\\x1b[2K\\rall is well"},
      {"every C0: \x01\a\b\t\v\f\x1f, DEL \x7f", "every C0: \\x01\\a\\b\\t\\v\\f\\x1f, DEL \\x7f"},
      {std::string("a NUL \0 byte", 12), "a NUL \\x00 byte"},
      // The final line feed ends the line; what comes before it is content.
      {"ends in CR LF\r\n", "ends in CR LF\\r"},
      // Printable text, UTF-8 and stray bytes included, and backslashes stand as they are.
      {"caf\u00e9 \u2713 \xff\xfe \\n \\x1b \"q\"", "caf\u00e9 \u2713 \xff\xfe \\n \\x1b \"q\""},
  };
  for (const auto& c : cases) {
    const Result<std::string> line = ConsoleFormatter(true).Format(Bare({{"logger", "x"}}, Level::kInfo, c.message));
    ASSERT_OK(line);
    EXPECT_EQ(line.value(), kTime + " [x] INFO: " + c.shown + "\n") << c.shown;
  }
}

// Cutting shows in 999999999 ns, which gives .9999 without carrying into the next second, and in
// 99999 ns, which is under a ten-thousandth of a second and gives .0000. At(-1, 500000000) is half
// a second before the epoch: the second must be rounded down to 23:59:59 for the fraction to be
// .5000.
TEST(ConsoleTime, FractionIsCutToFourDigitsAndTheZoneIsNamed) {
  struct Case {
    const char* zone;
    Time t;
    std::string want;
  } cases[] = {
      {"UTC", At(kMay1, kFraction), "2024-05-01 12:30:05.1234 UTC"},
      {"UTC", At(kMay1, 999999999), "2024-05-01 12:30:05.9999 UTC"},
      {"UTC", At(kMay1, 100000000), "2024-05-01 12:30:05.1000 UTC"},
      {"UTC", At(kMay1, 99999), "2024-05-01 12:30:05.0000 UTC"},
      {"UTC", At(-1, 500000000), "1969-12-31 23:59:59.5000 UTC"},
      {"EST5", At(kMay1), "2024-05-01 07:30:05.0000 EST"},
      {"<+0530>-5:30", At(kMay1), "2024-05-01 18:00:05.0000 +0530"},
  };
  for (const auto& c : cases) {
    // In a POSIX TZ text the offset counts westward, so EST5 is five hours behind UTC (12:30
    // becomes 07:30) and <+0530>-5:30 is five and a half ahead (18:00).
    UseZone(c.zone);
    EXPECT_EQ(ConsoleTime(c.t), c.want) << c.zone;
  }
  UseZone("UTC");
}

TEST(ZoneText, AZoneWithoutAnAbbreviationShowsItsOffset) {
  struct Case {
    const char* abbreviation;
    long offset;
    std::string want;
  } cases[] = {
      {"CEST", 7200, "CEST"}, {nullptr, 19800, "+0530"},  {"", -3600, "-0100"},
      {nullptr, 0, "+0000"},  {nullptr, -34200, "-0930"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZoneText(c.abbreviation, c.offset), c.want) << c.offset;
}

TEST(Rfc3339Time, PrintsTheOffsetOrZ) {
  struct Case {
    const char* zone;
    std::string want;
  } cases[] = {
      {"UTC", "2024-05-01T12:30:05Z"},
      {"EST5", "2024-05-01T07:30:05-05:00"},
      {"<+0530>-5:30", "2024-05-01T18:00:05+05:30"},
  };
  for (const auto& c : cases) {
    UseZone(c.zone);
    // The time passed in carries a fraction, but this layout prints whole seconds.
    EXPECT_EQ(Rfc3339Time(At(kMay1, kFraction)), c.want) << c.zone;
  }
  UseZone("UTC");
}

// The last row matters because levels are unsigned: 0xFFFFFFFF ranks as least severe and stays
// plain, whereas a signed comparison would see -1 and colour it red.
TEST(ColorfulLevel, RedForSevereYellowForWarningPlainOtherwise) {
  struct Case {
    Level level;
    std::string plain, colored;
  } cases[] = {
      {Level::kPanic, "PANIC", "\x1b[31mPANIC\x1b[0m"},
      {Level::kFatal, "FATAL", "\x1b[31mFATAL\x1b[0m"},
      {Level::kError, "ERROR", "\x1b[31mERROR\x1b[0m"},
      {Level::kWarning, "WARNING", "\x1b[33mWARNING\x1b[0m"},
      {Level::kInfo, "INFO", "INFO"},
      {Level::kDebug, "DEBUG", "DEBUG"},
      {Level::kTrace, "TRACE", "TRACE"},
      {static_cast<Level>(7), "UNKNOWN", "UNKNOWN"},
      {static_cast<Level>(0xFFFFFFFF), "UNKNOWN", "UNKNOWN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colorfulLevel(false, c.level), c.plain);
    EXPECT_EQ(colorfulLevel(true, c.level), c.colored);
  }
}

// An empty text still counts as one name and gives " []", while an empty list gives nothing.
// Blanks around names are kept, list elements that are not texts are skipped, and a number or a
// map gives no extras.
TEST(GetExtraLoggerNamesInfo, NamesComeFromATextOrTheTextsOfAList) {
  struct Case {
    std::string name;
    Fields fields;
    std::string want;
  } cases[] = {
      {"no field", {{"logger", "x"}}, ""},
      {"two names", {{"extras", "a,b"}}, " [a] [b]"},
      {"one name", {{"extras", "solo"}}, " [solo]"},
      {"empty text", {{"extras", ""}}, " []"},
      {"blank kept", {{"extras", "a, b,"}}, " [a] [ b] []"},
      {"list of texts", {{"extras", Value::List{"p", "q"}}}, " [p] [q]"},
      {"mixed list", {{"extras", Value::List{"p", 1, true, "q"}}}, " [p] [q]"},
      {"empty list", {{"extras", Value::List{}}}, ""},
      {"list without texts", {{"extras", Value::List{1, 2}}}, ""},
      {"number", {{"extras", 5}}, ""},
      {"map", {{"extras", Value::Map{{"a", "b"}}}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(getExtraLoggerNamesInfo(c.fields), c.want) << c.name;
}

TEST(JSONFormatter, LineHoldsSortedFieldsAndTheEntrysOwnMembers) {
  UseZone("UTC");
  const std::string t = "\"time\":\"" + kTime + "\"";
  struct Case {
    std::string name;
    Fields fields;
    Level level;
    std::string message, want;
  } cases[] = {
      {"package logger entry",
       {{"logger", "X"}},
       Level::kError,
       "m",
       R"({"level":"error","logger":"X","msg":"m",)" + t + "}\n"},
      {"escapes in msg",
       {{"logger", "X"}},
       Level::kInfo,
       "a\n\"<b>&\t\\",
       R"({"level":"info","logger":"X","msg":"a\n\"\u003cb\u003e\u0026\t\\",)" + t + "}\n"},
      {"own keys move aside",
       {{"msg", "mine"}, {"time", 1}, {"level", "x"}},
       Level::kWarning,
       "real",
       R"({"fields.level":"x","fields.msg":"mine","fields.time":1,"level":"warning","msg":"real",)" + t + "}\n"},
      {"unknown level", {}, static_cast<Level>(8), "", R"({"level":"unknown","msg":"",)" + t + "}\n"},
      {"values in their JSON form",
       {{"err", ::tpa::Error::New("no such file")},
        {"ok", ::tpa::Error()},
        {"n", -3},
        {"u", std::uint64_t{18446744073709551615u}},
        {"f", 0.5},
        {"b", false},
        {"z", Value()},
        {"list", Value::List{1, "a", Value::List{}}},
        {"map", Value::Map{{"b", 1}, {"a", Value::Map{}}}}},
       Level::kDebug,
       "v",
       R"({"b":false,"err":"no such file","f":0.5,"level":"debug","list":[1,"a",[]],"map":{"a":{},"b":1},)"
       R"("msg":"v","n":-3,"ok":null,)" +
           t + R"(,"u":18446744073709551615,"z":null})" + "\n"},
      {"keys sort by bytes",
       {{"\xc3\xa9", 1}, {"Z", 2}, {"a", 3}},
       Level::kInfo,
       "",
       "{\"Z\":2,\"a\":3,\"level\":\"info\",\"msg\":\"\"," + t + ",\"\xc3\xa9\":1}\n"},
  };
  const JSONFormatter formatter(ConsoleTime);
  for (const auto& c : cases) {
    const Result<std::string> line = formatter.Format(Bare(c.fields, c.level, c.message));
    ASSERT_OK(line) << c.name;
    EXPECT_EQ(line.value(), c.want) << c.name;
  }
}

// The bad value sits at the top level, in a list after a good element, and in a map, so the error
// also has to travel up through the recursion.
TEST(JSONFormatter, AFieldWithoutAJSONFormFailsTheWholeLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    std::string cause;
  } cases[] = {
      {nan, "json: unsupported value: NaN"},
      {Value::List{1, -inf}, "json: unsupported value: -Inf"},
      {Value::Map{{"k", inf}}, "json: unsupported value: +Inf"},
  };
  for (const auto& c : cases) {
    const Result<std::string> line = JSONFormatter().Format(Bare({{"bad", c.value}}, Level::kInfo, "m"));
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().message(), "failed to marshal fields to JSON, " + c.cause);
    // The original error stays reachable as the cause, without the added prefix.
    EXPECT_EQ(line.error().cause().message(), c.cause);
  }
}

TEST(JSONFormatter, DefaultTimeLayoutIsRfc3339) {
  UseZone("UTC");
  const Result<std::string> line = JSONFormatter().Format(Bare({}, Level::kInfo, "m"));
  ASSERT_OK(line);
  EXPECT_EQ(line.value(), R"({"level":"info","msg":"m","time":"2024-05-01T12:30:05Z"})"
                          "\n");
}

}  // namespace
}  // namespace tpa::log
