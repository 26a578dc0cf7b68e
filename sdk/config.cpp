#include "sdk/config.h"

#include "platform/args.h"

namespace tpa::sdk {

AdapterModel NewAdapterModel() {
  AdapterModel model;
  model.Stage = "STAGE_PLACE_HOLDER";
  const auto& args = platform::Args();
  std::string_view program = args.empty() ? std::string_view() : std::string_view(args.front());
  // Base name: the last path element, trailing slashes ignored.
  while (program.size() > 1 && program.back() == '/') program.remove_suffix(1);
  if (program.empty()) {
    program = ".";
  } else if (program != "/") {
    program.remove_prefix(program.rfind('/') + 1);
  }
  model.Config.Command = {std::string(program)};
  return model;
}

}  // namespace tpa::sdk
