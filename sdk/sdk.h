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

// Fills `target` from the state file. Nothing is taken over unless the whole
// file reads.
template <class R>
Error Load(R& target) {
  const std::string path = StatePath();
  Result<std::string> text = platform::ReadFile(path, kMaxStateFileSize);
  Error err = text.ok() ? json::Unmarshal(text.value(), target) : text.error();
  if (!err.ok()) {
    return Errorf("An input json file was expected as the last argument of the adapter command, "
                  "but failed to read file %q: %w", path, err);
  }
  return {};
}

// Writes `source` to the state file. The whole text is built before the file
// is opened, so a value that cannot be written leaves the file as it was; the
// file is then replaced whole (platform::WriteFile), so that a full disk or a
// killed process leaves the old text rather than a cut one.
template <class R>
Error Save(const R& source) {
  // Pieces of 1 MiB: a large text never needs room for two copies of itself.
  Result<std::vector<std::string>> text = json::MarshalPieces(source, /*indent=*/true, std::size_t{1} << 20);
  if (!text.ok()) return text.error();
  return platform::WriteFile(StatePath(), text.value(), 0666);
}

}  // namespace tpa::sdk
