// The compile-time check of a format string against its arguments' types,
// behind tpa::FormatString (base/format.h).
//
// Each verb must have an argument that it prints correctly: %s and %q a text
// or an error, %d an integer, %w an error, %v anything; %% takes none, and the
// verbs and the arguments must pair up exactly. A mistake fails the build with
// a call to one of the functions below, whose name says what is wrong and
// whose template arguments give the argument's number (from 1) and type:
//
//   in 'constexpr' expansion of 'tpa::CheckedFormat<std::string>("%d mirrors")'
//   error: call to non-'constexpr' function 'void tpa::format_check::argument_for_verb_d_is_not_an_integer()
//          [with long unsigned int Number = 1; Arg = std::__cxx11::basic_string<char>]'
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tpa {

class Error;

namespace format_check {

// How an argument prints, as FormatArg holds it.
enum class ArgKind { kText, kError, kBool, kSigned, kUnsigned, kFloat };

template <ArgKind K>
using KindTag = std::integral_constant<ArgKind, K>;

// One overload per constructor of FormatArg, with the same parameters, so that
// each argument type gets the kind that FormatArg gives it.
KindTag<ArgKind::kText> KindOf(std::string_view);
KindTag<ArgKind::kText> KindOf(const std::string&);
KindTag<ArgKind::kText> KindOf(const char*);
KindTag<ArgKind::kError> KindOf(const Error&);
// Laid out by hand: clang-format 14 joins a requires clause onto the
// declaration, and one indented deeper shifts the lines after it.
// clang-format off
template <class B>
requires std::same_as<B, bool>
KindTag<ArgKind::kBool> KindOf(B);
template <std::signed_integral I>
requires(!std::same_as<I, char>)
KindTag<ArgKind::kSigned> KindOf(I);
template <std::unsigned_integral U>
requires(!std::same_as<U, bool>)
KindTag<ArgKind::kUnsigned> KindOf(U);
// clang-format on
KindTag<ArgKind::kFloat> KindOf(double);

template <class T>
inline constexpr ArgKind kKindOf = decltype(format_check::KindOf(std::declval<const T&>()))::value;

// What the compiler names when a format does not fit its arguments. Not
// constexpr: reaching one during the check is the error.
template <std::size_t Number, class Arg>
void argument_for_verb_s_is_not_a_text_or_an_error() {}
template <std::size_t Number, class Arg>
void argument_for_verb_q_is_not_a_text_or_an_error() {}
template <std::size_t Number, class Arg>
void argument_for_verb_d_is_not_an_integer() {}
template <std::size_t Number, class Arg>
void argument_for_verb_w_is_not_an_error() {}
template <std::size_t Number, class Arg>
void argument_has_no_verb_in_the_format() {}
template <std::size_t Number>
void verb_has_no_argument_number() {}
template <char Verb>
void format_has_an_unknown_verb() {}

using Call = void (*)();

// Each argument's diagnostics, by its index (from 0).
template <class Indices, class... Args>
struct Reports;
template <std::size_t... I, class... Args>
struct Reports<std::index_sequence<I...>, Args...> {
  static constexpr std::array<Call, sizeof...(Args)> s{&argument_for_verb_s_is_not_a_text_or_an_error<I + 1, Args>...};
  static constexpr std::array<Call, sizeof...(Args)> q{&argument_for_verb_q_is_not_a_text_or_an_error<I + 1, Args>...};
  static constexpr std::array<Call, sizeof...(Args)> d{&argument_for_verb_d_is_not_an_integer<I + 1, Args>...};
  static constexpr std::array<Call, sizeof...(Args)> w{&argument_for_verb_w_is_not_an_error<I + 1, Args>...};
  static constexpr std::array<Call, sizeof...(Args)> extra{&argument_has_no_verb_in_the_format<I + 1, Args>...};

  // The diagnostics for a verb that does not fit its argument.
  static constexpr const std::array<Call, sizeof...(Args)>& Misfit(char verb) {
    return verb == 's' ? s : verb == 'q' ? q : verb == 'd' ? d : w;
  }
};

// The unknown-verb diagnostic of every byte.
template <class Bytes>
struct VerbReports;
template <std::size_t... B>
struct VerbReports<std::index_sequence<B...>> {
  static constexpr std::array<Call, sizeof...(B)> unknown{&format_has_an_unknown_verb<static_cast<char>(B)>...};
};
inline constexpr const auto& kUnknownVerb = VerbReports<std::make_index_sequence<256>>::unknown;

constexpr bool IsVerb(char c) { return c == 's' || c == 'v' || c == 'd' || c == 'q' || c == 'w'; }

// Whether a verb prints an argument of this kind correctly (as FormatList does).
constexpr bool Fits(char verb, ArgKind kind) {
  const bool text = kind == ArgKind::kText || kind == ArgKind::kError;
  switch (verb) {
    case 's':
    case 'q': return text;
    case 'd': return kind == ArgKind::kSigned || kind == ArgKind::kUnsigned;
    case 'w': return kind == ArgKind::kError;
    default: return true;  // 'v'
  }
}

// Reads the format as FormatList does: a percent sign and the character after
// it make a verb, except %%; a percent sign that ends the text is printed as it is.
template <class... Args>
consteval void Check(std::string_view format) {
  using Report = Reports<std::index_sequence_for<Args...>, Args...>;
  constexpr std::array<ArgKind, sizeof...(Args)> kinds{kKindOf<Args>...};
  std::size_t next = 0;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    const char verb = format[++i];
    if (verb == '%') continue;
    if (!IsVerb(verb)) kUnknownVerb[static_cast<unsigned char>(verb)]();
    if (next == kinds.size()) verb_has_no_argument_number<sizeof...(Args) + 1>();
    if (!Fits(verb, kinds[next])) Report::Misfit(verb)[next]();
    ++next;
  }
  if (next < kinds.size()) Report::extra[next]();
}

}  // namespace format_check
}  // namespace tpa
