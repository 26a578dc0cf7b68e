// The child is made with clone(CLONE_VM | CLONE_VFORK), as posix_spawn makes
// it, so that the child itself can restore an inherited ignore that this
// process had to undo (SIGCHLD's); ignoring it here around the start instead
// would let the kernel reap a child that ends at once, and its status be lost.
// The child runs on a small stack of its own in this process's memory while
// this process waits, sets its signal state, and execs; in between it calls
// nothing but system call wrappers. All signals are blocked across the clone,
// so no handler of this process can run in the child; the child sets every
// disposition itself (which also drops any handler) before it unblocks.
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

#include "tpa/platform/internal/errno_error.h"

namespace tpa::platform {
namespace {

// What the child needs, in memory it shares with this process until it execs.
struct ChildPlan {
  const char* path;
  char* const* argv;
  int stdin_fd;
  const SignalState* signals;
  int error;  // set by the child when a step before the program failed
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
  if (::dup2(plan->stdin_fd, 0) >= 0 &&
      ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &plan->signals->blocked, nullptr, NSIG / 8) == 0) {
    ::execve(plan->path, plan->argv, environ);
  }
  plan->error = errno;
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

}  // namespace

bool StartedChild::Signal(int sig) const {
  if (pidfd.valid()) return PidfdSendSignal(pidfd.get(), sig);
  return ::kill(pid, sig) == 0;
}

Result<StartedChild> StartChild(const std::string& path, char* const argv[], int stdin_fd,
                                const SignalState& signals) {
  if (const int err = CloseOnExecAbove2(); err != 0) return ErrnoError("cannot start", path, err);
  ChildStack stack;
  if (!stack.valid()) return ErrnoError("cannot start", path, errno);

  ChildPlan plan{path.c_str(), argv, stdin_fd, &signals, 0};
  sigset_t all, mask;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &mask);
  int pidfd = -1;
  // CLONE_PIDFD hands back a close-on-exec pidfd with the child (Linux 5.2);
  // older kernels ignore the flag and leave `pidfd` as it was.
  const pid_t pid = ::clone(ChildMain, stack.top(), CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
  const int clone_error = errno;
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (pid < 0) return ErrnoError("cannot start", path, clone_error);

  StartedChild child{pid, UniqueFd(pidfd)};
  if (plan.error != 0) {
    Reap(pid);
    return ErrnoError("cannot start", path, plan.error);
  }
  // Without CLONE_PIDFD: the child is not reaped yet, so its id is still its own.
  // Without pidfds at all (before Linux 5.3) Signal falls back to the id.
  if (!child.pidfd.valid()) child.pidfd.reset(PidfdOpen(pid));
  return child;
}

}  // namespace tpa::platform
