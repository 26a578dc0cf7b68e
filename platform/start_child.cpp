// The child is made with clone(CLONE_VM | CLONE_VFORK), as posix_spawn makes
// it, so that the child itself can restore an inherited ignore that this
// process had to undo (SIGCHLD's); ignoring it here around the start instead
// would let the kernel reap a child that ends at once, and its status be lost.
// The child runs on a small stack of its own in this process's memory while
// this process waits, sets its signal state, and execs; in between it calls
// nothing but system call wrappers. All signals are blocked across the clone,
// so no handler of this process can run in the child; the child sets every
// disposition itself (which also drops any handler) before it unblocks.
//
// Emulators and sandboxing kernels refuse flags they do not know with EINVAL:
// the start then tries again without CLONE_PIDFD, and then with a plain fork.
// On those two paths the child may not share this process's memory (qemu-user
// makes a fork of a CLONE_VM | CLONE_VFORK clone), so it reports a failed step
// through a close-on-exec pipe, which exec closes once the program runs.
#include "tpa/platform/start_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "tpa/base/format.h"
#include "tpa/platform/internal/errno_error.h"

namespace tpa::platform {
namespace {

// How a step before the program failed, as the child reports it.
struct ChildReport {
  int error = 0;        // the errno value; 0 when the program runs
  bool in_dir = false;  // the working directory could not be entered
};

// What the child needs, in memory it shares with this process until it execs.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  int stdin_fd = -1;
  int dir_fd = -1;  // -1: this process's working directory
  const SignalState* signals = nullptr;
  ChildReport report{};  // set by the child
  int report_fd = -1;    // where a child that may not share this memory writes its report
};

__attribute__((no_sanitize("address", "undefined"))) int ChildMain(void* arg) {
  auto* plan = static_cast<ChildPlan*>(arg);
  struct sigaction action = {};
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    action.sa_handler = sigismember(&plan->signals->ignored, sig) ? SIG_IGN : SIG_DFL;
    ::sigaction(sig, &action, nullptr);  // the C library's own signals refuse
  }
  // The mask goes straight to the kernel: the C library's wrapper would drop
  // the two signals it keeps for itself from it.
  ChildReport report;
  if (plan->dir_fd >= 0 && ::fchdir(plan->dir_fd) != 0) {
    report.in_dir = true;
  } else if (::dup2(plan->stdin_fd, 0) >= 0 &&
             ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &plan->signals->blocked, nullptr, NSIG / 8) == 0) {
    ::execve(plan->path, plan->argv, environ);
  }
  report.error = errno;
  plan->report = report;
  if (plan->report_fd >= 0 && ::write(plan->report_fd, &report, sizeof report) < 0) {
    // Nothing more to try: the parent then takes the child for started.
  }
  ::_exit(127);
}

// The child's stack: a private mapping, gone with the owner.
class ChildStack {
 public:
  static constexpr std::size_t kSize = 64 * 1024;
  ChildStack()
      : base_(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {}
  ~ChildStack() {
    if (valid()) ::munmap(base_, kSize);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;

  bool valid() const { return base_ != MAP_FAILED; }
  void* top() const { return static_cast<char*>(base_) + kSize; }  // stacks grow down

 private:
  void* base_;
};

// Marks every descriptor above 2 close-on-exec, so the child gets only 0, 1
// and 2, also where this process inherited others without the flag. The flag
// is per descriptor: nothing else sharing the open file sees it.
int CloseOnExecAbove2() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return 0;
  // Kernels before 5.11 (or a filter that refuses the call): walk the list.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return errno;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 && errno != EBADF) {
      const int err = errno;
      ::closedir(dir);
      return err;
    }
  }
  ::closedir(dir);
  return 0;
}

// Through syscall(): the C library's header for these lacks C linkage here.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
bool PidfdSendSignal(int pidfd, int sig) { return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0; }

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// `fd` moved above 2 (it stays close-on-exec): this process may have been
// started with 0, 1 or 2 closed, and a descriptor of the start's own there
// would stand for one of the child's standard three.
UniqueFd AboveStandard(UniqueFd fd) {
  if (!fd.valid() || fd.get() > 2) return fd;
  return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

// A close-on-exec pipe for a child's report.
bool ReportPipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = AboveStandard(UniqueFd(fds[0]));
  write_end = AboveStandard(UniqueFd(fds[1]));
  return read_end.valid() && write_end.valid();
}

// What the child wrote to its report pipe: nothing when exec closed it.
ChildReport ReadReport(int fd) {
  ChildReport report;
  ssize_t n;
  do {
    n = ::read(fd, &report, sizeof report);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof report) ? report : ChildReport{};
}

constexpr int kSharedMemoryChild = CLONE_VM | CLONE_VFORK | SIGCHLD;

// The child, made the first way the kernel takes; all signals are blocked.
// -1 with errno when none can be made. The first clone's CLONE_PIDFD hands
// back a close-on-exec pidfd with the child (Linux 5.2); older kernels ignore
// the flag and leave `pidfd` as it was.
pid_t MakeChild(ChildPlan& plan, const ChildStack& stack, int& pidfd, UniqueFd& report) {
  pid_t pid = ::clone(ChildMain, stack.top(), kSharedMemoryChild | CLONE_PIDFD, &plan, &pidfd);
  if (pid >= 0 || errno != EINVAL) return pid;
  UniqueFd write_end;
  if (!ReportPipe(report, write_end)) return -1;
  plan.report_fd = write_end.get();
  pid = ::clone(ChildMain, stack.top(), kSharedMemoryChild, &plan);
  if (pid < 0 && errno == EINVAL) {
    pid = ::fork();
    if (pid == 0) ChildMain(&plan);
  }
  const int err = errno;
  write_end.reset();  // the child's copy is the last: its exec or end closes the pipe
  errno = err;
  return pid;
}

}  // namespace

bool StartedChild::Signal(int sig) const {
  if (pidfd.valid()) {
    if (PidfdSendSignal(pidfd.get(), sig)) return true;
    // A filter that refuses the newer call, or a kernel without it.
    if (errno != EPERM && errno != ENOSYS) return false;
  }
  return ::kill(pid, sig) == 0;
}

Result<StartedChild> StartChild(const std::string& path, char* const argv[], const std::string& dir,
                                const SignalState& signals) {
  if (const int err = CloseOnExecAbove2(); err != 0) return ErrnoError("cannot start", path, err);
  const UniqueFd null_fd = AboveStandard(UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (!null_fd.valid()) return ErrnoError(Format("cannot start %s: open", path), "/dev/null", errno);
  UniqueFd dir_fd;
  if (!dir.empty()) {
    dir_fd = AboveStandard(UniqueFd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
    if (!dir_fd.valid()) return ErrnoError(Format("cannot start %s: working directory", path), dir, errno);
  }
  ChildStack stack;
  if (!stack.valid()) return ErrnoError("cannot start", path, errno);

  ChildPlan plan{path.c_str(), argv, null_fd.get(), dir_fd.get(), &signals};
  sigset_t all, mask;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &mask);
  int pidfd = -1;
  UniqueFd report_fd;
  const pid_t pid = MakeChild(plan, stack, pidfd, report_fd);
  const int start_error = errno;
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (pid < 0) return ErrnoError("cannot start", path, start_error);

  StartedChild child{pid, UniqueFd(pidfd)};
  if (const ChildReport report = report_fd.valid() ? ReadReport(report_fd.get()) : plan.report; report.error != 0) {
    Reap(pid);
    if (report.in_dir) return ErrnoError(Format("cannot start %s: working directory", path), dir, report.error);
    return ErrnoError("cannot start", path, report.error);
  }
  // Without CLONE_PIDFD: the child is not reaped yet, so its id is still its own.
  // Without pidfds at all (before Linux 5.3) Signal falls back to the id.
  if (!child.pidfd.valid()) child.pidfd.reset(PidfdOpen(pid));
  return child;
}

}  // namespace tpa::platform
