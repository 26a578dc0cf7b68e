// The process's signal settings: what it inherited from its parent (recorded
// once, before the runtime changes anything), the runtime's own settings, and
// the signals that are held and passed on while a child runs.
#pragma once

#include <signal.h>
#include <sys/signalfd.h>

#include <optional>

#include "tpa/platform/internal/fd.h"
#include "tpa/platform/internal/signal_state.h"

namespace tpa::platform {

// The runtime's own settings, made after the inherited state is recorded:
// SIGPIPE is ignored, so a write to a closed standard output fails with EPIPE
// and the work goes on; SIGCHLD is at its default, because an inherited ignore
// has the kernel reap children itself and their exit status is lost.
void PrepareProcessSignals();

// The asynchronous signals that would end or disturb this process, passed on
// to a child while it runs (signals.cpp's table lists them, and those left
// out), each unless it was inherited ignored: nohup and background shells
// ignore some, and they stay ignored, here and in the child.
sigset_t ForwardedSignals();

// While it lives, the forwarded signals and SIGCHLD are blocked and can be
// read from a descriptor instead, so a signal waits for the waiting loop
// rather than ending this process. When it goes, forwarded signals still
// pending are discarded (the child they were meant for has ended), the
// previous mask returns and the descriptor is closed.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // 0, or the errno value that opening the descriptor failed with.
  int error() const { return error_; }
  // Readable while a held signal is pending (close-on-exec, non-blocking).
  int fd() const { return fd_.get(); }
  // The next pending signal to pass on, without waiting; nullopt when none
  // is. Held signals not to pass on are taken on the way: SIGCHLD, and those
  // the kernel sent to the whole process group (si_code SI_KERNEL: a
  // terminal's ^C, ^\ or resize, a hangup when this process does not lead
  // its session), which reached the child too. Those the kernel sent to
  // this process alone pass on: SIGALRM, SIGVTALRM and SIGPROF from its own
  // interval timers (kept across exec), and the hangup of the terminal whose
  // session it leads.
  std::optional<int> NextToPassOn() const;

 private:
  bool ReachedNobodyElse(int sig) const;

  sigset_t forwarded_;
  sigset_t held_;
  bool leads_session_;
  sigset_t previous_mask_{};  // filled by the constructor's sigprocmask, which fails only on bad arguments
  UniqueFd fd_;
  int error_ = 0;
};

}  // namespace tpa::platform
