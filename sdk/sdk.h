// Load and Save of the state file, whose path is always the last command-line
// argument, for any record that the JSON codec takes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "tpa/base/error.h"
#include "tpa/base/format.h"
#include "tpa/platform/args.h"
#include "tpa/record/internal/table.h"

namespace tpa::sdk {

// State files beyond this size are refused rather than read into memory, and
// a text beyond it is not written.
inline constexpr std::size_t kMaxStateFileSize = std::size_t{1} << 30;

// The path of the state file: the last command-line argument after the
// program's name (empty when there is none).
std::string StatePath();

// Why there is no state file path: SetArgs was never called, or no argument
// follows the program's name. Success otherwise.
Error CheckArgsSet();

// The failure of a load of the file at `path`, with `cause` after the colon.
Error LoadFailed(const std::string& path, const Error& cause);

// LoadFile and SaveFile for a value known by its table. A failed load may
// have filled `target` in part.
Error LoadFileValue(const std::string& path, const record::TypeTable& type, void* target);
Error SaveFileValue(const std::string& path, const record::TypeTable& type, const void* source);

// Fills `target` from the state file at `path`. Nothing is taken over unless
// the whole file reads.
template <class R>
Error LoadFile(const std::string& path, R& target) {
  if constexpr (record::CheckCodec<R>()) {
    R read = target;
    TPA_RETURN_IF_ERROR(LoadFileValue(path, *record::TableOf<R>(), &read));
    target = std::move(read);
  }
  return {};
}

// Writes `source` to the state file at `path`. The whole text is built before
// the file is opened, so a value that cannot be written, or whose text would
// be larger than kMaxStateFileSize, leaves the file as it was; the file is
// then replaced whole, so that a full disk or a killed process leaves the old
// text rather than a cut one.
template <class R>
Error SaveFile(const std::string& path, const R& source) {
  if constexpr (record::CheckCodec<R>()) return SaveFileValue(path, *record::TableOf<R>(), &source);
  return {};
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
