#include "tpa/internal/installer/checksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "tpa/base/format.h"
#include "tpa/internal/installer/sha256.h"
#include "tpa/log/exported.h"
#include "tpa/platform/internal/errno_error.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/platform/path.h"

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

// "HEX  NAME", "HEX *NAME" or "HEX NAME", after the leading "\" of the
// escaped form.
std::optional<SumLine> Sha256sumLine(std::string_view line, bool escaped) {
  if (line.size() < kHexDigits + 2 || line[kHexDigits] != ' ') return std::nullopt;
  // Two spaces (text mode) or a space and "*" (binary mode); else one space.
  const char mode = line[kHexDigits + 1];
  std::optional<std::string> name(line.substr(mode == ' ' || mode == '*' ? kHexDigits + 2 : kHexDigits + 1));
  if (escaped) name = Unescape(*name);
  if (!name) return std::nullopt;
  return SumLine{LowerHex(line.substr(0, kHexDigits)), std::move(name)};
}

// The rest of a tagged line, "NAME) = HEX" or "NAME)= HEX", with its `close`.
// HEX is the last 64 characters, so NAME may hold the close itself.
std::optional<SumLine> TaggedLine(std::string_view rest, std::string_view close, bool escaped = false) {
  if (rest.size() < close.size() + kHexDigits) return std::nullopt;
  const std::string_view hex = rest.substr(rest.size() - kHexDigits);
  rest.remove_suffix(kHexDigits);
  if (!rest.ends_with(close)) return std::nullopt;
  rest.remove_suffix(close.size());
  std::optional<std::string> name(rest);
  if (escaped) name = Unescape(*name);
  if (!name) return std::nullopt;
  return SumLine{LowerHex(hex), std::move(name)};
}

// openssl dgst's "ALGORITHM(NAME)= HEX"; what it hashed from standard input,
// "(stdin)", names no file.
std::optional<SumLine> OpensslLine(std::string_view rest) {
  std::optional<SumLine> sum = TaggedLine(rest, ")= ");
  if (sum && sum->file == "stdin") sum->file.reset();
  return sum;
}

// The line as one of the forms that count, or nothing. The forms start
// differently (a hex digit, "\\", "SHA", "("), so the first characters choose.
std::optional<SumLine> ParseLine(std::string_view line) {
  constexpr std::string_view kTag = "SHA256 (";       // sha256sum --tag
  constexpr std::string_view kOpenssl = "SHA2-256(";  // openssl dgst -sha256, OpenSSL 3
  constexpr std::string_view kOpenssl1 = "SHA256(";   // the same, OpenSSL 1.1
  // No file name holds a NUL byte.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  // sha256sum starts a line whose NAME it escaped with a backslash.
  const bool escaped = line.starts_with('\\');
  if (escaped) line.remove_prefix(1);
  std::optional<SumLine> sum;
  if (line.starts_with(kTag)) {
    sum = TaggedLine(line.substr(kTag.size()), ") = ", escaped);
  } else if (escaped) {
    sum = Sha256sumLine(line, true);
  } else if (line.size() == kHexDigits) {
    sum = SumLine{LowerHex(line), std::nullopt};
  } else if (line.starts_with(kOpenssl)) {
    sum = OpensslLine(line.substr(kOpenssl.size()));
  } else if (line.starts_with(kOpenssl1)) {
    sum = OpensslLine(line.substr(kOpenssl1.size()));
  } else if (line.starts_with('(')) {
    // OpenSSL 1.1 on standard input names no algorithm: "(stdin)= HEX" only.
    sum = OpensslLine(line.substr(1));
    if (sum && sum->file) sum.reset();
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
  struct stat st = {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The whole checksum file; nothing when there is none, and an error when one
// is there but unusable.
Result<std::optional<std::string>> ReadChecksumFile(const std::string& path) {
  UniqueFd fd(OpenForReading(path));
  if (!fd.valid()) {
    const int err = errno;
    // Only nothing at all at the path means no checksum file: a link to a
    // missing file is one that cannot be read, not one that is absent.
    struct stat st = {};
    if (err == ENOENT && ::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return std::optional<std::string>();
    } else if (err == ENOENT && S_ISLNK(st.st_mode)) {
      return Errorf("%s: a symbolic link to a missing file", path);
    }
    return ErrnoError("open", path, err);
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

Error VerifyChecksum(const sdk::Archive& archive) {
  const std::string sum_path = ChecksumPath(archive.path());
  TPA_ASSIGN_OR_RETURN(const std::optional<std::string> text, ReadChecksumFile(sum_path));
  // Said only to a run that asked for debug lines: the plain form shows every
  // level, and an install's plain output stays as it was.
  const bool say = log::DebugAsked();
  if (!text.has_value()) {
    if (say) log::Debugf("Teleport installation archive not checked: no checksum file %s", sum_path);
    return {};
  }

  const std::string name = platform::Base(archive.path());
  Result<std::string> want = FindChecksum(*text, name);
  if (!want.ok()) return Errorf("%s: %s", sum_path, want.error());
  const int fd = archive.fd();
  if (!IsRegular(fd)) return Errorf("%s: not a regular file", archive.path());
  // The whole file, however far it was read before.
  Result<std::string> got = ErrnoError("read", archive.path(), ESPIPE);
  if (::lseek(fd, 0, SEEK_SET) == 0) got = Sha256Hex(fd, archive.path());
  if (!got.ok()) return Errorf("cannot check %s against its checksum: %s", name, got.error());
  if (*got != *want) return Errorf("checksum mismatch for %s: want %s, got %s", name, *want, *got);
  if (say) log::Debugf("Teleport installation archive checked against %s", sum_path);
  return {};
}

}  // namespace tpa::installer
