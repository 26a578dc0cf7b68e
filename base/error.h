// Error values: a message and an optional cause, returned instead of thrown.
//
//   tpa::Error err = DoThing();
//   if (!err.ok()) return tpa::Errorf("doing thing: %w", err);
//
// An empty Error means success. Errors are cheap to copy (a shared, immutable
// representation). A failure that offers more than a message (an exit code, say)
// derives from ErrorRep and is found again with As<I>(), which walks the causes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tpa {

class Error;

// The shared representation of a failure. Derive from it (and from an interface)
// to give an error more than a message.
class ErrorRep {
 public:
  ErrorRep(std::string message, std::shared_ptr<const ErrorRep> cause)
      : message_(std::move(message)), cause_(std::move(cause)) {}
  virtual ~ErrorRep() = default;

  const std::string& message() const { return message_; }
  const std::shared_ptr<const ErrorRep>& cause() const { return cause_; }

 private:
  std::string message_;
  std::shared_ptr<const ErrorRep> cause_;
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // success
  explicit Error(std::shared_ptr<const ErrorRep> rep) : rep_(std::move(rep)) {}

  // A failure with the given text and no cause.
  static Error New(std::string message) { return Error(std::make_shared<const ErrorRep>(std::move(message), nullptr)); }
  // A failure with the given text that keeps `cause` as its cause.
  static Error Wrap(std::string message, const Error& cause) {
    return Error(std::make_shared<const ErrorRep>(std::move(message), cause.rep_));
  }

  bool ok() const { return rep_ == nullptr; }
  // The message text; empty for success.
  const std::string& message() const;
  // The wrapped cause; success when there is none.
  Error cause() const { return rep_ ? Error(rep_->cause()) : Error(); }

  // The first error in the chain (this one, then its causes) that offers the
  // interface I, or null.
  template <class I>
  const I* As() const {
    for (const ErrorRep* r = rep_.get(); r != nullptr; r = r->cause().get()) {
      if (auto* found = dynamic_cast<const I*>(r)) return found;
    }
    return nullptr;
  }

  // Marks a deliberately dropped error.
  void IgnoreError() const {}

 private:
  std::shared_ptr<const ErrorRep> rep_;
};

inline const std::string& Error::message() const {
  static const std::string empty;
  return rep_ ? rep_->message() : empty;
}

}  // namespace tpa

// Returns the error from the enclosing function when `expr` fails.
#define TPA_RETURN_IF_ERROR(expr)            \
  do {                                       \
    ::tpa::Error tpa_error_ = (expr);        \
    if (!tpa_error_.ok()) return tpa_error_; \
  } while (false)
