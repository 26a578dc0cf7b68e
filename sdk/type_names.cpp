#include "tpa/sdk/type_names.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

#include "tpa/base/format.h"
#include "tpa/base/internal/unicode_locale.h"
#include "tpa/base/internal/utf8.h"
#include "tpa/log/exported.h"

namespace tpa::sdk {
namespace {

// The Unicode character classes of the C.UTF-8 locale, made once; without it
// only ASCII letters change case.
struct UnicodeCase {
  locale_t locale = utf8::UnicodeLocale();
  wctrans_t title = locale != locale_t{} ? ::wctrans_l("totitle", locale) : wctrans_t{};

  char32_t ToTitle(char32_t c) const {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    if (locale == locale_t{}) return c;
    const wint_t w = static_cast<wint_t>(c);
    // Title case is not upper case for some letters: U+01C6 becomes U+01C5 here, while towupper
    // would give U+01C4. Upper case is the fallback when the locale has no "totitle" mapping.
    return static_cast<char32_t>(title != wctrans_t{} ? ::towctrans_l(w, title, locale) : ::towupper_l(w, locale));
  }
};

const UnicodeCase& Unicode() {
  static const UnicodeCase unicode;
  return unicode;
}

// Characters after which a letter is title-cased: ASCII other than letters,
// digits and "_", and the non-ASCII white space of Unicode.
bool IsSeparator(char32_t c) {
  if (c < 0x80) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return !alnum && c != '_';
  }
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// Appends `part` with every character that follows a separator in title case
// (the first one included); nothing is lowered. Bytes that are not UTF-8
// come out as U+FFFD.
void AppendTitled(std::string& out, std::string_view part) {
  // Starting from a space makes the first character count as following a separator.
  char32_t prev = ' ';
  for (std::size_t i = 0; i < part.size();) {
    std::size_t len = 0;
    const char32_t c = utf8::Decode(part, i, len);
    utf8::Append(out, IsSeparator(prev) ? Unicode().ToTitle(c) : c);
    // Keeps the character as read, not as written; with i moved on by its byte length, "my-job"
    // comes out as "My-Job".
    prev = c;
    i += len;
  }
}

// The parts are views into the caller's text, which must outlive them. Empty parts are kept, so
// "in," gives "in" and "".
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep)) {
    parts.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  // Added even when empty, so there is at least one part and callers may read parts[0] unchecked.
  parts.push_back(s);
  return parts;
}

void TrimPrefix(std::string_view& s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
}

}  // namespace

bool isBasicType(const record::TypeInfo& type) {
  const std::string name = bridgeTypeName("", type);
  return std::find(basicTypeNames.begin(), basicTypeNames.end(), name) != basicTypeNames.end();
}

std::string getValidJSONTag(const record::TypeInfo& parent, const record::FieldInfo& field) {
  const std::string_view key = record::BeforeComma(field.json);
  if (key.empty()) {
    log::Std().Warnf("Field %s in %s do not have JSON tag", field.name, bridgeTypeName("", parent));
    return {};
  }
  if (key == "-") return {};
  return std::string(key);
}

Result<StateTag> getValidStateTag(std::string_view dotted, const record::FieldInfo& field) {
  if (field.state.empty()) return StateTag{};
  const std::vector<std::string_view> parts = Split(field.state, ',');
  // Tested before the parts are looked at, so ",," fails for its syntax and not for its empty
  // second part.
  if (parts.size() > 2) {
    return Errorf("parse resource '%s' state tag '%s' error: the correct syntax should be "
                  "'state:\"stateType[,sensitive]\"' or 'state:\"sensitive\"'",
                  dotted, field.state);
  }
  if (parts.size() == 2) {
    // An exact match: the space in "in, sensitive" makes it fail.
    if (parts[1] != "sensitive") {
      return Errorf("parse resource '%s' state tag error: invalid sensitive tag '%s', it can only be 'sensitive'",
                    dotted, parts[1]);
    }
    return StateTag{std::string(parts[0]), true};
  }
  // A lone "sensitive" is the flag, not a type. Any other single word passes as the type
  // unchecked, so "input" is accepted.
  if (parts[0] == "sensitive") return StateTag{"", true};
  return StateTag{std::string(parts[0]), false};
}

bool isArrayType(const record::TypeInfo& type) {
  return type.kind() == record::Kind::kList || type.kind() == record::Kind::kArray;
}

std::string bridgeTypeName(std::string_view dotted, const record::TypeInfo& type) {
  return bridgeTypeNameOf(dotted, type.name());
}

std::string bridgeTypeNameOf(std::string_view dotted, std::string_view type_name) {
  // Must look at the whole name, since the steps below strip the marks that it tests for.
  const bool list = type_name.starts_with("[]") || type_name.starts_with("*[]");
  std::string name;
  if (type_name.find("struct {") != std::string_view::npos && !dotted.empty()) {
    // An anonymous record is named by the path that reached it.
    if (dotted.size() >= 2 && dotted.ends_with(".*")) dotted.remove_suffix(2);
    // Joins the titled parts without the dots: "jobs.*.meta" gives "Jobs*Meta".
    for (const std::string_view part : Split(dotted, '.')) AppendTitled(name, part);
  } else {
    std::string_view s = type_name;
    // The order of the cuts matters: "*[]teleport.Install" loses "*", then "[]", then "teleport.",
    // and the return puts "[]" back. The second "*" cut is for names without a dot, such as
    // "[]*string", which ends as "[]string".
    TrimPrefix(s, "*");
    TrimPrefix(s, "[]");
    if (const std::size_t dot = s.rfind('.'); dot != std::string_view::npos) s.remove_prefix(dot + 1);
    TrimPrefix(s, "*");
    name = std::string(s);
  }
  return list ? "[]" + name : name;
}

Result<std::string> parseDescription(std::string_view /*dotted*/, const record::TypeInfo& parent,
                                     const record::FieldInfo& field) {
  if (field.has_description) return std::string(field.description);
  const std::string method_name = std::string(field.name) + "Desc";
  const record::MethodInfo* method = parent.FindMethod(method_name, record::Receiver::kValue);
  if (method == nullptr) method = parent.FindMethod(method_name, record::Receiver::kReference);
  if (method == nullptr) {
    return Errorf("cant find description method for %s, please define a method '%s() string' in %s", field.name,
                  method_name, bridgeTypeName("", parent));
  }
  if (method->params != 0 || method->results != 1 || method->result_name != "string") {
    return Errorf("wrong signature of %s.%s, should be '%s() string'", bridgeTypeName("", parent), method_name,
                  method_name);
  }
  std::optional<std::string> text = method->invoke();
  if (!text) return "<" + method->result_name + " Value>";
  return std::move(*text);
}

}  // namespace tpa::sdk
