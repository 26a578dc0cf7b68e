#include "tpa/internal/installer/installer.h"

#include <unistd.h>

#include <cerrno>

#include "tpa/internal/installer/checksum.h"
#include "tpa/log/exported.h"
#include "tpa/platform/internal/errno_error.h"
#include "tpa/platform/path.h"
#include "tpa/platform/syscall_text.h"
#include "tpa/sdk/untar.h"

namespace tpa::installer {
namespace {

// Runs a function when the scope ends, on every path.
template <class F>
class AtExit {
 public:
  explicit AtExit(F f) : f_(std::move(f)) {}
  // A copy would run the function a second time.
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;
  ~AtExit() { f_(); }

 private:
  F f_;
};

}  // namespace

Error RemoveFile(const std::string& path) {
  if (path.empty()) return {};
  // The system call reads the path only up to the first NUL, so without this check "a\0b" would
  // remove "a".
  TPA_RETURN_IF_ERROR(platform::CheckSyscallText("remove", path));
  // unlink takes away a symbolic link itself, not what it points to, and a file already gone
  // counts as removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return platform::ErrnoError("remove", path, errno);
}

Result<FileInfo> StatFile(const std::string& path) {
  TPA_RETURN_IF_ERROR(platform::CheckSyscallText("stat", path));
  FileInfo st{};
  if (::stat(path.c_str(), &st) != 0) return platform::ErrnoError("stat", path, errno);
  return st;
}

Error CheckedUnTar(const std::string& archive, const std::string& dir) {
  TPA_ASSIGN_OR_RETURN(const sdk::Archive file, sdk::Archive::Open(archive));
  // An archive of a kind the extraction does not read is refused by it, unchecked.
  if (sdk::Extractable(archive)) TPA_RETURN_IF_ERROR(VerifyChecksum(file));
  return sdk::UnTar(file, dir);
}

sdk::WorkflowFunc<State> NewInstallWorkflow() { return NewInstallWorkflowWith(RemoveFile, CheckedUnTar, StatFile); }

sdk::WorkflowFunc<State> NewInstallWorkflowWith(removeAllFunc remove, unTarFunc untar, fileStatFunc stat) {
  return [remove = std::move(remove), untar = std::move(untar), stat = std::move(stat)](sdk::SDKState&,
                                                                                        State& state) -> int {
    const std::string& dir = state.Teleport.Install.Directory;
    const std::string archive = state.Downloads.Teleport.Path;
    if (dir.empty() && archive.empty()) return 1;

    // The archive goes on every path, after the workflow's other lines, and
    // its checksum file after it: were the process ended between the two, a
    // checksum left without its archive fails the next download's install
    // rather than an archive left without its checksum passing unchecked.
    AtExit remove_archive([&] {
      if (Error err = remove(archive); !err.ok()) {
        log::Debugf("failed to remove Teleport installation archive: %s", err.message());
      }
      if (archive.empty()) return;
      if (Error err = remove(ChecksumPath(archive)); !err.ok()) {
        log::Debugf("failed to remove Teleport checksum file: %s", err.message());
      }
    });

    if (Error err = untar(archive, dir); !err.ok()) {
      log::Errorf("error uncompressing Teleport: %s", err.message());
      return 1;
    }
    const std::string executable = platform::Join({dir, "teleport", "teleport"});
    if (Result<FileInfo> info = stat(executable); !info.ok()) {
      log::Errorf("could not find Teleport: %s", info.error().message());
      return 1;
    }
    log::Infof("Teleport installed to %s", executable);
    state.Teleport.Execution.Path = executable;
    return 0;
  };
}

}  // namespace tpa::installer
