#include "sdk/untar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>
#include <string>

#include "archive/gzip_reader.h"
#include "archive/tar_reader.h"
#include "base/format.h"
#include "platform/beneath.h"
#include "platform/errno_error.h"
#include "platform/fd.h"
#include "platform/path.h"

namespace tpa::sdk {
namespace {

using archive::ByteStream;
using archive::TarHeader;
using platform::ErrnoError;
using platform::UniqueFd;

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

bool Escapes(std::string_view cleaned) {
  return cleaned == ".." || cleaned.starts_with("../");
}

// Copies the stream into an open file from its start and cuts the file to
// what was written, so a shorter entry leaves no bytes of an older file behind.
Error FillFile(int fd, std::string_view path, ByteStream& in, std::span<char> buffer) {
  Result<std::uint64_t> copied = archive::CopyToFd(in, fd, path, buffer);
  if (!copied.ok()) return Errorf("failed to copy file: %v", copied.error());
  struct stat st;
  if (::fstat(fd, &st) != 0) return Errorf("failed to copy file: %v", ErrnoError("stat", path, errno));
  if (static_cast<std::uint64_t>(st.st_size) > *copied &&
      ::ftruncate(fd, static_cast<off_t>(*copied)) != 0) {
    return Errorf("failed to copy file: %v", ErrnoError("truncate", path, errno));
  }
  return {};
}

// Creates a directory and its missing parents, each with permission 0755.
int MkdirAll(const std::string& path, std::string& failed) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return 0;
    failed = path;
    return ENOTDIR;
  }
  std::string parent = platform::Dir(path);
  if (parent != path && parent != "." && parent != "/") {
    if (int err = MkdirAll(parent, failed)) return err;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    int err = errno;
    failed = path;
    return err;
  }
  return 0;
}

class Extractor {
 public:
  explicit Extractor(std::string_view dir)
      : dir_(dir),
        root_path_(dir.empty() ? std::string(".") : platform::Clean(dir)),
        buffer_(std::make_unique_for_overwrite<char[]>(archive::kBlockSize)) {}

  Error Apply(const TarHeader& h, ByteStream& data);

 private:
  // The target directory, opened once it exists; with `create` it is made first.
  int Root(bool create, std::string& failed);
  Error WriteFile(const TarHeader& h, const std::string& rel, const std::string& target, ByteStream& data);
  Error MakeDirectory(const TarHeader& h, const std::string& rel);
  Error MakeSymlink(const TarHeader& h, const std::string& rel, const std::string& target);

  std::string dir_;
  std::string root_path_;
  UniqueFd root_;
  std::unique_ptr<char[]> buffer_;
};

Error Refuse(const TarHeader& h, std::string_view why) {
  return Errorf("UnTar: refusing entry %q: %s", h.name, why);
}

Error Resolved(const TarHeader& h) {
  return Refuse(h, "it resolves through a symbolic link to outside the target directory");
}

int Extractor::Root(bool create, std::string& failed) {
  if (root_.valid()) return 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(root_path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      root_.reset(fd);
      return 0;
    }
    int err = errno;
    if (err != ENOENT || !create || attempt > 0) {
      failed = root_path_;
      return err;
    }
    if (int mk = MkdirAll(root_path_, failed)) return mk;
  }
  return ENOENT;
}

Error Extractor::Apply(const TarHeader& h, ByteStream& data) {
  // Names are checked lexically before anything is created for the entry;
  // where the path then really leads is checked as it is opened, beneath the
  // target directory.
  if (h.name.starts_with('/') || h.name.find('\0') != std::string::npos) {
    return Refuse(h, "its path leads outside the target directory");
  }
  std::string rel = platform::Clean(h.name);
  if (Escapes(rel)) return Refuse(h, "its path leads outside the target directory");
  std::string target = platform::Join({dir_, h.name});

  switch (h.type_flag) {
    case '0':
      return WriteFile(h, rel, target, data);
    case '2':
      if (h.link_name.starts_with('/') || h.link_name.find('\0') != std::string::npos ||
          Escapes(platform::Join({platform::Dir(rel), h.link_name}))) {
        return Refuse(h, Format("its link target %q leads outside the target directory", h.link_name));
      }
      return MakeSymlink(h, rel, target);
    case '5':
      return MakeDirectory(h, rel);
    default:
      return Errorf("UnTar: unknown type: %s in %s", std::string(1, h.type_flag), h.name);
  }
}

Error Extractor::WriteFile(const TarHeader& h, const std::string& rel, const std::string& target,
                           ByteStream& data) {
  std::string failed;
  if (int err = Root(false, failed)) return Errorf("failed to create file: %v", ErrnoError("open", target, err));
  platform::BeneathFd f = platform::OpenBeneath(root_.get(), rel, O_RDWR | O_CREAT, 0755);
  if (f.err == EXDEV) return Resolved(h);
  if (f.err != 0) return Errorf("failed to create file: %v", ErrnoError("open", target, f.err));
  return FillFile(f.fd.get(), target, data, std::span<char>(buffer_.get(), archive::kBlockSize));
}

Error Extractor::MakeDirectory(const TarHeader& h, const std::string& rel) {
  std::string failed;
  if (int err = Root(true, failed)) return Errorf("failed to create directory: %v", ErrnoError("mkdir", failed, err));
  if (rel == ".") return {};
  UniqueFd cur;
  std::string prefix;
  std::size_t i = 0;
  while (i < rel.size()) {
    std::size_t slash = rel.find('/', i);
    if (slash == std::string::npos) slash = rel.size();
    std::string element = rel.substr(i, slash - i);
    prefix = rel.substr(0, slash);
    i = slash + 1;
    platform::BeneathFd f = platform::OpenBeneath(root_.get(), prefix, O_PATH | O_DIRECTORY);
    if (f.err == ENOENT) {
      // Missing: made inside the directory reached so far, then entered the same way.
      int parent = cur.valid() ? cur.get() : root_.get();
      if (::mkdirat(parent, element.c_str(), 0755) != 0 && errno != EEXIST) {
        int err = errno;
        return Errorf("failed to create directory: %v", ErrnoError("mkdir", platform::Join({dir_, prefix}), err));
      }
      f = platform::OpenBeneath(root_.get(), prefix, O_PATH | O_DIRECTORY);
    }
    if (f.err == EXDEV) return Resolved(h);
    if (f.err != 0) {
      return Errorf("failed to create directory: %v", ErrnoError("mkdir", platform::Join({dir_, prefix}), f.err));
    }
    cur = std::move(f.fd);
  }
  return {};
}

Error Extractor::MakeSymlink(const TarHeader& h, const std::string& rel, const std::string& target) {
  auto fail = [&](int err) {
    return Errorf("failed to create symlink: %v", ErrnoError("symlink", Format("%s %s", h.link_name, target), err));
  };
  std::string failed;
  if (int err = Root(false, failed)) return fail(err);
  platform::BeneathFd parent = platform::OpenBeneath(root_.get(), platform::Dir(rel), O_PATH | O_DIRECTORY);
  if (parent.err == EXDEV) return Resolved(h);
  if (parent.err != 0) return fail(parent.err);
  if (::symlinkat(h.link_name.c_str(), parent.fd.get(), platform::Base(rel).c_str()) != 0) {
    int err = errno;
    return fail(err);
  }
  return {};
}

}  // namespace

Error createFileWithReader(std::string_view path, ByteStream& in) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0755);
  if (fd < 0) return Errorf("failed to create file: %v", ErrnoError("open", path, errno));
  UniqueFd file(fd);
  auto buffer = std::make_unique_for_overwrite<char[]>(archive::kBlockSize);
  return FillFile(file.get(), path, in, std::span<char>(buffer.get(), archive::kBlockSize));
}

Error UnTar(std::string_view archive_path, std::string_view dir) {
  std::string path(archive_path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoError("open", archive_path, errno);
  UniqueFd file(fd);
  archive::FdReader raw(file.get(), path);

  std::string_view ext = Extension(archive_path);
  std::unique_ptr<archive::GzipReader> gzip;
  ByteStream* source = &raw;
  if (ext == ".gz") {
    Result<std::unique_ptr<archive::GzipReader>> opened = archive::GzipReader::Open(raw);
    if (!opened.ok()) return opened.error();
    gzip = std::move(*opened);
    source = gzip.get();
  } else if (ext != ".tar") {
    return Error::New("Invalid file type: " + std::string(ext));
  }

  archive::TarReader tar(*source);
  Extractor extractor(dir);
  for (;;) {
    Result<bool> next = tar.Next();
    if (!next.ok()) return next.error();
    if (!*next) break;
    TPA_RETURN_IF_ERROR(extractor.Apply(tar.header(), tar.data()));
  }
  // Whatever follows the end of the archive in a compressed stream is still
  // decompressed, so that a damaged download cannot pass unnoticed.
  if (gzip) return gzip->Drain();
  return {};
}

}  // namespace tpa::sdk
