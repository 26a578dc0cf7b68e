// What Load and Save of sdk.h are built on, compiled once in sdk.cpp: the
// check that there is a state file path, the load's message, and the bounded
// read and the save of a value known by its table.
#pragma once

#include <string>

#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/record/internal/table.h"

namespace tpa::sdk::detail {

// Why there is no state file path: SetArgs was never called, or no argument
// follows the program's name. Success otherwise.
Error CheckArgsSet();

// The failure of a load of the file at `path`, with `cause` after the colon.
Error LoadFailed(const std::string& path, const Error& cause);

// The whole state file at `path`; one larger than a load reads (1 GiB) is
// refused before it is held in memory.
Result<std::string> ReadStateFile(const std::string& path);

// SaveFile for a value known by its table.
Error SaveFileValue(const std::string& path, const record::TypeTable& type, const void* source);

}  // namespace tpa::sdk::detail
