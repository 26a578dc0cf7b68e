// A seccomp filter for tests that need the kernel to answer as another file
// system or kernel would, or to stop a system call until the test has acted:
// the real code then takes its real path, with no switch of its own for
// tests. A filter holds for the thread that installs it (and the threads and
// processes it starts) until that thread ends and cannot be removed, so a test
// installs it on a thread of its own.
#pragma once

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <future>
#include <initializer_list>
#include <iterator>
#include <thread>

namespace tpa::test {

#if defined(__x86_64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr std::uint32_t kAuditArch = 0;  // not known here: FilterOpenat refuses
#endif

// qemu-user installs no filter (it would judge the emulator's own calls):
// tests that need one skip where FiltersWork() is false (or, where the
// filter would be installed for good, where RunsEmulated()).
//
// Gives `action` (a SECCOMP_RET_ value) to the calling thread's openat(2)
// calls whose flags, masked with `mask`, equal `want`; every other call is
// allowed. Returns the listener descriptor for SECCOMP_RET_USER_NOTIF, 0 for
// other actions, and -1 when the filter cannot be installed.
inline int FilterOpenat(std::uint32_t mask, std::uint32_t want, std::uint32_t action) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the flags' low word is read at the argument's start");
  if (kAuditArch == 0) return -1;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, want, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, action),
  };
  sock_fprog prog = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  // Without privileges a filter needs no_new_privs, which is per thread as well.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  const unsigned flags = action == SECCOMP_RET_USER_NOTIF ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0;
  return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &prog));
}

// Installs on the calling thread a filter whose `rules` see the call's number
// loaded and end in a SECCOMP_RET_ action; calls of another architecture are
// allowed. 0, or -1 when the filter cannot be installed. Only system calls:
// safe after fork.
inline int InstallFilter(std::initializer_list<sock_filter> rules) {
  sock_filter program[32] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  constexpr std::size_t kPrologue = 4;
  if (kAuditArch == 0 || rules.size() > std::size(program) - kPrologue) return -1;
  std::copy(rules.begin(), rules.end(), program + kPrologue);
  sock_fprog prog = {static_cast<unsigned short>(kPrologue + rules.size()), program};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog));
}

// Whether the calling thread can take a filter at all: installs one that
// allows every call. Emulators such as qemu-user do not offer seccomp.
inline bool FiltersWork() { return InstallFilter({BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)}) == 0; }

// Gives `action` to the calling thread's clone(2) calls whose flags hold
// every bit of `flags`, as an emulator or a sandboxing kernel that does not
// know a flag answers (EINVAL).
inline int FilterClone(std::uint32_t flags, std::uint32_t action) {
  return InstallFilter({
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),  // the flags' low word
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, flags),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, flags, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  });
}

// Gives `action` to the calling thread's calls of system call `nr`.
inline int FilterCall(std::uint32_t nr, std::uint32_t action) {
  return InstallFilter({
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  });
}

// The first system call that Linux added after 4.18 (pidfd_send_signal, in
// 5.1); from it on every architecture numbers its calls alike: clone3,
// pidfd_open, openat2, faccessat2, close_range and all later ones.
inline constexpr std::uint32_t kFirstCallAfterLinux418 = 424;

// Gives `action` to the calling thread's system calls added after Linux 4.18,
// as older container runtimes' default profiles answer the calls they do not
// list (EPERM) or an older kernel does (ENOSYS).
inline int FilterNewerCalls(std::uint32_t action) {
  return InstallFilter({
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kFirstCallAfterLinux418, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  });
}

// The kernels and sandboxes a child's start must cope with, each made by a
// filter on the calling thread: the kernel as it is; one that refuses
// CLONE_PIDFD, or any clone sharing this process's memory, with EINVAL (as
// emulators such as qemu-user and sandboxing kernels do); one whose calls
// added after Linux 4.18 are refused (EPERM) or missing (ENOSYS).
enum class StartKernel { kAsIs, kNoClonePidfd, kNoSharedMemoryClone, kNewerCallsRefused, kNewerCallsMissing };

inline constexpr StartKernel kStartKernels[] = {StartKernel::kAsIs, StartKernel::kNoClonePidfd,
                                                StartKernel::kNoSharedMemoryClone, StartKernel::kNewerCallsRefused,
                                                StartKernel::kNewerCallsMissing};

inline const char* Describe(StartKernel kernel) {
  switch (kernel) {
    case StartKernel::kAsIs: return "the kernel as it is";
    case StartKernel::kNoClonePidfd: return "clone refuses CLONE_PIDFD";
    case StartKernel::kNoSharedMemoryClone: return "clone refuses CLONE_VM";
    case StartKernel::kNewerCallsRefused: return "calls after Linux 4.18 refused (EPERM)";
    case StartKernel::kNewerCallsMissing: return "calls after Linux 4.18 missing (ENOSYS)";
  }
  return "?";
}

// Installs `kernel`'s filter on the calling thread (none for kAsIs); 0, or -1
// when it cannot be installed. Only system calls: safe after fork.
inline int FilterAs(StartKernel kernel) {
  switch (kernel) {
    case StartKernel::kAsIs: return 0;
    case StartKernel::kNoClonePidfd: return FilterClone(CLONE_PIDFD, SECCOMP_RET_ERRNO | EINVAL);
    case StartKernel::kNoSharedMemoryClone: return FilterClone(CLONE_VM, SECCOMP_RET_ERRNO | EINVAL);
    case StartKernel::kNewerCallsRefused: return FilterNewerCalls(SECCOMP_RET_ERRNO | EPERM);
    case StartKernel::kNewerCallsMissing: return FilterNewerCalls(SECCOMP_RET_ERRNO | ENOSYS);
  }
  return -1;
}

// Runs `fn` on a thread of its own whose every openat(2) waits until
// `on_open(path)` has run on the calling thread, so that a test can act at
// the moment a file is opened. False when the filter cannot be installed.
template <class Fn, class OnOpen>
bool RunWithEachOpenStopped(Fn fn, OnOpen on_open) {
  std::promise<int> listener;
  std::thread worker([&] {
    const int fd = FilterOpenat(0, 0, SECCOMP_RET_USER_NOTIF);
    listener.set_value(fd);
    if (fd >= 0) fn();
  });
  const int notes = listener.get_future().get();
  // The worker's end takes the filter with it, and the listener then hangs up.
  while (notes >= 0) {
    pollfd note = {notes, POLLIN, 0};
    if (::poll(&note, 1, -1) < 0 || (note.revents & POLLIN) == 0) break;
    seccomp_notif req{};
    if (::ioctl(notes, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) continue;
    on_open(reinterpret_cast<const char*>(req.data.args[1]));  // the worker's own memory
    seccomp_notif_resp resp{};
    resp.id = req.id;
    resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(notes, SECCOMP_IOCTL_NOTIF_SEND, &resp);
  }
  worker.join();
  if (notes < 0) return false;
  ::close(notes);
  return true;
}

}  // namespace tpa::test
