// RunProcess and its parts: the search of PATH, the start (platform/'s
// StartChild, which sets the child's signal state itself), and the wait that
// passes held signals on until the child is reaped.
#include "tpa/sdk/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "tpa/base/format.h"
#include "tpa/platform/internal/errno_error.h"
#include "tpa/platform/internal/signals.h"
#include "tpa/platform/start_child.h"
#include "tpa/platform/syscall_text.h"

namespace tpa::sdk {
namespace {

using platform::CheckSyscallText;
using platform::ErrnoText;
using platform::HeldSignals;
using platform::StartedChild;

// The error of a program that ended other than with exit code 0.
class ExitStatusRep final : public ErrorRep, public ExitCoder {
 public:
  ExitStatusRep(std::string message, int code) : ErrorRep(std::move(message), nullptr), code_(code) {}
  int ExitCode() const override { return code_; }

 private:
  int code_;
};

Error LookPathError(std::string_view program, std::string_view reason) {
  return Error::New(Format("cannot start %s: %s", program, reason));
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

// Whether the mode bits let the effective ids execute the file, as the
// kernel's exec checks them (ACLs aside); root needs one execute bit.
bool EffectiveIdsMayExecute(const struct stat& st) {
  const uid_t euid = ::geteuid();
  if (euid == 0) return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (st.st_uid == euid) return (st.st_mode & S_IXUSR) != 0;
  bool in_group = st.st_gid == ::getegid();
  if (const int count = ::getgroups(0, nullptr); !in_group && count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(count, groups.data()), 0)));
    in_group = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
  }
  return (st.st_mode & (in_group ? S_IXGRP : S_IXOTH)) != 0;
}

// A regular file (after links) that this process may execute. Not through
// faccessat(AT_EACCESS): the C library sends that to faccessat2 and falls
// back only on ENOSYS, so where a filter answers EPERM for the newer calls
// nothing would be found. With the real ids the effective ones, the kernel's
// own check (the old faccessat call) answers, mounts and ACLs included.
bool IsExecutableFile(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::geteuid() == ::getuid() && ::getegid() == ::getgid()) {
    return ::syscall(SYS_faccessat, AT_FDCWD, path.c_str(), X_OK) == 0;
  }
  return EffectiveIdsMayExecute(st);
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

// Waits for the child, passing each held signal on to it, until it has been
// reaped; the error describes how it ended. It wakes when a held signal comes
// or the pidfd reports the end; without a pidfd, the child's SIGCHLD (held
// too) wakes it.
Error WaitPassingOn(const StartedChild& child, const HeldSignals& held) {
  struct pollfd fds[] = {{held.fd(), POLLIN, 0}, {child.pidfd.get(), POLLIN, 0}};
  const nfds_t count = child.pidfd.valid() ? 2 : 1;
  bool poll_works = true;
  for (;;) {
    while (const std::optional<int> sig = held.NextToPassOn()) child.Signal(*sig);
    int status;
    pid_t reaped;
    do {
      reaped = ::waitpid(child.pid, &status, poll_works ? WNOHANG : 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0) return Error::New("wait: " + ErrnoText(errno));
    if (reaped == child.pid) return WaitStatusError(status);
    // Should polling ever fail, the next round waits for the child alone.
    if (::poll(fds, count, -1) < 0 && errno != EINTR) poll_works = false;
  }
}

}  // namespace

Result<std::string> LookPath(std::string_view program) {
  TPA_RETURN_IF_ERROR(CheckSyscallText("cannot start", program));
  if (program.find('/') != std::string_view::npos) return std::string(program);
  const char* env = ::getenv("PATH");
  for (std::string_view dir : PathEntries(env != nullptr ? env : "")) {
    if (dir.empty()) dir = ".";
    std::string candidate(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    if (!IsExecutableFile(candidate)) continue;
    if (dir.front() != '/') {
      return LookPathError(program, "found through a relative PATH entry");
    }
    return candidate;
  }
  return LookPathError(program, "not found in PATH");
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

Error RunProcess(const Process& process) {
  TPA_ASSIGN_OR_RETURN(std::string path, LookPath(process.Program));
  for (const std::string& a : process.Args) {
    TPA_RETURN_IF_ERROR(CheckSyscallText(Format("cannot start %s with argument", path), a));
  }
  TPA_RETURN_IF_ERROR(CheckSyscallText(Format("cannot start %s: working directory", path), process.Dir));

  std::vector<char*> argv;
  argv.reserve(process.Args.size() + 2);
  argv.push_back(const_cast<char*>(process.Program.c_str()));
  for (const std::string& a : process.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const HeldSignals held;
  if (held.error() != 0) return platform::ErrnoError("cannot start", path, held.error());
  TPA_ASSIGN_OR_RETURN(StartedChild child, platform::StartChild(path, argv.data(), process.Dir, process.Signals));
  return WaitPassingOn(child, held);
}

}  // namespace tpa::sdk
