// The signal state a process starts with, and what this one inherited.
#pragma once

#include <signal.h>

namespace tpa::platform {

// The signal state a program starts with. A caught signal does not survive
// exec, so each signal is either ignored or at its default action.
struct SignalState {
  sigset_t ignored;  // the signals at SIG_IGN; all others at SIG_DFL
  sigset_t blocked;  // the signal mask
};

// What this process inherited from its parent: recorded on the first call
// (the runtime's start-up makes that call before it changes anything) and
// unchanged after.
const SignalState& InheritedSignals();

}  // namespace tpa::platform
