// Helpers for the logging tests: fixed times and zones, and a hook that
// records what it is given.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tpa/log/logger.h"

namespace tpa::test {

inline log::Time At(std::int64_t seconds, std::int64_t nanos = 0) {
  return log::Time{} + std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
}

// 2024-05-01 12:30:05 UTC.
inline constexpr std::int64_t kMay1 = 1714566605;

// Sets the process's time zone for the local-time conversions.
inline void UseZone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

// Records "name:message" into a shared journal, so tests see the order of
// calls across hooks; fails with `error` when it is set.
class RecordingHook : public log::Hook {
 public:
  RecordingHook(std::string name, std::vector<std::string>& journal, std::vector<log::Level> levels = log::AllLevels(),
                ::tpa::Error error = {})
      : name_(std::move(name)), journal_(journal), levels_(std::move(levels)), error_(std::move(error)) {}

  std::vector<log::Level> Levels() const override {
    ++levels_calls;
    return levels_;
  }
  ::tpa::Error Fire(const log::Entry& entry) override {
    journal_.push_back(name_ + ":" + entry.message());
    return error_;
  }

  mutable int levels_calls = 0;

 private:
  std::string name_;
  std::vector<std::string>& journal_;
  std::vector<log::Level> levels_;
  ::tpa::Error error_;
};

}  // namespace tpa::test
