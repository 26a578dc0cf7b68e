#include "tpa/internal/installer/checksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "tpa/archive/extract.h"
#include "tpa/base/format.h"
#include "tpa/platform/internal/errno_error.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/platform/path.h"
#include "tpa/platform/sha256.h"
#include "tpa/platform/syscall_text.h"

namespace tpa::installer {
namespace {

using platform::ErrnoError;
using platform::UniqueFd;

constexpr std::size_t kHexDigits = 64;

// 64 hex digits in lower case, or "" when `hex` is not that.
std::string LowerHex(std::string_view hex) {
  if (hex.size() != kHexDigits) return {};
  std::string out(hex);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  }
  return out;
}

// Opens without waiting: a FIFO put at the path must not hold the install up.
int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

bool IsRegular(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The whole checksum file; nothing when there is none, and an error when one
// is there but unusable.
Result<std::optional<std::string>> ReadChecksumFile(const std::string& path) {
  UniqueFd fd(OpenForReading(path));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return ErrnoError("open", path, errno);
  }
  if (!IsRegular(fd.get())) return Errorf("%s: not a regular file", path);
  // One byte past the limit tells a file that is too large, however it grows.
  std::string text(kMaxChecksumFile + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxChecksumFile) return Errorf("%s: larger than 64 KiB", path);
  text.resize(got);
  return std::optional<std::string>(std::move(text));
}

}  // namespace

std::string ChecksumPath(std::string_view archive) { return std::string(archive) + ".sha256"; }

Result<std::string> FindChecksum(std::string_view text, std::string_view name) {
  std::string found;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);

    // HEX, one space, then " " (text mode) or "*" (binary mode) before NAME.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 >= line.size()) continue;
    const char mode = line[space + 1];
    if ((mode != ' ' && mode != '*') || line.substr(space + 2) != name) continue;

    const std::string hex = LowerHex(line.substr(0, space));
    if (hex.empty()) return Errorf("malformed checksum for %s", name);
    if (!found.empty() && found != hex) return Errorf("two different checksums for %s", name);
    found = hex;
  }
  if (found.empty()) return Errorf("no checksum for %s", name);
  return found;
}

Error VerifyChecksum(const std::string& archive) {
  if (archive.empty()) return {};
  // The extraction would refuse such a path with this same error.
  TPA_RETURN_IF_ERROR(platform::CheckSyscallText("open", archive));
  UniqueFd file(OpenForReading(archive));
  if (!file.valid() || !archive::Extractable(archive)) return {};

  const std::string sum_path = ChecksumPath(archive);
  Result<std::optional<std::string>> text = ReadChecksumFile(sum_path);
  if (!text.ok()) return text.error();
  if (!text->has_value()) return {};

  const std::string name = platform::Base(archive);
  Result<std::string> want = FindChecksum(**text, name);
  if (!want.ok()) return Errorf("%s: %s", sum_path, want.error());
  if (!IsRegular(file.get())) return Errorf("%s: not a regular file", archive);
  Result<std::string> got = platform::Sha256Hex(file.get(), archive);
  if (!got.ok()) return Errorf("cannot check %s against its checksum: %s", name, got.error());
  if (*got != *want) return Errorf("checksum mismatch for %s: want %s, got %s", name, *want, *got);
  return {};
}

}  // namespace tpa::installer
