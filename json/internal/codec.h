// Reading and writing records declared with record/record.h, and the values
// they are built from: texts, flags, integers, floating point, lists, fixed
// arrays, maps keyed by text, optional values ("references") and RawValue.
//
// Reading: an object key selects the member whose key equals it, failing that
// the one whose key equals it when letter case is ignored; unknown keys are
// passed over; null leaves a text, flag, number or record as it was, empties a
// list, map or optional; a value of the wrong kind fails the read. Writing:
// members in declaration order, "omitempty" members left out when empty, map
// entries in byte order of their keys.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/format.h"
#include "tpa/base/result.h"
#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/writer.h"
#include "tpa/json/raw_value.h"
#include "tpa/record/record.h"

namespace tpa::json {

// One JSON value kept as text: read as the exact input text of the value,
// written with its white space removed and laid out like the rest.

// Whether an object key selects a member key when letter case is ignored.
// ASCII letters fold, and so do U+017F to "s" and U+212A to "k", the only
// other characters whose folding lands on an ASCII letter.
bool KeyFoldEquals(std::string_view input, std::string_view key);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class V, class C, class A>
struct IsMap<std::map<std::string, V, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                            !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
                            !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                            !std::is_same_v<T, char32_t>;

// The word for a value type in messages.
template <class T>
constexpr std::string_view TypeWord() {
  if constexpr (std::is_same_v<T, std::string>) return "string";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (kIsInteger<T>) return "integer";
  else if constexpr (std::is_floating_point_v<T>) return "number";
  else if constexpr (IsVector<T>::value || IsArray<T>::value) return "list";
  else if constexpr (IsMap<T>::value) return "map";
  else return "object";
}

class Decoder {
 public:
  explicit Decoder(std::string_view text) : reader_(text) {}
  Reader& reader() { return reader_; }

  void Push(std::string_view key) { path_.emplace_back(key); }
  void Pop() { path_.pop_back(); }

  // "json: cannot read string into bool field data.bridge.log.debug at offset 57 (line 3, column 20)"
  Error Mismatch(Kind got, std::string_view want) const {
    std::string where;
    for (const std::string& p : path_) {
      if (!where.empty()) where.push_back('.');
      where += p;
    }
    return reader_.Fail(Format("cannot read %s into %s field %s", KindName(got), want,
                               where.empty() ? std::string("(top level)") : where));
  }

 private:
  Reader reader_;
  std::vector<std::string> path_;
};

template <class T>
Error Decode(Decoder& d, T& value);

// Integers take only integer literals that fit; floating point any number in range.
template <class T>
Error DecodeNumber(Decoder& d, T& value) {
  std::string_view text;
  TPA_RETURN_IF_ERROR(d.reader().ReadNumber(text));
  T parsed{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return d.reader().Fail(Format(std::is_floating_point_v<T> ? "number %s is out of range"
                                                                : "number %s does not fit an integer field",
                                  std::string(text)));
  }
  value = parsed;
  return {};
}

template <class T>
Error DecodeRecord(Decoder& d, T& value) {
  Reader& r = d.reader();
  TPA_RETURN_IF_ERROR(r.BeginObject());
  constexpr auto desc = record::Describe<T>();
  while (true) {
    bool more;
    std::string_view key;
    TPA_RETURN_IF_ERROR(r.NextMember(more, key));
    if (!more) return {};
    // An exact key wins; letter case is ignored only when nothing matches exactly.
    int index = -1;
    int i = 0;
    std::apply([&](const auto&... f) { ((index < 0 && !f.skipped() && f.key() == key ? index = i : 0, ++i), ...); },
               desc.fields);
    if (index < 0) {
      i = 0;
      std::apply([&](const auto&... f) {
        ((index < 0 && !f.skipped() && KeyFoldEquals(key, f.key()) ? index = i : 0, ++i), ...);
      }, desc.fields);
    }
    if (index < 0) {
      std::string_view raw;
      TPA_RETURN_IF_ERROR(r.Skip(raw));
      continue;
    }
    Error err;
    i = 0;
    std::apply([&](const auto&... f) {
      ((i++ == index ? (d.Push(f.key()), err = Decode(d, value.*(f.member)), d.Pop(), 0) : 0), ...);
    }, desc.fields);
    TPA_RETURN_IF_ERROR(err);
  }
}

template <class T>
Error Decode(Decoder& d, T& value) {
  Reader& r = d.reader();
  Kind kind;
  TPA_RETURN_IF_ERROR(r.Peek(kind));
  if constexpr (std::is_same_v<T, RawValue>) {
    std::string_view raw;
    TPA_RETURN_IF_ERROR(r.Skip(raw));
    value.text.assign(raw);
    return {};
  } else if constexpr (IsOptional<T>::value) {
    if (kind == Kind::kNull) {
      value.reset();
      return r.ReadNull();
    }
    if (!value.has_value()) value.emplace();
    return Decode(d, *value);
  } else {
    if (kind == Kind::kNull) {
      if constexpr (IsVector<T>::value || IsMap<T>::value) value.clear();
      return r.ReadNull();
    }
    if constexpr (std::is_same_v<T, std::string>) {
      if (kind != Kind::kString) return d.Mismatch(kind, "string");
      std::string_view s;
      TPA_RETURN_IF_ERROR(r.ReadString(s));
      value.assign(s);
      return {};
    } else if constexpr (std::is_same_v<T, bool>) {
      if (kind != Kind::kBool) return d.Mismatch(kind, "bool");
      return r.ReadBool(value);
    } else if constexpr (kIsInteger<T>) {
      if (kind != Kind::kNumber) return d.Mismatch(kind, "integer");
      return DecodeNumber(d, value);
    } else if constexpr (std::is_floating_point_v<T>) {
      if (kind != Kind::kNumber) return d.Mismatch(kind, "number");
      return DecodeNumber(d, value);
    } else if constexpr (IsVector<T>::value) {
      if (kind != Kind::kArray) return d.Mismatch(kind, "list");
      T read;
      TPA_RETURN_IF_ERROR(r.BeginArray());
      while (true) {
        bool more;
        TPA_RETURN_IF_ERROR(r.NextElement(more));
        if (!more) break;
        TPA_RETURN_IF_ERROR(Decode(d, read.emplace_back()));
      }
      value = std::move(read);
      return {};
    } else if constexpr (IsArray<T>::value) {
      if (kind != Kind::kArray) return d.Mismatch(kind, "list");
      TPA_RETURN_IF_ERROR(r.BeginArray());
      std::size_t n = 0;
      while (true) {
        bool more;
        TPA_RETURN_IF_ERROR(r.NextElement(more));
        if (!more) break;
        if (n < value.size()) {
          TPA_RETURN_IF_ERROR(Decode(d, value[n]));
        } else {
          std::string_view raw;
          TPA_RETURN_IF_ERROR(r.Skip(raw));
        }
        ++n;
      }
      for (; n < value.size(); ++n) value[n] = {};
      return {};
    } else if constexpr (IsMap<T>::value) {
      if (kind != Kind::kObject) return d.Mismatch(kind, "map");
      TPA_RETURN_IF_ERROR(r.BeginObject());
      while (true) {
        bool more;
        std::string_view key_view;
        TPA_RETURN_IF_ERROR(r.NextMember(more, key_view));
        if (!more) return {};
        std::string key(key_view);
        typename T::mapped_type element{};
        d.Push(key);
        Error err = Decode(d, element);
        d.Pop();
        TPA_RETURN_IF_ERROR(err);
        value.insert_or_assign(std::move(key), std::move(element));
      }
    } else {
      static_assert(record::Described<T>, "not a type the JSON codec reads");
      if (kind != Kind::kObject) return d.Mismatch(kind, "object");
      return DecodeRecord(d, value);
    }
  }
}

template <class T>
bool IsEmpty(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) return value.empty();
  else if constexpr (std::is_same_v<T, bool>) return !value;
  else if constexpr (std::is_arithmetic_v<T>) return value == 0;
  else if constexpr (IsVector<T>::value || IsMap<T>::value) return value.empty();
  else if constexpr (IsArray<T>::value) return value.size() == 0;
  else if constexpr (IsOptional<T>::value) return !value.has_value();
  else if constexpr (std::is_same_v<T, RawValue>) return value.text.empty();
  else return false;  // records are never left out
}

template <class T>
Error Encode(Writer& w, const T& value) {
  if constexpr (std::is_same_v<T, RawValue>) {
    return w.Raw(value.text);
  } else if constexpr (IsOptional<T>::value) {
    if (!value.has_value()) {
      w.Null();
      return {};
    }
    return Encode(w, *value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.String(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(value);
  } else if constexpr (kIsInteger<T> && std::is_signed_v<T>) {
    w.Int(value);
  } else if constexpr (kIsInteger<T>) {
    w.Uint(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return w.Double(static_cast<double>(value));
  } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
    w.BeginArray();
    for (const auto& element : value) TPA_RETURN_IF_ERROR(Encode(w, element));
    w.EndArray();
  } else if constexpr (IsMap<T>::value) {
    w.BeginObject();
    for (const auto& [key, element] : value) {
      w.Key(key);
      TPA_RETURN_IF_ERROR(Encode(w, element));
    }
    w.EndObject();
  } else {
    static_assert(record::Described<T>, "not a type the JSON codec writes");
    w.BeginObject();
    Error err;
    record::ForEachField<T>([&](const auto& f) {
      if (!err.ok() || f.skipped()) return;
      const auto& member = value.*(f.member);
      if (f.omitempty() && IsEmpty(member)) return;
      w.Key(f.key());
      err = Encode(w, member);
    });
    TPA_RETURN_IF_ERROR(err);
    w.EndObject();
  }
  return {};
}

}  // namespace detail

// Fills `target` from `text`, which must hold exactly one JSON value. On any
// failure `target` keeps what it held before the call.
template <class T>
Error Unmarshal(std::string_view text, T& target) {
  T read = target;
  detail::Decoder d(text);
  TPA_RETURN_IF_ERROR(detail::Decode(d, read));
  TPA_RETURN_IF_ERROR(d.reader().Finish());
  target = std::move(read);
  return {};
}

// The JSON text of `value`: compact, or indented and ending with a line feed.
template <class T>
Result<std::string> Marshal(const T& value, bool indent) {
  std::string out;
  Writer w(out, indent);
  TPA_RETURN_IF_ERROR(detail::Encode(w, value));
  if (indent) out.push_back('\n');
  return out;
}

// The same text as Marshal, in pieces of about `piece` bytes, for texts too
// large to grow in one piece without copying.
template <class T>
Result<std::vector<std::string>> MarshalPieces(const T& value, bool indent, std::size_t piece) {
  std::vector<std::string> pieces;
  std::string out;
  Writer w(out, indent);
  w.SpillInto(pieces, piece);
  TPA_RETURN_IF_ERROR(detail::Encode(w, value));
  if (indent) out.push_back('\n');
  pieces.push_back(std::move(out));
  return pieces;
}

}  // namespace tpa::json
