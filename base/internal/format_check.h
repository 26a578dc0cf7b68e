// The compile-time check of a format string against its arguments' types,
// behind tpa::FormatString (base/format.h).
//
// Each verb must have an argument that it prints correctly: %s and %q a text
// or an error, %d an integer, %w an error, %v anything; %% takes none, and the
// verbs and the arguments must pair up exactly. A mistake fails the build with
// a call to one of the functions below, whose name says what is wrong and
// whose template arguments give the argument's number (from 1) and type:
//
//   in 'constexpr' expansion of 'tpa::FormatString<std::string>("%d mirrors")'
//   error: call to non-'constexpr' function 'void tpa::format_check::argument_for_verb_d_is_not_an_integer()
//          [with long unsigned int Number = 1; Arg = std::string]'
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
template <class B>
  requires std::same_as<B, bool>
KindTag<ArgKind::kBool> KindOf(B);
template <std::signed_integral I>
  requires(!std::same_as<I, char>)
KindTag<ArgKind::kSigned> KindOf(I);
template <std::unsigned_integral U>
  requires(!std::same_as<U, bool>)
KindTag<ArgKind::kUnsigned> KindOf(U);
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

enum class Mistake { kVerbS, kVerbQ, kVerbD, kVerbW, kExtra };

// Fails with the function for `mistake`, named after argument `index` (from 0).
template <class... Args, std::size_t... I>
consteval void Report(Mistake mistake, std::size_t index, std::index_sequence<I...>) {
  using Call = void (*)();
  constexpr std::array<Call, sizeof...(Args)> s{&argument_for_verb_s_is_not_a_text_or_an_error<I + 1, Args>...};
  constexpr std::array<Call, sizeof...(Args)> q{&argument_for_verb_q_is_not_a_text_or_an_error<I + 1, Args>...};
  constexpr std::array<Call, sizeof...(Args)> d{&argument_for_verb_d_is_not_an_integer<I + 1, Args>...};
  constexpr std::array<Call, sizeof...(Args)> w{&argument_for_verb_w_is_not_an_error<I + 1, Args>...};
  constexpr std::array<Call, sizeof...(Args)> extra{&argument_has_no_verb_in_the_format<I + 1, Args>...};
  switch (mistake) {
    case Mistake::kVerbS: s[index](); break;
    case Mistake::kVerbQ: q[index](); break;
    case Mistake::kVerbD: d[index](); break;
    case Mistake::kVerbW: w[index](); break;
    case Mistake::kExtra: extra[index](); break;
  }
}

// Fails naming the verb (an unsigned char table, so any byte has its entry).
template <std::size_t... B>
consteval void ReportUnknownVerb(char verb, std::index_sequence<B...>) {
  constexpr std::array<void (*)(), sizeof...(B)> unknown{&format_has_an_unknown_verb<static_cast<char>(B)>...};
  unknown[static_cast<unsigned char>(verb)]();
}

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

constexpr Mistake MistakeOf(char verb) {
  switch (verb) {
    case 's': return Mistake::kVerbS;
    case 'q': return Mistake::kVerbQ;
    case 'd': return Mistake::kVerbD;
    default: return Mistake::kVerbW;
  }
}

template <class... Args>
consteval void Check(std::string_view format) {
  constexpr std::array<ArgKind, sizeof...(Args)> kinds{kKindOf<Args>...};
  constexpr auto args = std::index_sequence_for<Args...>{};
  std::size_t next = 0;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    const char verb = format[++i];
    if (verb == '%') continue;
    if (verb != 's' && verb != 'v' && verb != 'd' && verb != 'q' && verb != 'w') {
      ReportUnknownVerb(verb, std::make_index_sequence<256>{});
    }
    if (next == kinds.size()) verb_has_no_argument_number<sizeof...(Args) + 1>();
    if (!Fits(verb, kinds[next])) Report<Args...>(MistakeOf(verb), next, args);
    ++next;
  }
  if (next < kinds.size()) Report<Args...>(Mistake::kExtra, next, args);
}

}  // namespace format_check
}  // namespace tpa
