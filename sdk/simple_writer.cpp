/*
 * Passes each entry's message on and adds a newline when it lacks one, so that even an empty
 * message ends a line.
 */
#include "tpa/sdk/internal/simple_writer.h"

#include "tpa/log/level.h"

namespace tpa::sdk {

std::vector<log::Level> simpleWriter::Levels() const { return log::AllLevels(); }

::tpa::Error simpleWriter::Fire(const log::Entry& entry) {
  const std::string& message = entry.message();
  ::tpa::Error err = w.Write(message);
  if (message.empty() || message.back() != '\n') return w.Write("\n");
  return err;
}

}  // namespace tpa::sdk
