/*
 * Makes the starting adapter description, whose command is the invocation's base name, or "."
 * without arguments.
 */
#include "tpa/sdk/internal/config.h"

#include "tpa/platform/args.h"
#include "tpa/platform/path.h"

namespace tpa::sdk {

AdapterModel NewAdapterModel() {
  AdapterModel model;
  model.Stage = "STAGE_PLACE_HOLDER";
  const auto& args = platform::Args();
  model.Config.Command = {platform::Base(args.empty() ? std::string() : args.front())};
  return model;
}

}  // namespace tpa::sdk
