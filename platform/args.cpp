#include "tpa/platform/args.h"

namespace tpa::platform {

namespace {
std::vector<std::string>& ArgStore() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void SetArgs(int argc, const char* const* argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  SetArgs(std::move(args));
}

void SetArgs(std::vector<std::string> args) { ArgStore() = std::move(args); }

const std::vector<std::string>& Args() { return ArgStore(); }

}  // namespace tpa::platform
