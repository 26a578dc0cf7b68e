/*
 * Gives the harness its scratch directory, its state file access and a package logger that writes
 * to memory. A LogCapture builds three hooks, one for each log form, and lets the buffer of the
 * form in force copy its data into the output text. Its constructor swaps the package logger and
 * its destructor swaps the old one back, so nested captures must end in the reverse of the order
 * they began.
 */
#include "tpa/sdk/testing.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "tpa/log/exported.h"
#include "tpa/log/formatter.h"
#include "tpa/log/internal/package_logger.h"
#include "tpa/log/internal/writer.h"
#include "tpa/platform/internal/errno_error.h"
#include "tpa/platform/internal/files.h"
#include "tpa/platform/path.h"
#include "tpa/sdk/internal/simple_writer.h"

namespace tpa::sdk::testing::detail {
namespace {

std::string FixedTime(log::Time) { return std::string(kLogTime); }

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // A final line feed adds no empty line, but an inner one does: "a\n\nb\n" gives "a", "" and
    // "b".
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace

TempDir::TempDir() {
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tpa-harness-XXXXXX";
  // mkdtemp fills in the X's in place, so the pattern is a real path only after success; until
  // then path_ stays empty, which tells the destructor to remove nothing.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = platform::ErrnoError("mkdtemp", pattern, errno);
    return;
  }
  path_ = std::move(pattern);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error_code a failed removal is dropped here; the throwing overload would end the
  // process from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Error WriteText(const std::string& path, std::string_view text) { return platform::WriteFile(path, text, 0666); }

std::optional<std::string> ReadText(const std::string& path) {
  Result<std::string> text = platform::ReadFile(path, kMaxStateFileSize);
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

void SetProgram(AdapterModel& model, std::string_view program) { model.Config.Command = {platform::Base(program)}; }

// One form's text; the chosen form's also goes to standard output.
class FormWriter final : public Writer {
 public:
  Error Write(std::string_view data) override {
    text.append(data);
    return also != nullptr ? also->Write(data) : Error();
  }
  std::string text;
  Writer* also = nullptr;
};

// After set-up one member's `also` points at the sibling `out`, so a Buffers must stay at one
// address and not be copied.
struct LogCapture::Buffers {
  StringWriter out;
  FormWriter plain, console, json;
};

namespace {

// A hook that keeps the buffers its inner hook writes to.
class Keeping final : public log::Hook {
 public:
  Keeping(std::shared_ptr<LogCapture::Buffers> buffers, std::shared_ptr<log::Hook> hook)
      : buffers_(std::move(buffers)), hook_(std::move(hook)) {}
  std::vector<log::Level> Levels() const override { return hook_->Levels(); }
  Error Fire(const log::Entry& entry) override { return hook_->Fire(entry); }

 private:
  std::shared_ptr<LogCapture::Buffers> buffers_;
  // Declared after buffers_ and so destroyed first, while the buffers it writes to still exist.
  std::shared_ptr<log::Hook> hook_;
};

}  // namespace

LogCapture::LogCapture(std::string name, bool debug, bool new_log, bool json_log)
    : buffers_(std::make_shared<Buffers>()) {
  Buffers& b = *buffers_;
  // The runtime's choice of form (Adapter::initLogger) and its hooks, on memory.
  (!new_log ? b.plain : json_log ? b.json : b.console).also = &b.out;
  // Goes to the console and JSON hooks alone; the plain hook takes no level, which is why debug
  // lines show up there without debug.
  const log::Level level = debug ? log::Level::kDebug : log::Level::kInfo;
  std::vector<std::shared_ptr<log::Hook>> hooks = {
      std::make_shared<simpleWriter>(b.plain),
      std::make_shared<log::commonWriter>(level, std::make_unique<log::ConsoleFormatter>(false, FixedTime), b.console),
      std::make_shared<log::commonWriter>(level, std::make_unique<log::JSONFormatter>(FixedTime), b.json),
  };
  for (auto& hook : hooks) hook = std::make_shared<Keeping>(buffers_, std::move(hook));
  // Must be read before Init, or the destructor would put the capturing logger back.
  previous_ = log::Std();
  log::Init(std::move(name), std::move(hooks));
}

LogCapture::~LogCapture() { log::ExchangePackageLogger(std::move(previous_)); }

Writer& LogCapture::out() { return buffers_->out; }
const std::string& LogCapture::out_text() const { return buffers_->out.text(); }

// The lines are copies and stay valid after the capture is gone.
LogLines LogCapture::lines() const {
  return {SplitLines(buffers_->plain.text), SplitLines(buffers_->console.text), SplitLines(buffers_->json.text)};
}

}  // namespace tpa::sdk::testing::detail
