#include "tpa/platform/syscall_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tpa/platform/internal/errno_error.h"
#include "tpa/tests/support/status.h"

namespace tpa::platform {
namespace {

TEST(SyscallText, ANulByteIsAnInvalidArgumentShownInTheMessage) {
  using namespace std::string_literals;
  EXPECT_OK(CheckSyscallText("open", "W/precious.tar"));
  EXPECT_OK(CheckSyscallText("open", ""));

  const Error err = CheckSyscallText("open", "W/precious\0.tar"s);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.message(), "open W/precious\\x00.tar: invalid argument");
  ASSERT_NE(err.As<ErrnoRep>(), nullptr);
  EXPECT_EQ(err.As<ErrnoRep>()->err(), EINVAL);
  EXPECT_FALSE(SyscallSafe("\0"s));
}

}  // namespace
}  // namespace tpa::platform
