/*
 * Finds the state file path in the process arguments and words the load failures, so that the
 * templates in sdk.h hold only what depends on the record type.
 */
#include "tpa/sdk/sdk.h"

namespace tpa::sdk {

std::string StatePath() {
  const auto& args = platform::Args();
  return args.empty() ? std::string() : args.back();
}

Error CheckArgsSet() {
  if (!platform::Args().empty()) return {};
  return Error::New("program arguments not set: call SetArgs first");
}

Error LoadFailed(const std::string& path, const Error& cause) {
  return Errorf("An input json file was expected as the last argument of the adapter command, "
                "but failed to read file %q: %w", path, cause);
}

}  // namespace tpa::sdk
