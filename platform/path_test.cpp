/*
 * Checks Clean, Base and Dir against one table of inputs, then Join on lists of elements.
 */
#include "tpa/platform/path.h"

#include <gtest/gtest.h>

namespace tpa::platform {
namespace {

TEST(Path, CleanJoinBaseAndDirWorkLexically) {
  struct Case {
    std::string_view in;
    std::string_view clean, base, dir;
  } cases[] = {
      {"", ".", ".", "."},
      {"a/b", "a/b", "b", "a"},
      {"a//b/./c/", "a/b/c", "c", "a/b/c"},
      {"./teleport/", "teleport", "teleport", "teleport"},
      {"a/../../x", "../x", "x", ".."},
      {"../../a/..", "../..", "..", "../../a"},
      {"/../x", "/x", "x", "/"},
      {"/", "/", "/", "/"},
      {"//a//", "/a", "a", "/a"},
      {"a/..", ".", "..", "a"},
  };
  // In "a/../../x" the first ".." removes "a" and the second, with nothing left to remove, is
  // kept, giving "../x".
  for (const Case& c : cases) {
    EXPECT_EQ(Clean(c.in), c.clean) << c.in;
    EXPECT_EQ(Base(c.in), c.base) << c.in;
    EXPECT_EQ(Dir(c.in), c.dir) << c.in;
  }
  EXPECT_EQ(Join({"", "teleport", "teleport"}), "teleport/teleport");
  // The raw joined text is "/opt/x//../y/z/"; cleaning it merges the doubled slash and lets ".."
  // remove "x".
  EXPECT_EQ(Join({"/opt/x/", "../y", "z/"}), "/opt/y/z");
  EXPECT_EQ(Join({"", ""}), "");
  EXPECT_EQ(Join({"d", "./"}), "d");
}

}  // namespace
}  // namespace tpa::platform
