// A seccomp filter for tests that need the kernel to answer as another file
// system or kernel would, or to stop a system call until the test has acted:
// the real code then takes its real path, with no switch of its own for
// tests. A filter holds for the thread that installs it (and the threads and
// processes it starts) until that thread ends and cannot be removed, so a test
// installs it on a thread of its own.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <thread>

namespace tpa::test {

#if defined(__x86_64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr std::uint32_t kAuditArch = 0;  // not known here: FilterOpenat refuses
#endif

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

// Gives `action` (a SECCOMP_RET_ value) to every call of the system call
// `nr` made by the calling thread; every other call is allowed. 0, or -1
// when the filter cannot be installed.
inline int FilterSyscall(std::uint32_t nr, std::uint32_t action) {
  if (kAuditArch == 0) return -1;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, action),
  };
  sock_fprog prog = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog));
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
