#include "tpa/internal/executor/command.h"

namespace tpa::executor {
namespace {

class ChildCommand final : public Command {
 public:
  ChildCommand(std::string program, std::vector<std::string> args)
      : program_(std::move(program)), args_(std::move(args)) {}
  Error Run() override { return sdk::RunProcess({program_, args_}); }

 private:
  std::string program_;
  std::vector<std::string> args_;
};

}  // namespace

std::unique_ptr<Command> execNewCommand(std::string program, std::vector<std::string> args) {
  return std::make_unique<ChildCommand>(std::move(program), std::move(args));
}

}  // namespace tpa::executor
