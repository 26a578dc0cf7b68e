// Load and Save of the state file, whose path is always the last command-line
// argument, and the archive extraction offered to adapters.
#pragma once

#include <string>

#include "tpa/base/format.h"
#include "tpa/json/internal/codec.h"
#include "tpa/platform/args.h"
#include "tpa/platform/internal/files.h"

namespace tpa::sdk {

// State files beyond this size are refused rather than read into memory.
inline constexpr std::size_t kMaxStateFileSize = std::size_t{1} << 30;

// The path of the state file: the last command-line argument (empty when none).
std::string StatePath();

// Why there is no state file path: SetArgs was never called. Success otherwise.
Error CheckArgsSet();

// The failure of a load of the file at `path`, with `cause` after the colon.
Error LoadFailed(const std::string& path, const Error& cause);

// Fills `target` from the state file at `path`. Nothing is taken over unless
// the whole file reads.
template <class R>
Error LoadFile(const std::string& path, R& target) {
  Result<std::string> text = platform::ReadFile(path, kMaxStateFileSize);
  Error err = text.ok() ? json::Unmarshal(text.value(), target) : text.error();
  return err.ok() ? Error() : LoadFailed(path, err);
}

// Writes `source` to the state file at `path`. The whole text is built before
// the file is opened, so a value that cannot be written leaves the file as it
// was; the file is then replaced whole (platform::WriteFile), so that a full
// disk or a killed process leaves the old text rather than a cut one.
template <class R>
Error SaveFile(const std::string& path, const R& source) {
  // Pieces of 1 MiB: a large text never needs room for two copies of itself.
  Result<std::vector<std::string>> text = json::MarshalPieces(source, /*indent=*/true, std::size_t{1} << 20);
  if (!text.ok()) return text.error();
  return platform::WriteFile(path, text.value(), 0666);
}

// LoadFile and SaveFile on the path given as the last command-line argument.
template <class R>
Error Load(R& target) {
  if (Error err = CheckArgsSet(); !err.ok()) return LoadFailed(StatePath(), err);
  return LoadFile(StatePath(), target);
}
template <class R>
Error Save(const R& source) {
  TPA_RETURN_IF_ERROR(CheckArgsSet());
  return SaveFile(StatePath(), source);
}

}  // namespace tpa::sdk
