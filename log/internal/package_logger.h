// Putting a package logger back: for code that swaps it for a while (the
// testing aids) and must leave the process as it found it.
#pragma once

#include "tpa/log/logger.h"

namespace tpa::log {

// Makes `entry` the package logger and gives the one it replaces. Not
// synchronised with concurrent logging, as Init.
Entry ExchangePackageLogger(Entry entry);

}  // namespace tpa::log
