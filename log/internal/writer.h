// The console writer: a hook that formats each entry of its levels as a
// console or JSON line and hands it to standard output in one write.
#pragma once

#include <memory>
#include <vector>

#include "tpa/base/internal/writer.h"
#include "tpa/log/level.h"
#include "tpa/log/logger.h"

namespace tpa::log {

class commonWriter : public Hook {
 public:
  // `w` must outlive the hook.
  commonWriter(Level level, std::unique_ptr<Formatter> formatter, Writer& w)
      : level_(level), formatter_(std::move(formatter)), w_(w) {}

  // The levels of AllLevels() up to and including `level`.
  std::vector<Level> Levels() const override;
  // Formats the entry and writes it with one write; a formatter's or the
  // writer's error comes back unchanged, and nothing is written after the first.
  ::tpa::Error Fire(const Entry& entry) override;

 private:
  Level level_;  // the least severe level taken
  std::unique_ptr<Formatter> formatter_;
  Writer& w_;
};

// A commonWriter for `level` on standard output: JSON lines (console time
// layout) when `json` is set, else console lines, coloured when standard
// output is a terminal at this call.
std::shared_ptr<Hook> NewConsoleWriter(Level level, bool json);

}  // namespace tpa::log
