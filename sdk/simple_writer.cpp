#include "tpa/sdk/internal/simple_writer.h"

#include "tpa/log/internal/line_text.h"
#include "tpa/log/level.h"

namespace tpa::sdk {

std::vector<log::Level> simpleWriter::Levels() const { return log::AllLevels(); }

::tpa::Error simpleWriter::Fire(const log::Entry& entry) {
  std::string scratch;
  const std::string_view text = log::LineText(entry.message(), scratch);
  ::tpa::Error err = w.Write(text);
  if (text.empty() || text.back() != '\n') return w.Write("\n");
  return err;
}

}  // namespace tpa::sdk
