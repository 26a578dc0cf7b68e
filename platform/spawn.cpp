#include "platform/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/format.h"
#include "platform/errno_error.h"
#include "platform/fd.h"

namespace tpa::platform {
namespace {

Error LookPathError(std::string_view program, std::string_view reason) {
  return Error::New(Format("exec: %q: %s", program, reason));
}

// The colon-separated entries of PATH, empty ones kept; none for an empty PATH.
std::vector<std::string_view> PathEntries(std::string_view path) {
  std::vector<std::string_view> entries;
  if (path.empty()) return entries;
  for (std::size_t start = 0;;) {
    const std::size_t colon = path.find(':', start);
    entries.push_back(path.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return entries;
}

// A regular file (after links) that this process may execute.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// The signal's description as the C library gives it, lower-cased where it
// starts with an ordinary word ("killed", "segmentation fault").
std::string SignalText(int sig) {
  const char* text = ::strsignal(sig);
  std::string s = text != nullptr ? text : Format("signal %d", sig);
  if (s.size() > 1 && std::islower(static_cast<unsigned char>(s[1]))) {
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  }
  return s;
}

// Owns a posix_spawn file-action list.
class FileActions {
 public:
  FileActions() : init_error_(::posix_spawn_file_actions_init(&fa_)) {}
  ~FileActions() {
    if (init_error_ == 0) ::posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // 0, or the errno value that setting up the list failed with.
  int init_error() const { return init_error_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  int init_error_;
};

}  // namespace

Result<std::string> LookPath(std::string_view program) {
  if (program.find('/') != std::string_view::npos) return std::string(program);
  const char* env = ::getenv("PATH");
  for (std::string_view dir : PathEntries(env != nullptr ? env : "")) {
    if (dir.empty()) dir = ".";
    std::string candidate(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    if (!IsExecutableFile(candidate)) continue;
    if (dir.front() != '/') {
      return LookPathError(program, "cannot run executable found relative to current directory");
    }
    return candidate;
  }
  return LookPathError(program, "executable file not found in $PATH");
}

Error WaitStatusError(int status) {
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 0) return {};
    return Error(std::make_shared<const ExitStatusRep>(Format("exit status %d", code), code));
  }
  std::string message;
  if (WIFSIGNALED(status)) {
    message = "signal: " + SignalText(WTERMSIG(status));
    if (WCOREDUMP(status)) message += " (core dumped)";
  } else {
    message = Format("wait status %d", status);
  }
  return Error(std::make_shared<const ExitStatusRep>(std::move(message), -1));
}

Error RunChild(std::string_view program, const std::vector<std::string>& args) {
  Result<std::string> path = LookPath(program);
  if (!path.ok()) return path.error();

  UniqueFd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_fd.valid()) return ErrnoError("open", "/dev/null", errno);

  FileActions actions;
  if (actions.init_error() != 0) return ErrnoError("fork/exec", *path, actions.init_error());
  // Standard input from the null device; every descriptor above 2 closed, also
  // those that were opened without close-on-exec.
  if (int err = ::posix_spawn_file_actions_adddup2(actions.get(), null_fd.get(), 0); err != 0) {
    return ErrnoError("fork/exec", *path, err);
  }
  if (int err = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); err != 0) {
    return ErrnoError("fork/exec", *path, err);
  }

  const std::string argv0(program);
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // posix_spawn, unlike posix_spawnp, never runs a file through a shell.
  pid_t pid;
  if (int err = ::posix_spawn(&pid, path->c_str(), actions.get(), nullptr, argv.data(), environ);
      err != 0) {
    return ErrnoError("fork/exec", *path, err);
  }
  null_fd.reset();

  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error::New("wait: " + ErrnoText(errno));
  }
  return WaitStatusError(status);
}

}  // namespace tpa::platform
