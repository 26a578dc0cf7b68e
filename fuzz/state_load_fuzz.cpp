// Fuzzes the state file load of both commands: any input either loads and
// saves again, or is refused with the place of the fault; nothing crashes or
// hangs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tpa/internal/executor/executor.h"
#include "tpa/internal/installer/installer.h"
#include "tpa/json/internal/codec.h"
#include "tpa/sdk/internal/bridge.h"
#include "tpa/sdk/internal/state_file.h"

namespace {

// A refused text names a place inside it: "at offset N (line L, column C)".
void CheckPosition(std::string_view text, const tpa::Error& err) {
  const std::string& m = err.message();
  unsigned long offset = 0, line = 0, column = 0;
  const std::size_t at = m.rfind(" at offset ");
  if (at == std::string::npos ||
      std::sscanf(m.c_str() + at, " at offset %lu (line %lu, column %lu)", &offset, &line, &column) != 3) {
    std::abort();
  }
  const auto lines = 1 + static_cast<unsigned long>(std::count(text.begin(), text.end(), '\n'));
  if (offset > text.size() || line < 1 || line > lines || column < 1 || column > offset + 1) std::abort();
}

template <class T>
void LoadAndSave(std::string_view text) {
  tpa::sdk::stateFile<T> state;
  if (const tpa::Error err = tpa::json::Unmarshal(text, state); !err.ok()) {
    CheckPosition(text, err);
    return;
  }
  auto saved = tpa::json::Marshal(state, true);
  if (!saved.ok()) std::abort();  // what was read can always be written
  tpa::sdk::stateFile<T> again;
  if (!tpa::json::Unmarshal(saved.value(), again).ok()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LoadAndSave<tpa::executor::State>(text);
  LoadAndSave<tpa::installer::State>(text);
  tpa::sdk::BridgeFile bridge;
  tpa::json::Unmarshal(text, bridge).IgnoreError();
  return 0;
}
