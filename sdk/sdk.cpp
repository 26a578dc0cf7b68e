#include "tpa/sdk/sdk.h"

namespace tpa::sdk {

std::string StatePath() {
  const auto& args = platform::Args();
  return args.empty() ? std::string() : args.back();
}

}  // namespace tpa::sdk
