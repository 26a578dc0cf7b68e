// Result<T>: a value or the Error that prevented it.
#pragma once

#include <utility>
#include <variant>

#include "tpa/base/error.h"

namespace tpa {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: must not be ok()

  bool ok() const { return std::holds_alternative<T>(v_); }
  const Error& error() const {
    static const Error none;
    return ok() ? none : std::get<Error>(v_);
  }
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  T& operator*() & { return value(); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tpa

#define TPA_RESULT_CONCAT_INNER_(a, b) a##b
#define TPA_RESULT_CONCAT_(a, b) TPA_RESULT_CONCAT_INNER_(a, b)

// Unwraps a Result: on failure returns its error from the enclosing function,
// else moves the value into `lhs`, a declaration or an assignable expression.
//
//   TPA_ASSIGN_OR_RETURN(std::string text, ReadFile(path));
//   TPA_ASSIGN_OR_RETURN(config.port, ParsePort(arg));
#define TPA_ASSIGN_OR_RETURN(lhs, expr) TPA_ASSIGN_OR_RETURN_IMPL_(TPA_RESULT_CONCAT_(tpa_result_, __LINE__), lhs, expr)
// `result` is a name the macro makes and `lhs` may be a declaration: neither
// can stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TPA_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr) \
  auto result = (expr);                               \
  if (!result.ok()) return result.error();            \
  lhs = std::move(result).value()
// NOLINTEND(bugprone-macro-parentheses)
