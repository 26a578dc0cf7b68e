#include "tpa/platform/internal/signals.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <vector>

#include "tpa/tests/support/signals.h"

namespace tpa::platform {
namespace {

TEST(HeldSignals, WhatIsStillPendingWhenTheyGoIsDropped) {
  // The child they were meant for has ended; as the mask comes back, none of
  // them may end this process (a real-time signal queues twice).
  InheritedSignals();
  const std::vector<int> signals = {SIGTERM, SIGUSR1, SIGWINCH, SIGRTMIN + 2, SIGRTMIN + 2};
  sigset_t before;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &before), 0);
  {
    const HeldSignals held;
    ASSERT_EQ(held.error(), 0);
    for (int sig : signals) ASSERT_TRUE(test::QueueToThisThread(sig, SI_QUEUE)) << sig;
  }
  sigset_t mask, pending;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &mask), 0);
  ASSERT_EQ(::sigpending(&pending), 0);
  for (int sig : signals) {
    EXPECT_EQ(sigismember(&mask, sig), sigismember(&before, sig)) << sig;
    EXPECT_FALSE(sigismember(&pending, sig)) << sig;
  }
}

}  // namespace
}  // namespace tpa::platform
