// Printf-style formatting for the system's messages, with the verbs
//   %s  a text (an error as its message)      %v  a value in its default form
//   %d  an integer                            %q  a double-quoted, escaped text
//   %w  an error's message, kept as the cause by Errorf
// and %% for a percent sign. Every quoted message of the system is written with
// these verbs exactly as it stands, e.g. Errorf("failed to read file %q: %w", path, err).
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "tpa/base/error.h"

namespace tpa {

// One argument of Format/Errorf/Sprint, captured by reference for the call.
class FormatArg {
 public:
  enum class Kind { kText, kError, kBool, kSigned, kUnsigned, kFloat };

  FormatArg(std::string_view s) : kind_(Kind::kText), text_(s) {}  // NOLINT
  FormatArg(const std::string& s) : kind_(Kind::kText), text_(s) {}  // NOLINT
  FormatArg(const char* s) : kind_(Kind::kText), text_(s) {}  // NOLINT
  FormatArg(const Error& e) : kind_(Kind::kError), text_(e.message()), error_(&e) {}  // NOLINT
  template <class B>
    requires std::same_as<B, bool>
  FormatArg(B b) : kind_(Kind::kBool), u_(b ? 1 : 0) {}  // NOLINT
  template <std::signed_integral I>
    requires(!std::same_as<I, char>)
  FormatArg(I i) : kind_(Kind::kSigned), i_(i) {}  // NOLINT
  template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>)
  FormatArg(U u) : kind_(Kind::kUnsigned), u_(u) {}  // NOLINT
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
std::string Format(std::string_view format, const Args&... args) {
  return FormatList(format, {FormatArg(args)...});
}

// An Error whose text is the format applied to the arguments; the argument of
// the first %w becomes its cause.
Error ErrorfList(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return ErrorfList(format, {FormatArg(args)...});
}

// The values in their default form, joined without separator except for a
// blank between two neighbours of which neither is a text.
std::string SprintList(std::initializer_list<FormatArg> args);

template <class... Args>
std::string Sprint(const Args&... args) {
  return SprintList({FormatArg(args)...});
}

}  // namespace tpa
