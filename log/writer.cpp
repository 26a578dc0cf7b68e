#include "tpa/log/internal/writer.h"

#include "tpa/log/formatter.h"
#include "tpa/platform/internal/fd_writer.h"
#include "tpa/platform/terminal.h"

namespace tpa::log {

std::vector<Level> commonWriter::Levels() const {
  std::vector<Level> levels;
  for (Level l : AllLevels()) {
    // Lower is more severe: at error (2) this takes panic, fatal and error.
    if (l <= level_) levels.push_back(l);
  }
  return levels;
}

::tpa::Error commonWriter::Fire(const Entry& entry) {
  TPA_ASSIGN_OR_RETURN(const std::string line, formatter_->Format(entry));
  return w_.Write(line);
}

std::shared_ptr<Hook> NewConsoleWriter(Level level, bool json) {
  platform::FdWriter& out = platform::Stdout();
  std::unique_ptr<Formatter> formatter;
  if (json) {
    formatter = std::make_unique<JSONFormatter>(ConsoleTime);
  } else {
    // Decided once here; later redirection does not change the colouring.
    formatter = std::make_unique<ConsoleFormatter>(platform::IsTerminal(out.fd()));
  }
  return std::make_shared<commonWriter>(level, std::move(formatter), out);
}

}  // namespace tpa::log
