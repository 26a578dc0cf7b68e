// Assertions on Error and Result<T> that print the error when they fail:
//
//   ASSERT_OK(Load(path));
//   EXPECT_THAT(Save(path, state), tpa::test::IsOk());
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tpa/base/error.h"
#include "tpa/base/result.h"

namespace tpa::test {

inline const Error& ErrorOf(const Error& error) { return error; }
template <class T>
const Error& ErrorOf(const Result<T>& result) {
  return result.error();
}

MATCHER(IsOk, negation ? "is an error" : "is ok") {
  const Error& error = ErrorOf(arg);
  if (!error.ok()) *result_listener << "the error is \"" << error.message() << "\"";
  return error.ok();
}

}  // namespace tpa::test

#define EXPECT_OK(expr) EXPECT_THAT((expr), ::tpa::test::IsOk())
#define ASSERT_OK(expr) ASSERT_THAT((expr), ::tpa::test::IsOk())
