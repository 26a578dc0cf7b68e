#include "tpa/log/logger.h"

#include <cstdlib>

#include "tpa/platform/internal/fd_writer.h"

namespace tpa::log {

Logger::Logger()
    : level_(static_cast<std::uint32_t>(Level::kInfo)),
      err_out_(&platform::Stderr()),
      hooks_(std::make_shared<const HookTable>()),
      exit_([](int code) { std::exit(code); }),
      panic_([](const Entry& entry) { throw Panic{entry}; }) {}

void Logger::SetOutput(Writer* out) {
  std::lock_guard lock(mu_);
  out_ = out;
}

void Logger::SetFormatter(std::unique_ptr<Formatter> formatter) {
  std::lock_guard lock(mu_);
  formatter_ = std::move(formatter);
}

void Logger::AddHook(const std::shared_ptr<Hook>& hook) {
  if (hook == nullptr) return;
  std::lock_guard lock(mu_);
  auto table = std::make_shared<HookTable>(*hooks_);
  for (Level level : hook->Levels()) (*table)[level].push_back(hook);
  hooks_ = std::move(table);
}

void Logger::SetExitFunc(std::function<void(int)> exit) {
  std::lock_guard lock(mu_);
  exit_ = std::move(exit);
}

void Logger::SetPanicFunc(std::function<void(const Entry&)> panic) {
  std::lock_guard lock(mu_);
  panic_ = std::move(panic);
}

// Copies the function out so that it runs without mu_ held and can itself use the logger.
void Logger::Exit(int code) {
  std::function<void(int)> exit;
  {
    std::lock_guard lock(mu_);
    exit = exit_;
  }
  exit(code);
}

// Takes no lock, because WriteOwn calls it with mu_ already held. A failure to write the complaint
// is dropped.
void Logger::Complain(FormatString<::tpa::Error> format, const ::tpa::Error& err) {
  err_out_.load()->Write(::tpa::Format(format, err)).IgnoreError();
}

// Works on a snapshot of the table, so mu_ is free while hooks run. A failing hook ends the round
// for this entry, but Dispatch still goes on to WriteOwn.
void Logger::FireHooks(const Entry& entry) {
  std::shared_ptr<const HookTable> table;
  {
    std::lock_guard lock(mu_);
    table = hooks_;
  }
  const auto it = table->find(entry.level());
  if (it == table->end()) return;
  for (const auto& hook : it->second) {
    const ::tpa::Error err = hook->Fire(entry);
    if (!err.ok()) {
      Complain("Failed to fire hook: %v\n", err);
      return;
    }
  }
}

// Holds mu_ across formatting and writing, so lines from concurrent calls come out one after the
// other. The formatter and writer must therefore not call back into this logger's locking methods.
void Logger::WriteOwn(const Entry& entry) {
  std::lock_guard lock(mu_);
  if (out_ == nullptr || formatter_ == nullptr) return;
  const Result<std::string> line = formatter_->Format(entry);
  if (!line.ok()) {
    Complain("Failed to obtain reader, %v\n", line.error());
    return;
  }
  const ::tpa::Error err = out_->Write(line.value());
  if (!err.ok()) Complain("Failed to write to log, %v\n", err);
}

void Logger::Dispatch(const Entry& entry) {
  FireHooks(entry);
  WriteOwn(entry);
  // Levels are unsigned, so only 0 passes. This comes last so that the entry has been delivered
  // before the default panic function throws.
  if (entry.level() <= Level::kPanic) {
    std::function<void(const Entry&)> panic;
    {
      std::lock_guard lock(mu_);
      panic = panic_;
    }
    panic(entry);
  }
}

Entry::Entry(std::shared_ptr<Logger> logger, Fields fields, std::optional<Time> time, Level level, std::string message)
    : logger_(std::move(logger)),
      fields_(std::make_shared<const Fields>(std::move(fields))),
      time_(time),
      level_(level),
      message_(std::move(message)) {}

// An entry without a field map reads as having no fields.
const Fields& Entry::fields() const {
  static const Fields empty;
  return fields_ != nullptr ? *fields_ : empty;
}

// Copies the whole map before changing it, since other entries may share the old one; an existing
// key gets the new value.
Entry Entry::WithField(std::string key, Value value) const {
  Fields fields = this->fields();
  fields.insert_or_assign(std::move(key), std::move(value));
  Entry e = *this;
  e.fields_ = std::make_shared<const Fields>(std::move(fields));
  return e;
}

Entry Entry::WithFields(const Fields& more) const {
  Fields fields = this->fields();
  for (const auto& [key, value] : more) fields.insert_or_assign(key, value);
  Entry e = *this;
  e.fields_ = std::make_shared<const Fields>(std::move(fields));
  return e;
}

Entry Entry::WithTime(Time time) const {
  Entry e = *this;
  e.time_ = time;
  return e;
}

void Entry::LogValues(Level level, std::initializer_list<FormatArg> args) const { LogMessage(level, SprintList(args)); }

void Entry::LogFormat(Level level, std::string_view format, std::initializer_list<FormatArg> args) const {
  LogMessage(level, FormatList(format, args));
}

void Entry::LogMessage(Level level, std::string message) const {
  Entry logged;
  logged.logger_ = logger_;
  logged.fields_ = fields_;  // immutable, so sharing is copying
  // A time set through WithTime wins; otherwise the clock is read now, once, so the hooks and the
  // logger's own output see the same time.
  logged.time_ = time_.has_value() ? *time_ : std::chrono::system_clock::now();
  logged.level_ = level;
  logged.message_ = std::move(message);
  logger_->Dispatch(logged);
}

void Entry::Exit() const {
  if (logger_ == nullptr) std::exit(1);
  logger_->Exit(1);
}

}  // namespace tpa::log
