#include "tpa/archive/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>
#include <string>

#include "tpa/archive/dir_cursor.h"
#include "tpa/archive/gzip_reader.h"
#include "tpa/archive/tar_reader.h"
#include "tpa/base/format.h"
#include "tpa/platform/internal/errno_error.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/platform/path.h"
#include "tpa/platform/syscall_text.h"

namespace tpa::archive {
namespace {

using platform::ErrnoError;
using platform::UniqueFd;

// The bytes the tar reader reads, over the archive file, and what is left to
// check once the archive's end marker has been read.
class Source {
 public:
  virtual ~Source() = default;
  virtual ByteStream& bytes() = 0;
  virtual Error Finish() { return {}; }
};

class PlainSource : public Source {
 public:
  explicit PlainSource(ByteStream& file) : file_(file) {}
  ByteStream& bytes() override { return file_; }

 private:
  ByteStream& file_;
};

class GzipSource : public Source {
 public:
  explicit GzipSource(std::unique_ptr<GzipReader> gzip) : gzip_(std::move(gzip)) {}
  ByteStream& bytes() override { return *gzip_; }
  // The rest of the last member, and any member after it, is still read, so
  // that a damaged download cannot pass for a whole one.
  Error Finish() override { return gzip_->Drain(); }

 private:
  std::unique_ptr<GzipReader> gzip_;
};

Result<std::unique_ptr<Source>> OpenPlain(ByteStream& file) {
  return std::unique_ptr<Source>(std::make_unique<PlainSource>(file));
}

Result<std::unique_ptr<Source>> OpenGzip(ByteStream& file) {
  TPA_ASSIGN_OR_RETURN(std::unique_ptr<GzipReader> gzip, GzipReader::Open(file));
  return std::unique_ptr<Source>(std::make_unique<GzipSource>(std::move(gzip)));
}

// The archive kinds, by the extension of the archive's path.
struct Kind {
  std::string_view extension;
  Result<std::unique_ptr<Source>> (*open)(ByteStream& file);
};
constexpr Kind kKinds[] = {
    {".gz", OpenGzip},
    {".tar", OpenPlain},
};

// The extension is found by scanning back from the end: the first "." met
// starts it, a "/" met first means there is none.
std::string_view Extension(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '.') return path.substr(i - 1);
    if (c == '/') break;
  }
  return {};
}

const Kind* KindOf(std::string_view path) {
  const std::string_view ext = Extension(path);
  for (const Kind& kind : kKinds) {
    if (ext == kind.extension) return &kind;
  }
  return nullptr;
}

bool Escapes(std::string_view cleaned) { return cleaned == ".." || cleaned.starts_with("../"); }

Error Refuse(const TarHeader& h, std::string_view why) { return Errorf("UnTar: refusing entry %q: %s", h.name, why); }

Error Resolved(const TarHeader& h) {
  return Refuse(h, "it resolves through a symbolic link to outside the target directory");
}

// A cleaned relative path split at its last "/": "a/b/c" into "a/b" and "c".
// The name ends the path, so it is NUL-terminated where the path is (Paths).
struct Split {
  std::string_view dir;
  std::string_view name;
};
Split SplitLast(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {{}, rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

// Acts on one entry after another. Entries are checked lexically before
// anything is created for them; where a path then really leads is checked as
// its directory is reached (DirCursor), beneath the target directory.
class Extractor {
 public:
  Extractor(std::string_view dir, Replace how)
      : dir_(dir), dirs_(dir), files_(how), buffer_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

  Error Apply(const TarHeader& h, ByteStream& data);

 private:
  // The entry's path as messages show it: the target directory and the
  // cleaned relative path, joined without cleaning again. The relative path
  // is the end of it: names can be long, so they are held once.
  struct Paths {
    std::string target;
    std::string_view rel;  // a suffix of target or ".", so NUL-terminated either way
  };
  Paths Target(std::string rel) const;
  Error ExtractFile(const TarHeader& h, std::string_view rel, const std::string& target, ByteStream& data);
  Error ExtractDirectory(const TarHeader& h, std::string_view rel);
  Error ExtractSymlink(const TarHeader& h, std::string_view rel, const std::string& target);

  std::string dir_;
  std::string clean_dir_ = dir_.empty() ? std::string() : platform::Clean(dir_);
  DirCursor dirs_;
  FileMaker files_;
  std::unique_ptr<char[]> buffer_;
};

Error Extractor::Apply(const TarHeader& h, ByteStream& data) {
  if (h.name.starts_with('/') || !platform::SyscallSafe(h.name)) {
    return Refuse(h, "its path leads outside the target directory");
  }
  std::string cleaned = platform::Clean(h.name);
  if (Escapes(cleaned)) return Refuse(h, "its path leads outside the target directory");
  const Paths paths = Target(std::move(cleaned));
  const std::string& target = paths.target;
  const std::string_view rel = paths.rel;

  switch (h.type_flag) {
    case '0': return ExtractFile(h, rel, target, data);
    case '2':
      if (h.link_name.starts_with('/') || !platform::SyscallSafe(h.link_name) ||
          Escapes(platform::Join({platform::Dir(rel), h.link_name}))) {
        return Refuse(h, Format("its link target %q leads outside the target directory", h.link_name));
      }
      return ExtractSymlink(h, rel, target);
    case '5': return ExtractDirectory(h, rel);
    default: return Errorf("UnTar: unknown type: %s in %s", std::string(1, h.type_flag), h.name);
  }
}

Extractor::Paths Extractor::Target(std::string rel) const {
  Paths p;
  if (clean_dir_.empty() || clean_dir_ == ".") {
    p.target = std::move(rel);
    p.rel = p.target;
  } else if (rel == ".") {
    p.target = clean_dir_;
    p.rel = ".";
  } else {
    p.target.reserve(clean_dir_.size() + 1 + rel.size());
    p.target += clean_dir_;
    if (p.target.back() != '/') p.target += '/';
    p.target += rel;
    p.rel = std::string_view(p.target).substr(p.target.size() - rel.size());
  }
  return p;
}

Error Extractor::ExtractFile(const TarHeader& h, std::string_view rel, const std::string& target, ByteStream& data) {
  const Split at = SplitLast(rel);
  DirAt parent = dirs_.Open(at.dir, false);
  if (parent.err == EXDEV) return Resolved(h);
  if (parent.err != 0) return Errorf("failed to create file: %v", ErrnoError("open", target, parent.err));
  Result<NewFile> file = files_.Create(parent.fd, at.name.data(), target);
  if (!file.ok()) return Errorf("failed to create file: %v", file.error());
  Result<std::uint64_t> copied = CopyToFd(data, file->fd(), target, std::span<char>(buffer_.get(), kBlockSize));
  if (!copied.ok()) return Errorf("failed to copy file: %v", copied.error());
  if (Error err = file->Commit(); !err.ok()) return Errorf("failed to create file: %v", err);
  return {};
}

Error Extractor::ExtractDirectory(const TarHeader& h, std::string_view rel) {
  DirAt made = dirs_.Open(rel, true);
  if (made.err == EXDEV) return Resolved(h);
  if (made.err != 0) return Errorf("failed to create directory: %v", ErrnoError("mkdir", made.failed, made.err));
  return {};
}

Error Extractor::ExtractSymlink(const TarHeader& h, std::string_view rel, const std::string& target) {
  const Split at = SplitLast(rel);
  DirAt parent = dirs_.Open(at.dir, false);
  if (parent.err == EXDEV) return Resolved(h);
  if (parent.err != 0) {
    return Errorf("failed to create symlink: %v",
                  ErrnoError("symlink", Format("%s %s", h.link_name, target), parent.err));
  }
  Error err = archive::MakeSymlink(parent.fd, h.link_name.c_str(), at.name.data(), target);
  if (!err.ok()) return Errorf("failed to create symlink: %v", err);
  return {};
}

}  // namespace

Error WriteFileInPlace(std::string_view path, ByteStream& in) {
  if (Error err = platform::CheckSyscallText("open", path); !err.ok()) return Errorf("failed to create file: %v", err);
  std::string p(path);
  UniqueFd file(::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0755));
  if (!file.valid()) return Errorf("failed to create file: %v", ErrnoError("open", path, errno));
  auto buffer = std::make_unique_for_overwrite<char[]>(kBlockSize);
  Result<std::uint64_t> copied = CopyToFd(in, file.get(), path, std::span<char>(buffer.get(), kBlockSize));
  if (!copied.ok()) return Errorf("failed to copy file: %v", copied.error());
  // Bytes of a longer older file after the new data are cut.
  struct stat st = {};
  if (::fstat(file.get(), &st) != 0) return Errorf("failed to copy file: %v", ErrnoError("stat", path, errno));
  if (static_cast<std::uint64_t>(st.st_size) > *copied && ::ftruncate(file.get(), static_cast<off_t>(*copied)) != 0) {
    return Errorf("failed to copy file: %v", ErrnoError("truncate", path, errno));
  }
  return {};
}

Result<UniqueFd> OpenArchive(std::string_view path) {
  TPA_RETURN_IF_ERROR(platform::CheckSyscallText("open", path));
  const std::string p(path);
  UniqueFd file(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return ErrnoError("open", path, errno);
  // O_NONBLOCK was for the open alone: a pipe's reads wait for its writer.
  struct stat st = {};
  if (::fstat(file.get(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return file;
}

Error Extract(std::string_view archive_path, std::string_view dir, Replace how) {
  // Both texts come from the state file; a NUL inside would name something else.
  TPA_RETURN_IF_ERROR(platform::CheckSyscallText("open", archive_path));
  TPA_RETURN_IF_ERROR(platform::CheckSyscallText("mkdir", dir));
  TPA_ASSIGN_OR_RETURN(UniqueFd file, OpenArchive(archive_path));
  return Extract(file.get(), archive_path, dir, how);
}

Error Extract(int fd, std::string_view archive_path, std::string_view dir, Replace how) {
  TPA_RETURN_IF_ERROR(platform::CheckSyscallText("mkdir", dir));
  const Kind* kind = KindOf(archive_path);
  if (kind == nullptr) return Error::New("Invalid file type: " + std::string(Extension(archive_path)));
  // From the first byte, however far a check before read; a pipe has no other.
  if (::lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE) return ErrnoError("read", archive_path, errno);
  FdReader raw(fd, std::string(archive_path));
  TPA_ASSIGN_OR_RETURN(std::unique_ptr<Source> source, kind->open(raw));

  TarReader tar(source->bytes());
  Extractor extractor(dir, how);
  for (;;) {
    TPA_ASSIGN_OR_RETURN(bool next, tar.Next());
    if (!next) break;
    TPA_RETURN_IF_ERROR(extractor.Apply(tar.header(), tar.data()));
  }
  return source->Finish();
}

bool Extractable(std::string_view archive) { return KindOf(archive) != nullptr; }

}  // namespace tpa::archive
