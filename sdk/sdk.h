// Load and Save of the state file, whose path is always the last command-line
// argument, for any record that the JSON codec takes.
#pragma once

#include <string>

#include "tpa/base/error.h"
#include "tpa/base/format.h"
#include "tpa/json/internal/codec.h"
#include "tpa/platform/args.h"
#include "tpa/record/internal/table.h"
#include "tpa/sdk/internal/load_save.h"

namespace tpa::sdk {

// The path of the state file: the last command-line argument after the
// program's name (empty when there is none).
std::string StatePath();

// Fills `target` from the state file at `path`. Nothing is taken over unless
// the whole file reads.
template <class R>
Error LoadFile(const std::string& path, R& target) {
  if constexpr (record::CheckCodec<R>()) {
    Result<std::string> text = detail::ReadStateFile(path);
    const Error err = text.ok() ? json::Unmarshal(text.value(), target) : text.error();
    if (!err.ok()) return detail::LoadFailed(path, err);
  }
  return {};
}

// Writes `source` to the state file at `path`. The whole text is built before
// the file is opened, so a value that cannot be written, or whose text would
// be larger than a load reads (1 GiB), leaves the file as it was; the file is
// then replaced whole, so that a full disk or a killed process leaves the old
// text rather than a cut one.
template <class R>
Error SaveFile(const std::string& path, const R& source) {
  if constexpr (record::CheckCodec<R>()) return detail::SaveFileValue(path, *record::TableOf<R>(), &source);
  return {};
}

// LoadFile and SaveFile on the path given as the last command-line argument.
template <class R>
Error Load(R& target) {
  if (Error err = detail::CheckArgsSet(); !err.ok()) return detail::LoadFailed(StatePath(), err);
  return LoadFile(StatePath(), target);
}
template <class R>
Error Save(const R& source) {
  TPA_RETURN_IF_ERROR(detail::CheckArgsSet());
  return SaveFile(StatePath(), source);
}

}  // namespace tpa::sdk
