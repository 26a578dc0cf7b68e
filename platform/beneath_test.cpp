#include "platform/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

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
  UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root_fd.valid());
  for (Resolve how : {Resolve::kAuto, Resolve::kWalk}) {
    const char* mode = how == Resolve::kAuto ? "openat2" : "walk";
    for (const Case& c : cases) {
      BeneathFd f = OpenBeneath(root_fd.get(), c.path, c.flags, 0644, how);
      EXPECT_EQ(f.err, c.want_err) << mode << " " << c.path;
      EXPECT_EQ(f.fd.valid(), c.want_err == 0) << mode << " " << c.path;
      if (c.lands && f.fd.valid()) {
        struct stat got, want;
        ASSERT_EQ(::fstat(f.fd.get(), &got), 0);
        ASSERT_EQ(::stat((root + "/" + c.lands).c_str(), &want), 0) << mode << " " << c.path;
        EXPECT_TRUE(got.st_ino == want.st_ino && got.st_dev == want.st_dev) << mode << " " << c.path;
      }
      std::filesystem::remove(root + "/in/f");
      std::filesystem::remove(root + "/in/new");
    }
    EXPECT_EQ(tpa::testing::ReadFile(tmp / "outside/file"), "secret\n") << mode;
    EXPECT_FALSE(std::filesystem::exists(tmp / "outside/x")) << mode;
  }
}

}  // namespace
}  // namespace tpa::platform
