#include "tpa/platform/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tpa/tests/support/emulation.h"
#include "tpa/tests/support/syscall_filter.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::platform {
namespace {

using tpa::test::TempDir;

TEST(OpenBeneath, FollowsLinksInsideAndRefusesEveryWayOut) {
  TempDir tmp;
  const std::string root = tmp / "root";
  ASSERT_TRUE(
      tpa::test::Sh("cd " + tmp.path() + " && mkdir -p root/in outside && echo secret > outside/file && cd root &&" +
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
    EXPECT_EQ(tpa::test::ReadFile(tmp / "outside/file"), "secret\n") << mode;
    EXPECT_FALSE(std::filesystem::exists(tmp / "outside/x")) << mode;
  }
}

TEST(OpenBeneath, DeepPathsNeedNoDescriptorPerLevel) {
  // 1500 levels, a link at the bottom that climbs 1000 of them, one there that
  // climbs one more than is left, and an open-file limit far below the depth.
  TempDir tmp;
  const std::string root = tmp / "root";
  ASSERT_TRUE(tpa::test::Sh("mkdir " + root));
  UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string deep;
  {
    UniqueFd at(::dup(root_fd.get()));
    for (int i = 0; i < 1500; ++i) {
      ASSERT_EQ(::mkdirat(at.get(), "d", 0755), 0);
      at.reset(::openat(at.get(), "d", O_PATH | O_DIRECTORY | O_CLOEXEC));
      deep += "d/";
      if (i == 499) {
        UniqueFd f(::openat(at.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        std::string out;
        for (int j = 0; j < 501; ++j) out += "../";
        ASSERT_EQ(::symlinkat(out.c_str(), at.get(), "out"), 0);
      }
    }
    std::string up;
    for (int i = 0; i < 1000; ++i) up += "../";
    ASSERT_EQ(::symlinkat(up.c_str(), at.get(), "up"), 0);
  }
  // qemu-user installs no seccomp filter, which the last of the checks needs.
  const bool emulated = tpa::test::RunsEmulated();
  pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit few = {32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
    auto check = [&](Resolve how, int code) {
      if (OpenBeneath(root_fd.get(), deep + "up/f", O_RDONLY, 0, how).err != 0) ::_exit(code);
      if (OpenBeneath(root_fd.get(), deep + "up/out/x", O_PATH, 0, how).err != EXDEV) ::_exit(code + 1);
    };
    check(Resolve::kAuto, 10);
    check(Resolve::kWalk, 20);
    // On a busy machine renames elsewhere make openat2 answer EAGAIN for such
    // a lookup time and again; here it always does.
    if (emulated) ::_exit(0);
    if (tpa::test::FilterCall(SYS_openat2, SECCOMP_RET_ERRNO | EAGAIN) != 0) ::_exit(3);
    check(Resolve::kAuto, 30);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10, 20, 30: not opened (openat2, walk, openat2 answering EAGAIN); "
                                       "11, 21, 31: not refused; 3: no seccomp filter";
  // Both ways refuse a path as long as PATH_MAX alike.
  for (Resolve how : {Resolve::kAuto, Resolve::kWalk}) {
    EXPECT_EQ(OpenBeneath(root_fd.get(), deep + deep, O_PATH, 0, how).err, ENAMETOOLONG);
  }
}

TEST(OpenBeneath, TheWalkNeverClimbsOutOfADirectoryMovedOutDuringIt) {
  // root/a/b/c/d, with x in root, in root/a and beside root. While the walk
  // stands below root/a/b, that directory (or root/a) is moved out of root
  // and back, at chosen steps: a seccomp filter stops each of the walking
  // thread's opens of ".." until the move for that step is done, so every
  // case happens the same way on every run. ".." from a directory moved out
  // leads outside, where the walk must never arrive.
  TempDir tmp;
  ASSERT_TRUE(tpa::test::Sh("cd " + tmp.path() + " && mkdir -p root/a/b/c/d outside && echo top > root/x &&" +
                            " echo a > root/a/x && echo secret > outside/x"));
  UniqueFd tmp_fd(::open(tmp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  UniqueFd root_fd(::open((tmp / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct Move {
    const char* from;
    const char* to;
  };
  const Move b_out{"root/a/b", "outside/b"}, b_back{"outside/b", "root/a/b"};
  const Move a_out{"root/a", "outside/a"}, a_back{"outside/a", "root/a"};
  // "d/.." steps taken below c, each a ".." open with b moved out or back before it.
  auto shuttle = [&](int steps) {
    std::string path = "a/b/c/";
    std::map<int, Move> moves;
    for (int i = 1; i <= steps; ++i) {
      path += i <= steps - 2 ? "d/../" : "../";
      moves.emplace(i, i % 2 == 1 ? b_out : b_back);
    }
    return std::make_pair(path + "x", moves);
  };
  struct Case {
    const char* what;
    std::pair<std::string, std::map<int, Move>> walk;  // the path, and the move before the Nth ".." open
    std::string want;                                  // what the opened file holds, or the error
  } cases[] = {
      {"nothing moves", {"a/b/c/../../x", {}}, "a\n"},
      {"b moved out at the first ..", {"a/b/c/../../x", {{1, b_out}}}, "ENOENT"},
      {"b moved out at the second ..", {"a/b/c/../../x", {{2, b_out}}}, "ENOENT"},
      {"b moved out and back", {"a/b/c/../../x", {{1, b_out}, {2, b_back}}}, "a\n"},
      {"a moved out, then .. to root", {"a/b/c/../../../x", {{1, a_out}}}, "top\n"},
      {"b moved out or in at each of 12 .. opens, in at the end", shuttle(12), "a\n"},
      {"b moved out or in at each of 13 .. opens, out at the end", shuttle(13), "ENOENT"},
  };

  if (tpa::test::RunsEmulated()) GTEST_SKIP() << "qemu-user installs no seccomp filter, which this walk is stopped by";
  std::promise<int> listener;
  std::atomic<const Case*> now{nullptr};
  std::atomic<int> dotdots{0}, moved{0};
  std::vector<std::string> got(std::size(cases));
  std::thread walker([&] {
    const int fd = tpa::test::FilterOpenat(0, 0, SECCOMP_RET_USER_NOTIF);  // every open
    listener.set_value(fd);
    for (std::size_t i = 0; fd >= 0 && i < std::size(cases); ++i) {
      now = &cases[i];
      dotdots = 0;
      moved = 0;
      BeneathFd f = OpenBeneath(root_fd.get(), cases[i].walk.first, O_RDONLY, 0, Resolve::kWalk);
      char buf[64];
      const ssize_t n = f.fd.valid() ? ::read(f.fd.get(), buf, sizeof buf) : -1;
      got[i] = f.err != 0 ? ::strerrorname_np(f.err)
                          : std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      for (const Move& back : {a_back, b_back}) ::renameat(tmp_fd.get(), back.from, tmp_fd.get(), back.to);
      if (moved != static_cast<int>(cases[i].walk.second.size())) got[i] += " (moves left undone)";
    }
  });
  const UniqueFd notes(listener.get_future().get());
  if (!notes.valid()) {
    walker.join();
    FAIL() << "the seccomp filter cannot be installed";
  }
  // Lets each stopped open go on, after the move due at a ".." open, until
  // the walker has ended and with it the filter.
  for (;;) {
    pollfd note = {notes.get(), POLLIN, 0};
    if (::poll(&note, 1, -1) < 0 || (note.revents & POLLIN) == 0) break;
    seccomp_notif req{};
    if (::ioctl(notes.get(), SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) continue;
    const char* path = reinterpret_cast<const char*>(req.data.args[1]);  // the walker's own memory
    if (std::strcmp(path, "..") == 0) {
      const auto& moves = now.load()->walk.second;
      if (auto m = moves.find(++dotdots);
          m != moves.end() && ::renameat(tmp_fd.get(), m->second.from, tmp_fd.get(), m->second.to) == 0) {
        ++moved;
      }
    }
    seccomp_notif_resp resp{};
    resp.id = req.id;
    resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(notes.get(), SECCOMP_IOCTL_NOTIF_SEND, &resp);
  }
  walker.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].want) << cases[i].what;
}

}  // namespace
}  // namespace tpa::platform
