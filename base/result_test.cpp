#include "tpa/base/result.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tpa/tests/support/status.h"

namespace tpa {
namespace {

Result<std::unique_ptr<int>> Parse(bool fail) {
  if (fail) return Error::New("bad number");
  return std::make_unique<int>(7);
}

// Move-only values are moved out; the error comes back unchanged.
Result<int> Twice(bool fail) {
  TPA_ASSIGN_OR_RETURN(std::unique_ptr<int> n, Parse(fail));
  TPA_ASSIGN_OR_RETURN(std::unique_ptr<int> again, Parse(fail));  // a second one in the same scope
  return *n + *again;
}

TEST(AssignOrReturn, UnwrapsTheValueOrReturnsTheError) {
  Result<int> good = Twice(false);
  ASSERT_OK(good);
  EXPECT_EQ(*good, 14);
  Result<int> bad = Twice(true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "bad number");
}

TEST(IsOk, AFailureShowsTheErrorsMessage) {
  EXPECT_NONFATAL_FAILURE(EXPECT_OK(Error::New("disk full")), "the error is \"disk full\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_OK(Result<int>(Error::New("no such key"))), "the error is \"no such key\"");
  EXPECT_OK(Error());
  EXPECT_OK(Result<int>(3));
}

}  // namespace
}  // namespace tpa
