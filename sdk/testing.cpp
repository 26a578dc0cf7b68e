#include "tpa/sdk/testing.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "tpa/flags/internal/flags.h"
#include "tpa/log/exported.h"
#include "tpa/log/formatter.h"
#include "tpa/log/internal/package_logger.h"
#include "tpa/log/internal/writer.h"
#include "tpa/platform/args.h"
#include "tpa/platform/internal/errno_error.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/platform/internal/files.h"
#include "tpa/platform/path.h"
#include "tpa/sdk/internal/adapter.h"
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

// The file at `path`, or nothing when it cannot be read.
std::optional<std::string> ReadText(const std::string& path) {
  Result<std::string> text = sdk::detail::ReadStateFile(path);
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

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

struct Buffers {
  StringWriter out;
  FormWriter plain, console, json;
  std::vector<LogEntry> entries;
};

// A hook that keeps the buffers its inner hook writes to, so that a copy of
// the package logger kept past the run still writes into memory that exists.
class Keeping final : public log::Hook {
 public:
  Keeping(std::shared_ptr<Buffers> buffers, std::shared_ptr<log::Hook> hook)
      : buffers_(std::move(buffers)), hook_(std::move(hook)) {}
  std::vector<log::Level> Levels() const override { return hook_->Levels(); }
  Error Fire(const log::Entry& entry) override { return hook_->Fire(entry); }

 private:
  std::shared_ptr<Buffers> buffers_;
  // Declared after buffers_ and so destroyed first, while the buffers it writes to still exist.
  std::shared_ptr<log::Hook> hook_;
};

// Keeps each entry as data.
class EntryKeeper final : public log::Hook {
 public:
  explicit EntryKeeper(std::shared_ptr<Buffers> buffers) : buffers_(std::move(buffers)) {}
  std::vector<log::Level> Levels() const override { return log::AllLevels(); }
  Error Fire(const log::Entry& entry) override {
    buffers_->entries.push_back({entry.level(), entry.message(), entry.fields()});
    return {};
  }

 private:
  std::shared_ptr<Buffers> buffers_;
};

// While it lives the package logger writes every entry in all three forms
// into memory, the form that the settings pick also into `out`, and keeps
// it as data; then the previous package logger is put back.
class LogFormsCapture {
 public:
  LogFormsCapture(std::string name, bool debug, bool new_log, bool json_log) : buffers_(std::make_shared<Buffers>()) {
    Buffers& b = *buffers_;
    // The runtime's choice of form (AdapterCore::initLogger) and its hooks, on memory.
    (!new_log ? b.plain : json_log ? b.json : b.console).also = &b.out;
    const log::Level level = debug ? log::Level::kDebug : log::Level::kInfo;
    std::vector<std::shared_ptr<log::Hook>> hooks = {
        std::make_shared<simpleWriter>(b.plain),
        std::make_shared<log::commonWriter>(level, std::make_unique<log::ConsoleFormatter>(false, FixedTime),
                                            b.console),
        std::make_shared<log::commonWriter>(level, std::make_unique<log::JSONFormatter>(FixedTime), b.json),
    };
    for (auto& hook : hooks) hook = std::make_shared<Keeping>(buffers_, std::move(hook));
    // First, so that a failing form never keeps an entry from the data.
    hooks.insert(hooks.begin(), std::make_shared<EntryKeeper>(buffers_));
    previous_ = log::Std();
    log::Init(std::move(name), hooks, debug);
  }
  ~LogFormsCapture() { log::ExchangePackageLogger(std::move(previous_)); }
  LogFormsCapture(const LogFormsCapture&) = delete;
  LogFormsCapture& operator=(const LogFormsCapture&) = delete;

  Writer& out() { return buffers_->out; }
  const std::string& out_text() const { return buffers_->out.text(); }
  LogLines lines() const {
    return {SplitLines(buffers_->plain.text), SplitLines(buffers_->console.text), SplitLines(buffers_->json.text),
            buffers_->entries};
  }

 private:
  std::shared_ptr<Buffers> buffers_;
  log::Entry previous_;
};

// While it lives the working directory is `dir`; then it is the one from before.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) {
    previous_ = platform::UniqueFd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!previous_.valid()) {
      error_ = platform::ErrnoError("open", ".", errno);
    } else if (::chdir(dir.c_str()) != 0) {
      error_ = platform::ErrnoError("chdir", dir, errno);
    }
  }
  // A test process that cannot go back would run every later test in the
  // wrong directory, so that stops it.
  ~WorkingDirectory() {
    if (!previous_.valid() || !error_.ok()) return;
    if (::fchdir(previous_.get()) != 0) {
      std::perror("tpa::sdk::testing: cannot return to the previous working directory");
      std::abort();
    }
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  const Error& error() const { return error_; }

 private:
  platform::UniqueFd previous_;
  Error error_;
};

// While it lives the program's arguments are `args`; then they are the ones
// from before.
class ProgramArgs {
 public:
  explicit ProgramArgs(std::vector<std::string> args) : previous_(platform::Args()) {
    platform::SetArgs(std::move(args));
  }
  ~ProgramArgs() { platform::SetArgs(std::move(previous_)); }
  ProgramArgs(const ProgramArgs&) = delete;
  ProgramArgs& operator=(const ProgramArgs&) = delete;

 private:
  std::vector<std::string> previous_;
};

// The command line that gives the adapter `options`, the model option when
// `model`, and the state file.
std::vector<std::string> CommandLineOf(const Options& options, bool model, const std::string& state_path) {
  std::vector<std::string> args = {options.program};
  if (!options.command.empty()) args.push_back(options.command);
  if (model) args.emplace_back("--model");
  if (options.debug) args.emplace_back("--debug");
  if (options.new_log) args.emplace_back("--new-log");
  if (options.json_log) args.emplace_back("--json-log");
  if (!options.name.empty()) args.push_back("--name=" + options.name);
  if (!options.stage.empty()) args.push_back("--stage=" + options.stage);
  args.push_back(state_path);
  return args;
}

// The model's entries: its inputs, then its outputs, each as listed.
std::vector<ModelEntry> EntriesOf(const AdapterModel& model) {
  std::vector<ModelEntry> entries;
  auto add = [&](const std::optional<std::vector<std::string>>& listed, std::string_view direction) {
    if (!listed.has_value()) return;
    for (std::string_view name : *listed) {
      if (name.size() >= 2 && name.ends_with(".*")) name.remove_suffix(2);
      const auto it = model.Model.find(std::string(name));
      if (it == model.Model.end()) continue;
      entries.push_back(
          {std::string(name), it->second.Type, it->second.Description, std::string(direction), it->second.IsSensitive});
    }
  };
  add(model.Config.In, "in");
  add(model.Config.Out, "out");
  return entries;
}

}  // namespace

RunResult RunHarness(const HarnessSetup& setup, record::Erased data, sdk::detail::ErasedWorkflow call,
                     const void* workflow) {
  RunResult result;
  WorkingDirectory cwd(setup.dir);
  if (!cwd.error().ok()) {
    result.error = cwd.error();
    return result;
  }
  const Options& options = *setup.options;
  ProgramArgs args(CommandLineOf(options, call == nullptr, setup.state_path));
  sdk::detail::AdapterCore adapter(setup.default_name, setup.adapter_type, data);
  // The process ends at the first quit; a run stops there too.
  std::optional<int> quit;
  auto quit_once = [&quit](int code) {
    if (!quit.has_value()) quit = code;
  };
  // The option set of the run, which reports to memory rather than standard error.
  flags::FlagSet set(options.program);
  StringWriter option_output;
  set.SetOutput(&option_output);
  set.SetExitAction(quit_once);
  adapter.options = &set;
  adapter.quitFn = quit_once;
  adapter.saveFn = [&result](const ErasedStateFile& s) {
    Error err = Save(s);
    result.saved = err.ok();
    return err;
  };

  // The steps of New and Run, with the log kept in memory in place of the one
  // that initLogger installs.
  if (!options.command.empty()) adapter.useCommandWord(options.command);
  adapter.initOptions();
  if (!quit.has_value()) adapter.loadBridgeOptions();
  if (!quit.has_value()) {
    LogFormsCapture capture(adapter.name, adapter.debug, adapter.newLog, adapter.jsonLog);
    adapter.out = &capture.out();
    adapter.handleModel();
    if (adapter.model && quit == 0) result.model = EntriesOf(*adapter.parsedModel);
    if (!quit.has_value()) adapter.load();
    if (!quit.has_value() && call != nullptr) adapter.Run(call, workflow);
    result.out = capture.out_text();
    result.log = capture.lines();
  }
  result.exit_code = quit.value_or(0);
  if (std::optional<std::string> text = ReadText(setup.state_path)) result.state_text = std::move(*text);
  return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         const std::vector<std::string>& env, const std::string& state_path) {
  ProgramResult result;
  TempDir capture;  // apart from `dir`, where the program would see the files
  if (!capture.error().ok()) {
    result.error = capture.error();
    return result;
  }
  const std::string out_path = capture.path() + "/out";
  const std::string err_path = capture.path() + "/err";
  std::vector<std::string> argv_texts = {program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_texts.size() + 1);
  for (std::string& a : argv_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_texts;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& given) {
      return given.size() > name.size() && given.compare(0, name.size(), name) == 0 && given[name.size()] == '=';
    });
    if (!replaced) env_texts.emplace_back(entry);
  }
  env_texts.insert(env_texts.end(), env.begin(), env.end());
  std::vector<char*> envp;
  envp.reserve(env_texts.size() + 1);
  for (std::string& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Looked at first: where the spawn's child does not share this process's
  // memory (qemu-user makes it a fork), exec's failure would read as exit
  // status 127. The program is found from `dir`, as the spawn finds it.
  const std::string at = !program.empty() && program.front() == '/' ? program : dir + "/" + program;
  if (::access(at.c_str(), X_OK) != 0) {
    result.error = platform::ErrnoError("start", program, errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  const int spawn_error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) {
    result.error = platform::ErrnoError("start", program, spawn_error);
    return result;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadText(out_path).value_or("");
  result.err = ReadText(err_path).value_or("");
  if (std::optional<std::string> text = ReadText(state_path)) result.state_text = std::move(*text);
  return result;
}

TempDir::TempDir() {
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tpa-harness-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = platform::ErrnoError("mkdtemp", pattern, errno);
    return;
  }
  // Absolute, so that it stays the same place while a run works in it.
  std::error_code ignored;
  path_ = std::filesystem::absolute(pattern, ignored).string();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error_code a failed removal is dropped here; the throwing overload would end the
  // process from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Error WriteText(const std::string& path, std::string_view text) { return platform::WriteFile(path, text, 0666); }

}  // namespace tpa::sdk::testing::detail
