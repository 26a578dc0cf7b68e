#include "tpa/platform/internal/signals.h"

#include <cerrno>
#include <cstddef>
#include <iterator>

#include <unistd.h>

namespace tpa::platform {
namespace {

SignalState Record() {
  SignalState state;
  sigemptyset(&state.ignored);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action;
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

constexpr int kTerminationRequests[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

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
  for (int sig : kTerminationRequests) {
    if (!sigismember(&InheritedSignals().ignored, sig)) sigaddset(&set, sig);
  }
  return set;
}

HeldSignals::HeldSignals() : forwarded_(ForwardedSignals()), held_(forwarded_) {
  sigaddset(&held_, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &held_, &previous_mask_);
  fd_.reset(::signalfd(-1, &held_, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd_.valid()) error_ = errno;
}

HeldSignals::~HeldSignals() {
  // Ignoring a signal discards it when pending, so no request left over can
  // end the process as the mask is restored; then the actions come back.
  // SIGCHLD is left alone: ignoring it even briefly would have the kernel reap
  // other children. A pending one is harmless at its default action.
  constexpr std::size_t kCount = std::size(kTerminationRequests);
  struct sigaction saved[kCount];
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (std::size_t i = 0; i < kCount; ++i) {
    if (sigismember(&forwarded_, kTerminationRequests[i])) ::sigaction(kTerminationRequests[i], &ignore, &saved[i]);
  }
  ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
  for (std::size_t i = 0; i < kCount; ++i) {
    if (sigismember(&forwarded_, kTerminationRequests[i])) ::sigaction(kTerminationRequests[i], &saved[i], nullptr);
  }
}

std::optional<signalfd_siginfo> HeldSignals::Take() const {
  signalfd_siginfo info;
  ssize_t n;
  do {
    n = ::read(fd_.get(), &info, sizeof info);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof info)) return std::nullopt;
  return info;
}

}  // namespace tpa::platform
