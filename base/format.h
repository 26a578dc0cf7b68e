// Printf-style formatting for the system's messages, with the verbs
//   %s  a text (an error as its message)      %v  a value in its default form
//   %d  an integer                            %q  a double-quoted, escaped text
//   %w  an error's message, kept as the cause by Errorf
// and %% for a percent sign. Every quoted message of the system is written with
// these verbs exactly as it stands, e.g. Errorf("failed to read file %q: %w", path, err).
//
// A format is checked against its arguments' types when the call is compiled
// (base/internal/format_check.h): a verb without a fitting argument, an
// argument without a verb or an unknown verb fails the build. A format known
// only at run time is passed as RuntimeFormat(text) and is not checked; there a
// mismatch prints a marker such as %!d(text) in place of the argument.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "tpa/base/error.h"
#include "tpa/base/internal/format_check.h"

namespace tpa {

// A format text known only at run time; see RuntimeFormat.
struct RuntimeFormatText {
  std::string_view text;
};

// Passes a format that is not a constant, unchecked: Format(RuntimeFormat(text), args...).
// The text must outlive the call it is passed to.
constexpr RuntimeFormatText RuntimeFormat(std::string_view text) { return {text}; }

// A format text for the arguments Args, checked against them when compiled;
// see FormatString.
template <class... Args>
class CheckedFormat {
 public:
  // Laid out by hand: clang-format 14 joins a requires clause onto the
  // declaration, and one indented deeper shifts the lines after it.
  // clang-format off
  template <class S>
  requires std::convertible_to<const S&, std::string_view>
  consteval CheckedFormat(const S& text) : text_(text) {  // NOLINT: implicit by design
    format_check::Check<Args...>(text_);
  }
  // clang-format on
  constexpr CheckedFormat(RuntimeFormatText format) : text_(format.text) {}  // NOLINT

  constexpr std::string_view get() const { return text_; }

 private:
  std::string_view text_;
};

// The format parameter of Format, Errorf and the logging calls, in place of a
// string_view: call sites pass a literal as before, and it is checked there.
// (Args are not deduced from it.)
template <class... Args>
using FormatString = CheckedFormat<std::type_identity_t<Args>...>;

// One argument of Format/Errorf/Sprint, captured by reference for the call.
// (base/internal/format_check.h mirrors these constructors; keep them alike.)
class FormatArg {
 public:
  using Kind = format_check::ArgKind;

  FormatArg(std::string_view s) : kind_(Kind::kText), text_(s) {}                     // NOLINT
  FormatArg(const std::string& s) : kind_(Kind::kText), text_(s) {}                   // NOLINT
  FormatArg(const char* s) : kind_(Kind::kText), text_(s) {}                          // NOLINT
  FormatArg(const Error& e) : kind_(Kind::kError), text_(e.message()), error_(&e) {}  // NOLINT
  // Laid out by hand: clang-format 14 joins a requires clause onto the
  // declaration, and one indented deeper shifts the lines after it.
  // clang-format off
  template <class B>
  requires std::same_as<B, bool>
  FormatArg(B b) : kind_(Kind::kBool), u_(b ? 1 : 0) {}  // NOLINT
  template <std::signed_integral I>
  requires(!std::same_as<I, char>)
  FormatArg(I i) : kind_(Kind::kSigned), i_(i) {}  // NOLINT
  template <std::unsigned_integral U>
  requires(!std::same_as<U, bool>)
  FormatArg(U u) : kind_(Kind::kUnsigned), u_(u) {}  // NOLINT
  // clang-format on
  FormatArg(double d) : kind_(Kind::kFloat), d_(d) {}  // NOLINT

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  const Error* error() const { return error_; }
  // Appends the default text form (%v).
  void AppendValue(std::string& out) const;
  // Appends the integer in decimal (%d); other kinds as a bad-verb marker.
  void AppendDecimal(std::string& out) const;

 private:
  Kind kind_;
  std::string_view text_;
  const Error* error_ = nullptr;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double d_ = 0;
  };
};

// Appends s as a double-quoted literal: \" and \\ escaped, \a \b \f \n \r \t \v
// for those controls, other non-printable characters as \xNN (bytes that are not
// UTF-8), \uNNNN or \UNNNNNNNN.
void AppendQuoted(std::string& out, std::string_view s);
std::string Quote(std::string_view s);

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string Format(FormatString<Args...> format, const Args&... args) {
  return FormatList(format.get(), {FormatArg(args)...});
}

// An Error whose text is the format applied to the arguments; the argument of
// the first %w becomes its cause.
Error ErrorfList(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
Error Errorf(FormatString<Args...> format, const Args&... args) {
  return ErrorfList(format.get(), {FormatArg(args)...});
}

// The values in their default form, joined without separator except for a
// blank between two neighbours of which neither is a text.
std::string SprintList(std::initializer_list<FormatArg> args);

template <class... Args>
std::string Sprint(const Args&... args) {
  return SprintList({FormatArg(args)...});
}

}  // namespace tpa
