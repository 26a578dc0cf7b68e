// Writer fakes: one that keeps every write apart, one that fails them all.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/internal/writer.h"

namespace tpa::test {

// Keeps every write apart, so tests can check how output is cut into chunks;
// answers each write with `error` (success unless given).
class ChunkWriter : public Writer {
 public:
  explicit ChunkWriter(Error error = {}) : error_(std::move(error)) {}
  Error Write(std::string_view data) override {
    chunks.emplace_back(data);
    return error_;
  }
  std::string Text() const {
    std::string all;
    for (const auto& c : chunks) all += c;
    return all;
  }
  std::vector<std::string> chunks;

 private:
  Error error_;
};

// Fails every write with `message`, keeping nothing.
class FailingWriter : public Writer {
 public:
  explicit FailingWriter(std::string message) : message_(std::move(message)) {}
  Error Write(std::string_view) override { return Error::New(message_); }

 private:
  std::string message_;
};

}  // namespace tpa::test
