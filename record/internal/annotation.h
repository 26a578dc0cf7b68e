// Reading annotation texts, `key:"value" other:"value"`, and the compile-time
// check that record::Field runs on each one.
//
// The check rejects only what can never work: text that stops being key:"value"
// pairs separated by blanks (the pairs after it would be lost), and a "state"
// value that no reader accepts (more than two comma-separated parts, or a
// second part other than "sensitive"). A mistake fails the build with a call to
// one of the functions below, whose name says what is wrong; the compiler
// prints the record::Field call, with the field's name, that led there:
//
//   in 'constexpr' expansion of 'tpa::record::Field<Mirror, std::string>("Host", ..., "json:\"host")'
//   error: call to non-'constexpr' function
//          'void tpa::record::annotation_check::quote_is_not_closed_in_annotation_of_field()'
#pragma once

#include <cstddef>
#include <string_view>

namespace tpa::record {

// Reads an annotation text pair by pair: blanks, a key, a colon, a value in
// double quotes. Values are taken as they stand between their quotes; a
// backslash keeps the character after it from closing the value.
class AnnotationReader {
 public:
  enum class Stop { kEnd, kNotAPair, kUnclosedQuote };

  constexpr explicit AnnotationReader(std::string_view text) : rest_(text) {}

  // Reads the next pair; false at the end of the text or where it stops being
  // pairs (stop() says which).
  constexpr bool Next() {
    std::size_t i = 0;
    while (i < rest_.size() && rest_[i] == ' ') ++i;
    rest_.remove_prefix(i);
    if (rest_.empty()) return Halt(Stop::kEnd);
    i = 0;
    while (i < rest_.size() && rest_[i] > ' ' && rest_[i] != ':' && rest_[i] != '"' && rest_[i] != 0x7f) ++i;
    if (i == 0 || i + 1 >= rest_.size() || rest_[i] != ':' || rest_[i + 1] != '"') return Halt(Stop::kNotAPair);
    key_ = rest_.substr(0, i);
    rest_.remove_prefix(i + 2);
    i = 0;
    while (i < rest_.size() && rest_[i] != '"') i += rest_[i] == '\\' ? 2 : 1;
    if (i >= rest_.size()) return Halt(Stop::kUnclosedQuote);
    value_ = rest_.substr(0, i);
    rest_.remove_prefix(i + 1);
    return true;
  }

  constexpr std::string_view key() const { return key_; }
  constexpr std::string_view value() const { return value_; }
  // The text after the last pair read, or where reading stopped.
  constexpr std::string_view rest() const { return rest_; }
  constexpr Stop stop() const { return stop_; }

 private:
  constexpr bool Halt(Stop why) {
    stop_ = why;
    return false;
  }

  std::string_view rest_;
  std::string_view key_;
  std::string_view value_;
  Stop stop_ = Stop::kEnd;
};

// What the compiler names when an annotation is wrong. Not constexpr: reaching
// one during the compile-time check is the error.
namespace annotation_check {
inline void quote_is_not_closed_in_annotation_of_field() {}
inline void text_is_not_key_colon_quoted_value_in_annotation_of_field() {}
inline void pairs_are_not_separated_by_a_blank_in_annotation_of_field() {}
inline void state_has_more_than_two_parts_in_annotation_of_field() {}
inline void state_second_part_is_not_sensitive_in_annotation_of_field() {}
}  // namespace annotation_check

// Fails the constant evaluation it runs in when a field's annotation can never
// be read as meant. Any state type and any "json" key ("-" and empty included)
// pass: their readers decide what they mean.
consteval void CheckAnnotation(std::string_view annotation) {
  AnnotationReader reader(annotation);
  bool state_seen = false;
  while (reader.Next()) {
    if (!reader.rest().empty() && reader.rest().front() != ' ') {
      annotation_check::pairs_are_not_separated_by_a_blank_in_annotation_of_field();
    }
    // Only the first "state" pair is ever read.
    if (reader.key() != "state" || state_seen) continue;
    state_seen = true;
    const std::string_view state = reader.value();
    const std::size_t comma = state.find(',');
    if (comma == std::string_view::npos) continue;
    const std::string_view second = state.substr(comma + 1);
    if (second.find(',') != std::string_view::npos) {
      annotation_check::state_has_more_than_two_parts_in_annotation_of_field();
    } else if (second != "sensitive") {
      annotation_check::state_second_part_is_not_sensitive_in_annotation_of_field();
    }
  }
  if (reader.stop() == AnnotationReader::Stop::kUnclosedQuote) {
    annotation_check::quote_is_not_closed_in_annotation_of_field();
  } else if (reader.stop() == AnnotationReader::Stop::kNotAPair) {
    annotation_check::text_is_not_key_colon_quoted_value_in_annotation_of_field();
  }
}

}  // namespace tpa::record
