#include "tpa/log/exported.h"

#include <utility>

#include "tpa/log/formatter.h"
#include "tpa/log/internal/package_logger.h"
#include "tpa/platform/internal/fd_writer.h"
#include "tpa/platform/terminal.h"

namespace tpa::log {
namespace {

Entry NewDefaultLogger() {
  auto logger = std::make_shared<Logger>();
  platform::FdWriter& out = platform::Stdout();
  logger->SetLevel(Level::kInfo);
  logger->SetFormatter(std::make_unique<ConsoleFormatter>(platform::IsTerminal(out.fd())));
  logger->SetOutput(&out);
  return Entry(std::move(logger)).WithField("logger", "default");
}

// Never destroyed, so static destructors and exit paths can still log.
Entry& PackageLogger() {
  static union Holder {
    Holder() : entry(NewDefaultLogger()) {}
    // A union does not destroy its members by itself, so this empty body keeps the entry alive.
    ~Holder() {}
    Entry entry;
  } holder;
  return holder.entry;
}

// The default logger exists from process start, before main runs.
[[maybe_unused]] const bool kDefaultBuilt = (PackageLogger(), true);

}  // namespace

const Entry& Std() { return PackageLogger(); }

void Init(std::string name, const std::vector<std::shared_ptr<Hook>>& hooks, bool debug_asked) {
  auto logger = std::make_shared<Logger>();
  logger->SetOutput(nullptr);
  logger->SetLevel(Level::kDebug);
  logger->SetDebugAsked(debug_asked);
  for (const auto& hook : hooks) logger->AddHook(hook);
  PackageLogger() = Entry(std::move(logger)).WithField("logger", std::move(name));
}

bool DebugAsked() {
  const std::shared_ptr<Logger>& logger = Std().logger();
  return logger != nullptr && logger->debug_asked();
}

// Returns the previous entry, so a caller can put it back later.
Entry ExchangePackageLogger(Entry entry) { return std::exchange(PackageLogger(), std::move(entry)); }

}  // namespace tpa::log
