/*
 * Runs OpenBeneath through both Resolve modes and expects the same answers from each. The first
 * test builds a small tree of links and checks where each path lands, or with which errno value it
 * is refused. The second goes 1500 directories deep in a child process with few descriptors, which
 * shows that neither mode needs one per level.
 */
#include "tpa/platform/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tpa/testing/temp_dir.h"

namespace tpa::platform {
namespace {

using tpa::testing::TempDir;

TEST(OpenBeneath, FollowsLinksInsideAndRefusesEveryWayOut) {
  TempDir tmp;
  const std::string root = tmp / "root";
  ASSERT_TRUE(tpa::testing::Sh("cd " + tmp.path() + " && mkdir -p root/in outside && echo secret > outside/file && cd root &&" +
              " ln -s .. up && ln -s " + tmp.path() + "/outside abs && ln -s . self && ln -s in ok &&" +
              " ln -s in/new dangling && ln -s loop loop && ln -s self/up chain && ln -s ../outside/file out"));
  struct Case {
    const char* path;
    int flags;
    int want_err;
    const char* lands;  // where the opened file is, below root, on success
  } cases[] = {
      {"in/f", O_RDWR | O_CREAT, 0, "in/f"},
      {"self/self/in", O_PATH | O_DIRECTORY, 0, "in"},
      {"ok/../in", O_PATH | O_DIRECTORY, 0, "in"},
      {"dangling", O_RDWR | O_CREAT, 0, "in/new"},
      {"", O_PATH | O_DIRECTORY, 0, "."},
      {"up/outside/x", O_RDWR | O_CREAT, EXDEV, nullptr},
      {"abs/x", O_RDWR | O_CREAT, EXDEV, nullptr},
      {"in/../..", O_PATH | O_DIRECTORY, EXDEV, nullptr},
      {"chain/outside/file", O_RDWR | O_TRUNC, EXDEV, nullptr},
      {"out", O_RDWR | O_TRUNC, EXDEV, nullptr},
      {"loop", O_RDONLY, ELOOP, nullptr},
      {"missing/f", O_RDWR | O_CREAT, ENOENT, nullptr},
  };
  // O_PATH is enough here: the descriptor only serves as the starting directory of lookups.
  UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root_fd.valid());
  for (Resolve how : {Resolve::kAuto, Resolve::kWalk}) {
    // The label names the mode asked for; kAuto itself falls back to the walk where openat2 is not
    // available.
    const char* mode = how == Resolve::kAuto ? "openat2" : "walk";
    for (const Case& c : cases) {
      BeneathFd f = OpenBeneath(root_fd.get(), c.path, c.flags, 0644, how);
      EXPECT_EQ(f.err, c.want_err) << mode << " " << c.path;
      EXPECT_EQ(f.fd.valid(), c.want_err == 0) << mode << " " << c.path;
      if (c.lands && f.fd.valid()) {
        struct stat got, want;
        ASSERT_EQ(::fstat(f.fd.get(), &got), 0);
        ASSERT_EQ(::stat((root + "/" + c.lands).c_str(), &want), 0) << mode << " " << c.path;
        // Device and inode together identify the file, so this shows where the lookup ended
        // whatever links the path went through.
        EXPECT_TRUE(got.st_ino == want.st_ino && got.st_dev == want.st_dev) << mode << " " << c.path;
      }
      // Without this the walk's turn would find the files left by the first mode, and "dangling"
      // would no longer dangle. For a name that does not exist, remove does nothing.
      std::filesystem::remove(root + "/in/f");
      std::filesystem::remove(root + "/in/new");
    }
    // The O_TRUNC cases would have emptied this file had one of them got out.
    EXPECT_EQ(tpa::testing::ReadFile(tmp / "outside/file"), "secret\n") << mode;
    EXPECT_FALSE(std::filesystem::exists(tmp / "outside/x")) << mode;
  }
}

TEST(OpenBeneath, DeepPathsNeedNoDescriptorPerLevel) {
  // 1500 levels, a link at the bottom that climbs 1000 of them, one there that
  // climbs one more than is left, and an open-file limit far below the depth.
  TempDir tmp;
  const std::string root = tmp / "root";
  ASSERT_TRUE(tpa::testing::Sh("mkdir " + root));
  UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string deep;
  {
    // A duplicate, because the loop closes each directory as it moves down, while root_fd is still
    // needed afterwards.
    UniqueFd at(::dup(root_fd.get()));
    for (int i = 0; i < 1500; ++i) {
      ASSERT_EQ(::mkdirat(at.get(), "d", 0755), 0);
      at.reset(::openat(at.get(), "d", O_PATH | O_DIRECTORY | O_CLOEXEC));
      deep += "d/";
      // After the step with i == 499 the directory is at depth 500. From there 500 times "../"
      // reaches root, and the 501st leaves it.
      if (i == 499) {
        UniqueFd f(::openat(at.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        std::string out;
        for (int j = 0; j < 501; ++j) out += "../";
        ASSERT_EQ(::symlinkat(out.c_str(), at.get(), "out"), 0);
      }
    }
    std::string up;
    // From depth 1500 this climbs to depth 500, where "f" and "out" are. The target is 3000 bytes
    // long, still below PATH_MAX.
    for (int i = 0; i < 1000; ++i) up += "../";
    ASSERT_EQ(::symlinkat(up.c_str(), at.get(), "up"), 0);
  }
  // The limit is lowered in a child, so the test process keeps its own.
  pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit few = {32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
    for (Resolve how : {Resolve::kAuto, Resolve::kWalk}) {
      // The exit status tells the mode: 10 for kAuto, 11 for kWalk.
      if (OpenBeneath(root_fd.get(), deep + "up/f", O_RDONLY, 0, how).err != 0) ::_exit(10 + static_cast<int>(how));
      if (OpenBeneath(root_fd.get(), deep + "up/out/x", O_PATH, 0, how).err != EXDEV) ::_exit(20);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10, 11: not opened (openat2, walk); 20: not refused";
  // Both ways refuse a path as long as PATH_MAX alike.
  for (Resolve how : {Resolve::kAuto, Resolve::kWalk}) {
    // Each "d/" is two bytes, so deep has 3000 and the doubled path 6000, above the 4096 of
    // PATH_MAX.
    EXPECT_EQ(OpenBeneath(root_fd.get(), deep + deep, O_PATH, 0, how).err, ENAMETOOLONG);
  }
}

}  // namespace
}  // namespace tpa::platform
