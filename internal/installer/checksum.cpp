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

// A line that counts: its digest, and the last element of the name it gives
// (none for a bare digest).
struct SumLine {
  std::string hex;
  std::optional<std::string> file;
};

// sha256sum's escaped name: "\\" for a backslash, "\n" for a line feed and
// (since coreutils 9) "\r" for a carriage return; any other escape, or a
// backslash at the end, makes the line none of the forms.
std::optional<std::string> Unescape(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    switch (++i < name.size() ? name[i] : '\0') {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// "HEX  NAME" or "HEX *NAME", after the leading "\" of the escaped form.
std::optional<SumLine> Sha256sumLine(std::string_view line, bool escaped) {
  if (line.size() < kHexDigits + 2 || line[kHexDigits] != ' ') return std::nullopt;
  if (line[kHexDigits + 1] != ' ' && line[kHexDigits + 1] != '*') return std::nullopt;
  std::optional<std::string> name(line.substr(kHexDigits + 2));
  if (escaped) name = Unescape(*name);
  if (!name) return std::nullopt;
  return SumLine{LowerHex(line.substr(0, kHexDigits)), std::move(name)};
}

// The rest of a tagged line, "NAME) = HEX" or "NAME)= HEX", with its `close`.
// HEX is the last 64 characters, so NAME may hold the close itself.
std::optional<SumLine> TaggedLine(std::string_view rest, std::string_view close) {
  if (rest.size() < close.size() + kHexDigits) return std::nullopt;
  const std::string_view hex = rest.substr(rest.size() - kHexDigits);
  rest.remove_suffix(kHexDigits);
  if (!rest.ends_with(close)) return std::nullopt;
  rest.remove_suffix(close.size());
  return SumLine{LowerHex(hex), std::string(rest)};
}

// The line as one of the forms that count, or nothing. The forms start
// differently (a hex digit, "\\", "SHA"), so the first characters choose.
std::optional<SumLine> ParseLine(std::string_view line) {
  constexpr std::string_view kTag = "SHA256 (";      // sha256sum --tag
  constexpr std::string_view kOpenssl = "SHA2-256(";  // openssl dgst -sha256
  // No file name holds a NUL byte.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<SumLine> sum;
  if (line.size() == kHexDigits) {
    sum = SumLine{LowerHex(line), std::nullopt};
  } else if (line.starts_with('\\')) {
    sum = Sha256sumLine(line.substr(1), true);
  } else if (line.starts_with(kTag)) {
    sum = TaggedLine(line.substr(kTag.size()), ") = ");
  } else if (line.starts_with(kOpenssl)) {
    sum = TaggedLine(line.substr(kOpenssl.size()), ")= ");
  } else {
    sum = Sha256sumLine(line, false);
  }
  if (!sum || sum->hex.empty()) return std::nullopt;
  if (sum->file) {
    // A NAME counts by its last element. One that is empty, "." or ".." (as
    // in "", "dir/" and "x/..") names no file, and its line does not count.
    std::string& file = *sum->file;
    if (const std::size_t slash = file.rfind('/'); slash != std::string::npos) file.erase(0, slash + 1);
    if (file.empty() || file == "." || file == "..") return std::nullopt;
  }
  return sum;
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
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string found;  // from the lines that name the archive
  std::string first;  // from the first line that counts
  std::size_t counted = 0;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (eol != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;

    std::optional<SumLine> sum = ParseLine(line);
    if (!sum) continue;
    if (++counted == 1) first = sum->hex;
    if (sum->file != name) continue;
    if (!found.empty() && found != sum->hex) return Errorf("two different checksums for %s", name);
    found = std::move(sum->hex);
  }
  if (!found.empty()) return found;
  // The file's own name, ARCHIVE.sha256, ties its only line to the archive.
  if (counted == 1) return first;
  if (counted == 0) return Errorf("malformed checksum for %s", name);
  return Errorf("no checksum for %s", name);
}

Error VerifyChecksum(const std::string& archive) {
  if (archive.empty()) return {};
  // The extraction would refuse such a path with this same error.
  TPA_RETURN_IF_ERROR(platform::CheckSyscallText("open", archive));
  UniqueFd file(OpenForReading(archive));
  if (!file.valid() || !archive::Extractable(archive)) return {};

  const std::string sum_path = ChecksumPath(archive);
  TPA_ASSIGN_OR_RETURN(const std::optional<std::string> text, ReadChecksumFile(sum_path));
  if (!text.has_value()) return {};

  const std::string name = platform::Base(archive);
  Result<std::string> want = FindChecksum(*text, name);
  if (!want.ok()) return Errorf("%s: %s", sum_path, want.error());
  if (!IsRegular(file.get())) return Errorf("%s: not a regular file", archive);
  Result<std::string> got = platform::Sha256Hex(file.get(), archive);
  if (!got.ok()) return Errorf("cannot check %s against its checksum: %s", name, got.error());
  if (*got != *want) return Errorf("checksum mismatch for %s: want %s, got %s", name, *want, *got);
  return {};
}

}  // namespace tpa::installer
