// Signals queued by a test to the thread that runs it.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tpa::test {

// Queues `sig` to the calling thread as if `code` said who sent it: a process
// may claim any sender for a signal to itself, the kernel (SI_KERNEL)
// included. Held signals are read from the thread's queue as from the
// process's, and no other thread, which does not block them, can take it.
inline bool QueueToThisThread(int sig, int code) {
  siginfo_t info = {};
  info.si_signo = sig;
  info.si_code = code;
  info.si_pid = ::getpid();
  info.si_uid = ::getuid();
  return ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), sig, &info) == 0;
}

}  // namespace tpa::test
