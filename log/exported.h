// The package logger: one process-wide log entry, the default console logger
// from process start until Init replaces it with a logger that hands every
// entry to the given hooks.
//
//   log::Init("install", {log::NewConsoleWriter(log::Level::kInfo, false)});
//   log::Infof("Teleport installed to %s", path);
//   log::Std().Error(err);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tpa/log/logger.h"

namespace tpa::log {

// The current package logger. Before Init it is the default logger: threshold
// info, console lines on standard output (coloured when standard output is a
// terminal), field "logger" = "default". The reference stays valid; Init
// changes what it refers to.
const Entry& Std();

// Replaces the package logger: threshold debug, no output of its own (nothing
// is formatted), the hooks added in order (each asked for its Levels once),
// field "logger" = name, and whether the run asked for debug lines
// (DebugAsked). Not synchronised with concurrent logging.
void Init(std::string name, const std::vector<std::shared_ptr<Hook>>& hooks, bool debug_asked = false);

// Whether the package logger's run asked for debug lines (false before Init).
// The hooks still decide what shows; a debug line that only such a run should
// print, also in a form that shows every level, is logged only when this holds.
bool DebugAsked();

// The package logger's operations, looked up at each call: a message at the
// level of the name, from values joined as by Sprint, or from a format that
// is checked when the call is compiled (see base/format.h). After Init,
// trace messages are dropped before any hook.
template <class... Args>
void Tracef(FormatString<Args...> format, const Args&... args) {
  Std().Logf(Level::kTrace, format, args...);
}
template <class... Args>
void Debugf(FormatString<Args...> format, const Args&... args) {
  Std().Debugf(format, args...);
}
template <class... Args>
void Infof(FormatString<Args...> format, const Args&... args) {
  Std().Infof(format, args...);
}
template <class... Args>
void Warnf(FormatString<Args...> format, const Args&... args) {
  Std().Warnf(format, args...);
}
template <class... Args>
void Errorf(FormatString<Args...> format, const Args&... args) {
  Std().Errorf(format, args...);
}
template <class... Args>
void Trace(const Args&... args) {
  Std().Log(Level::kTrace, args...);
}
template <class... Args>
void Debug(const Args&... args) {
  Std().Debug(args...);
}
template <class... Args>
void Info(const Args&... args) {
  Std().Info(args...);
}
template <class... Args>
void Warn(const Args&... args) {
  Std().Warn(args...);
}
template <class... Args>
void Error(const Args&... args) {
  Std().Error(args...);
}

}  // namespace tpa::log
