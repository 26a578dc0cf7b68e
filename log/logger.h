// The logging library: loggers with a level threshold, an own formatter and
// output, hooks per level and an exit action; and log entries, which carry
// fields and offer the logging operations.
//
//   auto logger = std::make_shared<Logger>();
//   logger->SetOutput(&platform::Stdout());
//   logger->SetFormatter(std::make_unique<ConsoleFormatter>(false));
//   Entry(logger).WithField("logger", "main").Infof("started %s", name);
//
// Logging an entry: the threshold test comes first, so a dropped entry is
// never formatted; then the hooks for its level fire in the order added (the
// first failure ends the round); then, under the logger's lock, the own
// formatter and output run. Thread-safe: one mutex per logger guards hooks,
// formatter and output; hooks themselves run outside it and may be called
// from several threads at once.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/format.h"
#include "tpa/base/internal/writer.h"
#include "tpa/base/result.h"
#include "tpa/log/internal/time_text.h"
#include "tpa/log/level.h"
#include "tpa/log/value.h"

namespace tpa::log {

class Entry;

// Turns an entry into the bytes of one output line.
class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual Result<std::string> Format(const Entry& entry) const = 0;
};

// Receives the entries of the levels it asks for.
class Hook {
 public:
  virtual ~Hook() = default;
  // The levels this hook takes; asked once, when the hook is added.
  virtual std::vector<Level> Levels() const = 0;
  virtual ::tpa::Error Fire(const Entry& entry) = 0;
};

class Logger {
 public:
  // Threshold info, no own output (nothing is formatted), no hooks; fatal
  // entries end the process with std::exit, panic entries raise Panic;
  // complaints go to standard error.
  Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  Level level() const { return static_cast<Level>(level_.load(std::memory_order_relaxed)); }
  void SetLevel(Level level) { level_.store(static_cast<std::uint32_t>(level), std::memory_order_relaxed); }
  bool IsLevelEnabled(Level level) const { return level <= this->level(); }

  // Whether the run asked for debug lines. Which levels show is the hooks'
  // choice, and a hook may show every level (the runtime's plain hook does):
  // a line meant only for a run that asked for detail is logged only when set.
  bool debug_asked() const { return debug_asked_.load(std::memory_order_relaxed); }
  void SetDebugAsked(bool asked) { debug_asked_.store(asked, std::memory_order_relaxed); }

  // The own output; null discards everything without formatting. The writer
  // must outlive the logger.
  void SetOutput(Writer* out);
  void SetFormatter(std::unique_ptr<Formatter> formatter);
  // Calls hook->Levels() once and registers the hook for each level returned.
  void AddHook(const std::shared_ptr<Hook>& hook);
  // The action for fatal entries (std::exit by default); tests replace it.
  void SetExitFunc(std::function<void(int)> exit);
  // The action after a panic-level entry is out (by default it throws Panic
  // with the entry; a replacement that returns lets the logging call return).
  void SetPanicFunc(std::function<void(const Entry&)> panic);
  // Where the library's own complaints go (standard error by default). The
  // writer must outlive the logger.
  void SetErrorOutput(Writer& out) { err_out_.store(&out); }

  // Runs the exit action.
  void Exit(int code);

 private:
  friend class Entry;
  using HookTable = std::map<Level, std::vector<std::shared_ptr<Hook>>>;

  // Steps after the threshold test: hooks, own output, panic action.
  void Dispatch(const Entry& entry);
  void FireHooks(const Entry& entry);
  void WriteOwn(const Entry& entry);
  void Complain(FormatString<::tpa::Error> format, const ::tpa::Error& err);

  std::atomic<std::uint32_t> level_;
  std::atomic<bool> debug_asked_{false};
  std::atomic<Writer*> err_out_;
  std::mutex mu_;
  // Guarded by mu_. The hook table is replaced, never changed in place, so
  // a log call copies one pointer under the lock.
  std::shared_ptr<const HookTable> hooks_;
  Writer* out_ = nullptr;
  std::unique_ptr<Formatter> formatter_;
  std::function<void(int)> exit_;
  std::function<void(const Entry&)> panic_;
};

// A log entry: the logger it belongs to, its fields, and — once logged — its
// time, level and message. Entries are values; the With... operations return
// new ones and leave this one alone.
class Entry {
 public:
  // An entry of no logger: its logging operations do nothing (Fatal still ends
  // the process).
  Entry() = default;
  explicit Entry(std::shared_ptr<Logger> logger) : logger_(std::move(logger)) {}
  Entry(std::shared_ptr<Logger> logger, Fields fields, std::optional<Time> time, Level level, std::string message);

  const std::shared_ptr<Logger>& logger() const { return logger_; }
  const Fields& fields() const;
  // The entry's time; the epoch when it has none.
  Time time() const { return time_.value_or(Time{}); }
  bool has_time() const { return time_.has_value(); }
  Level level() const { return level_; }
  const std::string& message() const { return message_; }

  // This entry's fields plus `key`; a new value replaces an old one.
  Entry WithField(std::string key, Value value) const;
  Entry WithFields(const Fields& more) const;
  // An entry whose logged entries carry `time` instead of the current time.
  Entry WithTime(Time time) const;

  // The message of the plain forms is the values joined as by Sprint; the
  // f-forms apply the format, which is checked against the arguments when the
  // call is compiled (see base/format.h). Neither is built when the level is
  // dropped.
  template <class... Args>
  void Log(Level level, const Args&... args) const {
    if (Enabled(level)) LogValues(level, {FormatArg(args)...});
  }
  template <class... Args>
  void Logf(Level level, FormatString<Args...> format, const Args&... args) const {
    if (Enabled(level)) LogFormat(level, format.get(), {FormatArg(args)...});
  }

  template <class... Args>
  void Debug(const Args&... args) const {
    Log(Level::kDebug, args...);
  }
  template <class... Args>
  void Debugf(FormatString<Args...> format, const Args&... args) const {
    Logf(Level::kDebug, format, args...);
  }
  template <class... Args>
  void Error(const Args&... args) const {
    Log(Level::kError, args...);
  }
  template <class... Args>
  void Errorf(FormatString<Args...> format, const Args&... args) const {
    Logf(Level::kError, format, args...);
  }
  // Logs at fatal, then runs the logger's exit action with 1, whether or not
  // the entry passed the threshold.
  template <class... Args>
  void Fatal(const Args&... args) const {
    Log(Level::kFatal, args...);
    Exit();
  }
  template <class... Args>
  void Fatalf(FormatString<Args...> format, const Args&... args) const {
    Logf(Level::kFatal, format, args...);
    Exit();
  }
  template <class... Args>
  void Info(const Args&... args) const {
    Log(Level::kInfo, args...);
  }
  template <class... Args>
  void Infof(FormatString<Args...> format, const Args&... args) const {
    Logf(Level::kInfo, format, args...);
  }
  template <class... Args>
  void Warn(const Args&... args) const {
    Log(Level::kWarning, args...);
  }
  template <class... Args>
  void Warnf(FormatString<Args...> format, const Args&... args) const {
    Logf(Level::kWarning, format, args...);
  }

 private:
  bool Enabled(Level level) const { return logger_ != nullptr && logger_->IsLevelEnabled(level); }
  void LogValues(Level level, std::initializer_list<FormatArg> args) const;
  void LogFormat(Level level, std::string_view format, std::initializer_list<FormatArg> args) const;
  void LogMessage(Level level, std::string message) const;
  void Exit() const;

  std::shared_ptr<Logger> logger_;
  // Shared between entries; replaced, never changed in place.
  std::shared_ptr<const Fields> fields_;
  std::optional<Time> time_;
  Level level_ = Level::kPanic;
  std::string message_;
};

// What a panic-level entry raises once it has been written: the entry. The
// runtime's Run catches it where the workflow returns; uncaught, it ends the
// process through std::terminate.
struct Panic {
  Entry entry;
};

}  // namespace tpa::log
