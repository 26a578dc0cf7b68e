#include "tpa/record/internal/type_info.h"

#include <locale.h>
#include <wctype.h>

#include <map>
#include <memory>
#include <mutex>

#include "tpa/base/internal/unicode_locale.h"
#include "tpa/base/internal/utf8.h"

namespace tpa::record {
namespace {

// `struct { Name type "tag"; ... }`, the tag's double quotes escaped. A record
// that contains itself through anonymous records only is named "struct {...}"
// where it repeats.
std::string AnonymousName(const TypeTable& table) {
  thread_local bool building = false;
  if (building) return "struct {...}";
  building = true;
  std::string out = "struct {";
  bool first = true;
  for (const FieldTable& f : table.Fields()) {
    if (!first) out.push_back(';');
    first = false;
    out += ' ';
    out += f.name;
    out += ' ';
    out += NameOf(*f.type());
    if (!f.tag.empty()) {
      out += " \"";
      for (const char c : f.tag) {
        if (c == '"') out.push_back('\\');
        out.push_back(c);
      }
      out += '"';
    }
  }
  out += first ? "}" : " }";
  building = false;
  return out;
}

MethodInfo BuildMethod(const MethodTable& m) {
  MethodInfo info{m.name, m.receiver, m.params, m.results, {}, {}};
  if (m.result != nullptr) info.result_name = NameOf(*m.result());
  info.invoke = [invoke = m.invoke]() -> std::optional<std::string> {
    std::string text;
    if (!invoke(&text)) return std::nullopt;
    return text;
  };
  return info;
}

}  // namespace

std::string NameOf(const TypeTable& table) {
  std::string out;
  switch (table.kind) {
    case Kind::kRecord: return table.name.empty() ? AnonymousName(table) : std::string(table.name);
    case Kind::kList: out = "[]"; break;
    case Kind::kArray:
      out.push_back('[');
      out += std::to_string(table.size);
      out.push_back(']');
      break;
    case Kind::kReference: out = "*"; break;
    case Kind::kMap:
      out = "map[";
      out += NameOf(*table.key());
      out.push_back(']');
      break;
    default: return std::string(table.name.empty() && table.cxx_name != nullptr ? table.cxx_name() : table.name);
  }
  out += NameOf(*table.element());
  return out;
}

TypeInfo::TypeInfo(const TypeTable& table) : table_(table), name_(NameOf(table)) {
  for (const FieldTable& f : table.Fields()) {
    fields_.push_back(FieldInfo{f.name, f.tag, f.json, f.state, f.type, f.description, f.has_description});
  }
  for (const MethodTable& m : table.Methods()) methods_.push_back(BuildMethod(m));
}

const MethodInfo* TypeInfo::FindMethod(std::string_view name, Receiver receiver) const {
  if (!detail::StartsUpperCase(name)) return nullptr;
  for (const MethodInfo& m : methods_) {
    if (m.name == name && m.receiver == receiver) return &m;
  }
  return nullptr;
}

const TypeInfo& InfoOf(const TypeTable* table) {
  static std::mutex mu;
  static std::map<const TypeTable*, std::unique_ptr<TypeInfo>> built;
  std::lock_guard<std::mutex> lock(mu);
  std::unique_ptr<TypeInfo>& info = built[table];
  if (info == nullptr) info = std::make_unique<TypeInfo>(*table);
  return *info;
}

namespace detail {

bool StartsUpperCase(std::string_view name) {
  if (name.empty()) return false;
  std::size_t len = 0;
  const char32_t c = utf8::Decode(name, 0, len);
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  const locale_t unicode = utf8::UnicodeLocale();
  return unicode != locale_t{} && ::iswupper_l(static_cast<wint_t>(c), unicode) != 0;
}

}  // namespace detail
}  // namespace tpa::record
