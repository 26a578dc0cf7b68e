// Value: what a log field holds — nothing, a text, an integer, a float, a
// flag, an error, or a list or map of values. Lists and maps are immutable
// once built and shared between copies, so copying fields stays cheap.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tpa/base/error.h"

namespace tpa::log {

class Value {
 public:
  using List = std::vector<Value>;
  // Keys in ascending byte order.
  using Map = std::map<std::string, Value, std::less<>>;
  using Storage = std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, double, bool, ::tpa::Error,
                               std::shared_ptr<const List>, std::shared_ptr<const Map>>;

  Value() = default;                                 // nothing (null)
  Value(std::string s) : v_(std::move(s)) {}         // NOLINT: implicit by design
  Value(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  Value(const char* s) : v_(std::string(s)) {}       // NOLINT
  // Laid out by hand: clang-format 14 joins a requires clause onto the
  // declaration, and one indented deeper shifts the lines after it.
  // clang-format off
  template <class B>
  requires std::same_as<B, bool>
  Value(B b) : v_(static_cast<bool>(b)) {}                    // NOLINT
  template <std::signed_integral I>
  requires(!std::same_as<I, char>)
  Value(I i) : v_(static_cast<std::int64_t>(i)) {}            // NOLINT
  template <std::unsigned_integral U>
  requires(!std::same_as<U, bool>)
  Value(U u) : v_(static_cast<std::uint64_t>(u)) {}           // NOLINT
  template <std::floating_point F>
  Value(F f) : v_(static_cast<double>(f)) {}                  // NOLINT
  // clang-format on
  Value(::tpa::Error e) : v_(std::move(e)) {}                              // NOLINT
  Value(List list) : v_(std::make_shared<const List>(std::move(list))) {}  // NOLINT
  Value(Map map) : v_(std::make_shared<const Map>(std::move(map))) {}      // NOLINT

  const Storage& storage() const { return v_; }
  // The text, or null when the value is not a text.
  const std::string* text() const { return std::get_if<std::string>(&v_); }
  // The list, or null when the value is not a list.
  const List* list() const;
  // The map, or null when the value is not a map.
  const Map* map() const;

  // Appends the default text form: a text as it is, an error as its message,
  // numbers and flags as for %v, lists as [a b] and maps as map[k:v].
  void AppendText(std::string& out) const;

  // The same kind and content: lists and maps element by element, errors by
  // their message.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Storage v_;
};

// The fields of a log entry, by key.
using Fields = Value::Map;

}  // namespace tpa::log
