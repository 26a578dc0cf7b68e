// Writer: where a component sends bytes (a descriptor, a test buffer, a filter
// in front of another writer). Each Write is one unit of output.
#pragma once

#include <string>
#include <string_view>

#include "tpa/base/error.h"

namespace tpa {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data` or reports why not.
  virtual Error Write(std::string_view data) = 0;
};

// Collects everything written; for tests and for text built in memory.
class StringWriter : public Writer {
 public:
  Error Write(std::string_view data) override {
    text_.append(data);
    ++writes_;
    return {};
  }
  const std::string& text() const { return text_; }
  int writes() const { return writes_; }

 private:
  std::string text_;
  int writes_ = 0;
};

}  // namespace tpa
