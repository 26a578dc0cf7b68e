// For tests of what the model walk logs: while it lives, the package logger
// keeps each entry as "level: message" instead of printing it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tpa/log/exported.h"
#include "tpa/log/level.h"
#include "tpa/log/logger.h"

namespace tpa::test {

class LevelMessageCapture {
 public:
  LevelMessageCapture() { log::Init("test", {std::make_shared<Keeper>(lines_)}); }
  ~LevelMessageCapture() { log::Init("test", {}); }
  LevelMessageCapture(const LevelMessageCapture&) = delete;
  LevelMessageCapture& operator=(const LevelMessageCapture&) = delete;

  const std::vector<std::string>& lines() const { return *lines_; }
  void clear() { lines_->clear(); }

 private:
  class Keeper final : public log::Hook {
   public:
    explicit Keeper(std::shared_ptr<std::vector<std::string>> lines) : lines_(std::move(lines)) {}
    std::vector<log::Level> Levels() const override { return log::AllLevels(); }
    ::tpa::Error Fire(const log::Entry& entry) override {
      lines_->push_back(std::string(log::LevelText(entry.level())) + ": " + entry.message());
      return {};
    }

   private:
    std::shared_ptr<std::vector<std::string>> lines_;
  };

  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace tpa::test
