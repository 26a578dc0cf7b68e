#include "tpa/sdk/sdk.h"

#include "tpa/base/internal/large_buffer.h"
#include "tpa/json/internal/codec.h"
#include "tpa/json/internal/writer.h"
#include "tpa/platform/internal/files.h"

namespace tpa::sdk {
namespace {

// State files beyond this size are refused rather than read into memory, and
// a text beyond it is not written.
constexpr std::size_t kMaxStateFileSize = std::size_t{1} << 30;

// The saved text is built in pieces of 4 MiB: a large text never needs room
// for two copies of itself. Each piece after the plain ones fills room large
// enough to be offered 2 MiB pages, and by then the last page, resident whole
// though the text fills it only in part, is at most an eighth of the text.
constexpr std::size_t kSavePiece = std::size_t{4} << 20;
static_assert(kSavePiece >= kLargeBuffer && json::kPlainPieces * kSavePiece >= 8 * kHugePage,
              "the saved text's pieces, the writer's plain pieces and the large buffers must agree");

}  // namespace

std::string StatePath() {
  const auto& args = platform::Args();
  return args.size() < 2 ? std::string() : args.back();
}

namespace detail {

// With no argument after the program's name there is no state file: the
// program's own file must not be read (or written) as one.
Error CheckArgsSet() {
  const auto& args = platform::Args();
  if (args.empty()) return Error::New("program arguments not set: call SetArgs first");
  if (args.size() < 2) return Error::New("no state file was given");
  return {};
}

Error LoadFailed(const std::string& path, const Error& cause) {
  return Errorf("An input json file was expected as the last argument of the adapter command, "
                "but failed to read file %q: %w",
                path, cause);
}

Result<std::string> ReadStateFile(const std::string& path) { return platform::ReadFile(path, kMaxStateFileSize); }

Error SaveFileValue(const std::string& path, const record::TypeTable& type, const void* source) {
  // A text that the next load would refuse is not written: the laid-out text
  // of what a load took can be far larger (a deep list writes two lines per
  // level, each indented by its depth), and the old file still loads.
  Result<std::vector<std::string>> text = json::EncodeValue(type, source, /*indent=*/true, kSavePiece,
                                                            kMaxStateFileSize);
  if (!text.ok()) {
    if (text.error().As<json::TooLargeRep>() != nullptr) return Errorf("write %s: %s", path, text.error().message());
    return text.error();
  }
  return platform::WriteFile(path, text.value(), 0666);
}

}  // namespace detail
}  // namespace tpa::sdk
