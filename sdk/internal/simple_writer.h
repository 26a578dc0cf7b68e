// simpleWriter: the plain log hook, writing each message, one per line.
#pragma once

#include <vector>

#include "tpa/base/internal/writer.h"
#include "tpa/log/logger.h"

namespace tpa::sdk {

class simpleWriter final : public log::Hook {
 public:
  explicit simpleWriter(Writer& w) : w(w) {}

  // Every level: the hook takes whatever the logger lets through.
  std::vector<log::Level> Levels() const override;
  // Writes the message, its control characters escaped
  // (log/internal/line_text.h), then a line feed (second write) unless the
  // message already ends with one.
  ::tpa::Error Fire(const log::Entry& entry) override;

  Writer& w;
};

}  // namespace tpa::sdk
