#include "sdk/config.h"

#include "platform/args.h"
#include "platform/path.h"

namespace tpa::sdk {

AdapterModel NewAdapterModel() {
  AdapterModel model;
  model.Stage = "STAGE_PLACE_HOLDER";
  const auto& args = platform::Args();
  model.Config.Command = {platform::Base(args.empty() ? std::string() : args.front())};
  return model;
}

}  // namespace tpa::sdk
