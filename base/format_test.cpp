#include "tpa/base/format.h"
#include "tpa/tests/support/status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

namespace tpa {
namespace {

TEST(Format, VerbsFillTheirArguments) {
  const Error cause = Error::New("no such file or directory");
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("a %s b", "x"), "a x b"},
      {Format("%v|%v|%v", 3, true, cause), "3|true|no such file or directory"},
      {Format("%d mirrors", std::size_t{2}), "2 mirrors"},
      {Format("%d", -7), "-7"},
      {Format("100%%"), "100%"},
      {Format("%v", 0.5), "0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Covers a verb without an argument, an argument without a verb, a text given to %d and an unknown
// verb. The last two still consume their argument, so no EXTRA marker follows.
TEST(Format, ARuntimeFormatIsNotCheckedAndMarksWhatDoesNotFit) {
  const std::string missing = "%s", extra = "x", text_for_d = "%d", unknown = "%x";
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format(RuntimeFormat(missing)), "%!s(MISSING)"},
      {Format(RuntimeFormat(extra), 1), "x%!(EXTRA 1)"},
      {Format(RuntimeFormat(text_for_d), "t"), "%!d(t)"},
      {Format(RuntimeFormat(unknown), 5), "%!x(5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  const Error cause = Error::New("boom");
  // RuntimeFormat keeps only a view; the temporary string lives until the end of the full
  // expression, which covers the Errorf call.
  EXPECT_EQ(Errorf(RuntimeFormat(std::string("at %d: %w")), 3, cause).cause().message(), "boom");
}

// The compile-time check must sort each argument type as FormatArg does, or it
// would pass formats that print markers (or refuse ones that print well).
template <class T>
void ExpectCheckedAsHeld(const T& value) {
  // Compares two overload resolutions instead of naming an expected kind, so a constructor changed
  // without its KindOf twin shows up here. The type name tells which call failed.
  EXPECT_EQ(FormatArg(value).kind(), format_check::kKindOf<T>) << typeid(T).name();
}

TEST(FormatString, ChecksEachArgumentByTheKindFormatArgGivesIt) {
  ExpectCheckedAsHeld("literal");
  ExpectCheckedAsHeld(std::string("text"));
  ExpectCheckedAsHeld(std::string_view("view"));
  ExpectCheckedAsHeld(static_cast<const char*>("pointer"));
  ExpectCheckedAsHeld(Error::New("e"));
  ExpectCheckedAsHeld(true);
  // The signed overload excludes char, so where char is signed this lands on the double overload
  // in both sets.
  ExpectCheckedAsHeld('c');
  ExpectCheckedAsHeld(static_cast<signed char>(1));
  ExpectCheckedAsHeld(static_cast<short>(1));
  ExpectCheckedAsHeld(1);
  ExpectCheckedAsHeld(std::int64_t{1});
  ExpectCheckedAsHeld(std::uint8_t{1});
  ExpectCheckedAsHeld(1u);
  ExpectCheckedAsHeld(std::size_t{1});
  ExpectCheckedAsHeld(1.5f);
  ExpectCheckedAsHeld(1.5);
}

// The non-ASCII rows follow the decoded code point: the é stays as its bytes, a lone 0xff becomes
// \xff, U+2028 takes four hex digits and U+F0000, beyond 0xFFFF, takes eight.
TEST(Format, QuoteEscapesLikeAStringLiteral) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x01\x7f", 2), R"("\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", R"("\xff")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Errorf, PercentWKeepsTheCauseAndOtherVerbsDoNot) {
  const Error cause = Error::New("boom");
  const Error wrapped = Errorf("reading %q: %w", "f.json", cause);
  EXPECT_EQ(wrapped.message(), "reading \"f.json\": boom");
  EXPECT_EQ(wrapped.cause().message(), "boom");
  const Error flat = Errorf("reading: %v", cause);
  EXPECT_EQ(flat.message(), "reading: boom");
  EXPECT_OK(flat.cause());
}

struct CodedRep : ErrorRep {
  CodedRep() : ErrorRep("exit status 3", nullptr) {}
  int code = 3;
};

TEST(Error, AsFindsAnInterfaceThroughTheCauses) {
  const Error inner(std::make_shared<const CodedRep>());
  const Error outer = Errorf("running: %w", inner);
  ASSERT_NE(outer.As<CodedRep>(), nullptr);
  EXPECT_EQ(outer.As<CodedRep>()->code, 3);
  EXPECT_EQ(Error::New("x").As<CodedRep>(), nullptr);
  EXPECT_OK(Error());
}

TEST(Sprint, BlankOnlyBetweenNonTexts) {
  EXPECT_EQ(Sprint("a", "b"), "ab");
  // Only 1 and 2 are neighbours with no text on either side; "x" suppresses the blank both before
  // and after itself.
  EXPECT_EQ(Sprint(1, 2, "x", 3), "1 2x3");
  EXPECT_EQ(Sprint(Error::New("e1"), Error::New("e2")), "e1 e2");
}

}  // namespace
}  // namespace tpa
