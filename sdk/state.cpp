#include "tpa/sdk/state.h"

#include <locale.h>
#include <wctype.h>

#include <optional>
#include <unordered_set>

#include "tpa/base/internal/unicode_locale.h"
#include "tpa/base/internal/utf8.h"
#include "tpa/json/internal/writer.h"
#include "tpa/sdk/internal/state_file.h"

namespace tpa::sdk {
namespace {

// The text of `value` as a save writes it, apart from the indentation.
std::optional<std::string> SavedForm(const json::RawValue& value) {
  std::string out;
  if (!json::Writer(out, /*indent=*/false).Raw(value.text).ok()) return std::nullopt;
  return out;
}

// The C library's Unicode tables, through a locale object of our own so the
// process-wide locale is never changed.
locale_t Utf8Locale() { return utf8::UnicodeLocale(); }

// Lower-cases every character by the Unicode lower-case mapping.
std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = Utf8Locale();
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len;
    const char32_t c = utf8::Decode(text, i, len);
    if (c == utf8::kReplacement && len == 1) {
      out.push_back(text[i]);  // a stray byte is compared as it is
    } else if (loc != static_cast<locale_t>(nullptr)) {
      utf8::Append(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Keeps the entries of `queue` whose lower-cased text is not among `drop`'s.
void RemoveIgnoringCase(std::vector<std::string>& queue, const std::vector<std::string>& drop) {
  if (drop.empty()) return;
  std::unordered_set<std::string> lowered;
  for (const auto& d : drop) lowered.insert(ToLower(d));
  std::erase_if(queue, [&](const std::string& entry) { return lowered.contains(ToLower(entry)); });
}

}  // namespace

void DeQueAdaptersIn(std::vector<json::RawValue>& queue, const std::vector<json::RawValue>& values) {
  std::vector<std::string> drop;
  drop.reserve(values.size());
  for (const auto& v : values) drop.push_back(v.text);
  std::vector<std::string> texts;
  texts.reserve(queue.size());
  for (auto& a : queue) texts.push_back(std::move(a.text));
  RemoveIgnoringCase(texts, drop);
  queue.clear();
  for (auto& t : texts) queue.push_back({std::move(t)});
}

void DeQueStagesIn(std::vector<std::string>& queue, const std::vector<std::string>& stages) {
  RemoveIgnoringCase(queue, stages);
}

bool SameAdapterValue(const json::RawValue& a, const json::RawValue& b) {
  if (a.text == b.text) return true;
  const std::optional<std::string> saved_a = SavedForm(a);
  return saved_a.has_value() && saved_a == SavedForm(b);
}

}  // namespace tpa::sdk
