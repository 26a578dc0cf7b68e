// Declarations and calls that the compile-time checks must let through.
#include <cstdint>
#include <string>
#include <string_view>

#include "tpa/base/format.h"
#include "tpa/log/exported.h"
#include "tpa/record/record.h"

namespace good {

struct Record {
  std::string Hidden, NoKey, OnlyOptions, Input, Sensitive, Sensitive2, InSensitive, Plain, Bare, Other;
  friend constexpr auto DescribeRecord(tpa::record::Tag<Record>) {
    return tpa::record::Record<Record>(
        "good.Record", tpa::record::Field("Hidden", &Record::Hidden, R"(json:"-")"),
        tpa::record::Field("NoKey", &Record::NoKey, R"(json:"")"),
        tpa::record::Field("OnlyOptions", &Record::OnlyOptions, R"(json:",omitempty")"),
        // Any state word is read; the model decides what it means.
        tpa::record::Field("Input", &Record::Input, R"(json:"input" state:"input")"),
        tpa::record::Field("Sensitive", &Record::Sensitive, R"(json:"s" state:"sensitive")"),
        tpa::record::Field("Sensitive2", &Record::Sensitive2, R"(json:"s2" state:",sensitive")"),
        tpa::record::Field("InSensitive", &Record::InSensitive, R"(  json:"in,omitempty"   state:"in,sensitive" )"),
        tpa::record::Field("Plain", &Record::Plain, ""), tpa::record::Field("Bare", &Record::Bare),
        tpa::record::Field("Other", &Record::Other, R"(json:"a\"b" yaml:"other")"));
  }
};

// The record with neither a name nor fields: Anonymous gets just the type.
struct Empty {
  friend constexpr auto DescribeRecord(tpa::record::Tag<Empty>) { return tpa::record::Anonymous<Empty>(); }
};

// Must stay constexpr so that its verbs can be checked while compiling, as with a literal.
constexpr std::string_view kKnownFormat = "%s at %d";

// An author's own logging call passes its checked format on.
template <class... Args>
void Note(tpa::FormatString<Args...> format, const Args&... args) {
  // The format keeps its type, tied to Args, so it needs no RuntimeFormat here. For Note("%s of
  // %d", text, 2), Args is std::string, int.
  tpa::log::Infof(format, args...);
}

void Calls(const std::string& text, const tpa::Error& err) {
  const std::string_view view = text;
  const char* pointer = text.c_str();
  (void)tpa::Format("%s %s %s %s", text, view, pointer, err);
  (void)tpa::Format("%v %v %v %v %v", 1, true, 0.5, err, text);
  (void)tpa::Format("%d %d %d %d", -1, std::size_t{2}, std::int64_t{3}, std::uint8_t{4});
  (void)tpa::Format("%q %q", text, err);
  (void)tpa::Format("100%% of %d; a percent sign that ends the text stays: 50%", 3);
  (void)tpa::Format("");
  (void)tpa::Format(kKnownFormat, "here", 1);
  (void)tpa::Errorf("reading %q: %w", text, err);
  (void)tpa::Format(tpa::RuntimeFormat(text), 1, "two");
  tpa::log::Infof("%s: %d", text, 1);
  tpa::log::Debugf("debug");
  tpa::log::Errorf("%v", err);
  tpa::log::Warnf("%s of %d", text, 2);
  tpa::log::Tracef("%q", text);
  tpa::log::Warn("plain ", text, 3);
  tpa::log::Info(err);
  tpa::log::Std().Warnf("%s", text);
  tpa::log::Std().WithField("k", 1).Infof("%w", err);
  tpa::log::Std().Logf(tpa::log::Level::kInfo, tpa::RuntimeFormat(text));
  Note("%s of %d", text, 2);
}

}  // namespace good
