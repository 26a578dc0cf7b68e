#include "tpa/platform/internal/signals.h"

#include <cerrno>
#include <ctime>
#include <span>

#include <unistd.h>

namespace tpa::platform {
namespace {

SignalState Record() {
  SignalState state{};
  sigemptyset(&state.ignored);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action = {};
    // The C library keeps a few signals for itself and refuses them here.
    if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      sigaddset(&state.ignored, sig);
    }
  }
  ::sigprocmask(SIG_SETMASK, nullptr, &state.blocked);
  return state;
}

void SetAction(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  ::sigaction(sig, &action, nullptr);
}

// The signals passed on to a child while it runs, one row for each signal or
// range of them: the termination requests, the user, timer and I/O signals,
// SIGPWR, SIGSTKFLT (never raised by the kernel, but fatal by default), the
// real-time signals the C library leaves to programs (it keeps the lowest few
// for itself, so their bounds are known only at run time) and SIGWINCH, whose
// default is to be ignored but which a child on a terminal acts on. Left out:
// what reports this process's own fault or limit (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGXCPU, SIGXFSZ), job control (SIGTSTP,
// SIGTTIN, SIGTTOU, SIGCONT, SIGSTOP), SIGCHLD, SIGURG (ignored by default
// and meant for the owner of a socket), SIGPIPE (ignored) and SIGKILL.
struct ForwardedRow {
  int first, last;
  // The kernel sends it only from this process's own interval timers, so one
  // it sent (si_code SI_KERNEL) reached nobody else.
  bool own_timer;
};

std::span<const ForwardedRow> ForwardedTable() {
  // One row a line, whatever the width: clang-format 14 would set them in columns.
  // clang-format off
  static const ForwardedRow table[] = {
      {SIGHUP, SIGHUP, false},
      {SIGINT, SIGINT, false},
      {SIGQUIT, SIGQUIT, false},
      {SIGTERM, SIGTERM, false},
      {SIGUSR1, SIGUSR1, false},
      {SIGUSR2, SIGUSR2, false},
      {SIGALRM, SIGALRM, true},
      {SIGVTALRM, SIGVTALRM, true},
      {SIGPROF, SIGPROF, true},
      {SIGIO, SIGIO, false},
      {SIGPWR, SIGPWR, false},
#ifdef SIGSTKFLT
      {SIGSTKFLT, SIGSTKFLT, false},
#endif
      {SIGWINCH, SIGWINCH, false},
      {SIGRTMIN, SIGRTMAX, false},
  };
  // clang-format on
  return table;
}

bool IsOwnTimer(int sig) {
  for (const ForwardedRow& row : ForwardedTable()) {
    if (row.own_timer && sig >= row.first && sig <= row.last) return true;
  }
  return false;
}

}  // namespace

const SignalState& InheritedSignals() {
  static const SignalState inherited = Record();
  return inherited;
}

void PrepareProcessSignals() {
  InheritedSignals();
  SetAction(SIGPIPE, SIG_IGN);
  SetAction(SIGCHLD, SIG_DFL);
}

sigset_t ForwardedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const ForwardedRow& row : ForwardedTable()) {
    for (int sig = row.first; sig <= row.last; ++sig) {
      if (!sigismember(&InheritedSignals().ignored, sig)) sigaddset(&set, sig);
    }
  }
  return set;
}

HeldSignals::HeldSignals()
    : forwarded_(ForwardedSignals()), held_(forwarded_), leads_session_(::getsid(0) == ::getpid()) {
  sigaddset(&held_, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &held_, &previous_mask_);
  fd_.reset(::signalfd(-1, &held_, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd_.valid()) error_ = errno;
}

HeldSignals::~HeldSignals() {
  // Forwarded signals still pending are taken off the queue, so none left
  // over can end the process as the mask is restored: one call when none is
  // pending, however many signals are held. One that comes between the last
  // take and the restore meets the restored mask, as one just after it would
  // (a SIGWINCH then is dropped by its default action, like a drained one).
  // SIGCHLD is left pending: it is harmless at its default action, and a
  // handler of the caller's may want it for other children.
  const struct timespec no_wait = {0, 0};
  while (::sigtimedwait(&forwarded_, nullptr, &no_wait) > 0 || errno == EINTR) {
  }
  ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

bool HeldSignals::ReachedNobodyElse(int sig) const {
  // A terminal's hangup goes to its session's leader alone (the foreground
  // group hears of it only when the leader ends), so with `ssh -t`, a tmux
  // window or `docker run -t` the child learns of it from this process only.
  return IsOwnTimer(sig) || (sig == SIGHUP && leads_session_);
}

std::optional<int> HeldSignals::NextToPassOn() const {
  for (;;) {
    signalfd_siginfo info{};
    ssize_t n;
    do {
      n = ::read(fd_.get(), &info, sizeof info);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof info)) return std::nullopt;
    const int sig = static_cast<int>(info.ssi_signo);
    if (sig == SIGCHLD) continue;
    if (info.ssi_code == SI_KERNEL && !ReachedNobodyElse(sig)) continue;
    return sig;
  }
}

}  // namespace tpa::platform
