// Fuzzes the state file load of both commands: any input either loads and
// saves again, or is refused; nothing crashes or hangs.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/executor/executor.h"
#include "internal/installer/installer.h"
#include "sdk/bridge.h"
#include "sdk/state.h"

namespace {

template <class T>
void LoadAndSave(std::string_view text) {
  tpa::sdk::stateFile<T> state;
  if (!tpa::json::Unmarshal(text, state).ok()) return;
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
  tpa::sdk::bridgeFile bridge;
  tpa::json::Unmarshal(text, bridge).IgnoreError();
  return 0;
}
