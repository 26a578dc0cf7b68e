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
// field "logger" = name. Not synchronised with concurrent logging.
void Init(std::string name, std::vector<std::shared_ptr<Hook>> hooks);

// The package logger's operations of the same name, looked up at each call;
// the format is checked when the call is compiled (see base/format.h).
template <class... Args>
void Debugf(FormatString<Args...> format, const Args&... args) {
  Std().Debugf(format, args...);
}
template <class... Args>
void Infof(FormatString<Args...> format, const Args&... args) {
  Std().Infof(format, args...);
}
template <class... Args>
void Errorf(FormatString<Args...> format, const Args&... args) {
  Std().Errorf(format, args...);
}

}  // namespace tpa::log
