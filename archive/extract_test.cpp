#include "tpa/archive/extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tpa/archive/test_support.h"
#include "tpa/platform/internal/fd.h"
#include "tpa/testing/mounts.h"
#include "tpa/testing/syscall_filter.h"

namespace tpa::archive {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
using testing::EndMarker;
using testing::Entry;
using testing::PaxData;
using testing::Raw;
using testing::RawEntry;
using testing::ReadFile;
using testing::SampleData;
using testing::Sh;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Runs `body` in a child process and returns its exit status (-1 for a signal).
int InChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Extracts on a thread of its own on which open(O_TMPFILE) fails with
// EOPNOTSUPP, as it does on vfat and on some NFS and FUSE mounts. A seccomp
// filter makes the real system call fail, so the extraction takes its real
// fallback to named files. A switch in the code for tests would leave that
// fallback untried, and mounting such a file system would need root and a
// loop device. The filter ends with the thread.
Error ExtractWithoutUnnamedFiles(const std::string& archive, const std::string& dir) {
  Error err;
  std::thread([&] {
    constexpr std::uint32_t kUnnamed = O_TMPFILE & ~O_DIRECTORY;
    if (tpa::testing::FilterOpenat(kUnnamed, kUnnamed, SECCOMP_RET_ERRNO | EOPNOTSUPP) != 0) {
      err = Error::New("the seccomp filter cannot be installed");
      return;
    }
    UniqueFd probe(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (probe.valid() || errno != EOPNOTSUPP) {
      err = Error::New("open(O_TMPFILE) is not refused");
      return;
    }
    err = Extract(archive, dir);
  }).join();
  return err;
}

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(022);
    dest_ = tmp_ / "dest";
    fs::create_directory(dest_);
    fs::create_directory(tmp_ / "outside");
    WriteFile(tmp_ / "outside/file", "secret");
    ::chmod((tmp_ / "outside/file").c_str(), 0644);
  }
  void TearDown() override { ::umask(old_umask_); }

  std::string Archive(const std::string& name, const std::string& bytes) {
    std::string path = tmp_ / name;
    WriteFile(path, bytes);
    return path;
  }

  TempDir tmp_;
  std::string dest_;
  mode_t old_umask_ = 0;
};

TEST_F(ExtractTest, AnEntryReplacesWhateverStandsAtItsPath) {
  const std::string x = dest_ + "/x";
  const std::string outside = tmp_ / "outside";
  const std::string data = "new data";
  const bool root = ::geteuid() == 0;
  pid_t running = -1;
  // Where the entry cannot take the path: it stops, and what stood there stays.
  enum Stop { kNone, kDirectory, kMountPoint };
  struct Case {
    const char* what;
    std::function<void()> make;  // what stands at dest/x before
    mode_t want_mode;             // of a regular file at dest/x after
    Stop stop = kNone;
  } cases[] = {
      {"nothing", [] {}, 0755},
      {"a file", [&] { WriteFile(x, "old"); ::chmod(x.c_str(), 0644); }, 0644},
      {"a longer file", [&] { WriteFile(x, std::string(10000, 'o')); ::chmod(x.c_str(), 0600); }, 0600},
      {"a 0700 file", [&] { WriteFile(x, "old"); ::chmod(x.c_str(), 0700); }, 0700},
      {"a 0777 file", [&] { WriteFile(x, "old"); ::chmod(x.c_str(), 0777); }, 0777},
      {"a setuid file", [&] { WriteFile(x, "old"); ::chmod(x.c_str(), 06755); }, 0755},
      {"a hard link to a file outside", [&] { fs::create_hard_link(outside + "/file", x); }, 0644},
      {"a symbolic link to a file outside", [&] { fs::create_symlink(outside + "/file", x); }, 0755},
      {"a symbolic link to a directory outside", [&] { fs::create_symlink(outside, x); }, 0755},
      {"a dangling symbolic link", [&] { fs::create_symlink("nowhere", x); }, 0755},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(x.c_str(), 0644), 0); }, 0755},
      {"a device", [&] { ASSERT_EQ(::mknod(x.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, 0755},
      {"a running executable",
       [&] {
         fs::copy_file("/bin/sleep", x);
         running = ::fork();
         if (running == 0) {
           ::execl(x.c_str(), "sleep", "30", static_cast<char*>(nullptr));
           ::_exit(127);
         }
         // Wait until the program runs from the file.
         for (int i = 0; i < 500 && ReadFile("/proc/" + std::to_string(running) + "/comm") != "x\n"; ++i) {
           ::usleep(2000);
         }
       },
       0755},
      {"a directory", [&] { fs::create_directory(x); }, 0, kDirectory},
      // The rename fails (EBUSY): what was made under a hidden name must go.
      {"a mount point",
       [&] {
         WriteFile(x, "");
         ASSERT_TRUE(tpa::testing::PrivateMounts() &&
                     ::mount((outside + "/file").c_str(), x.c_str(), nullptr, MS_BIND, nullptr) == 0);
       },
       0, kMountPoint},
  };
  struct Kind {
    const char* what;
    RawEntry entry;
    std::string stopped[3];  // the error for each Stop but kNone
  } kinds[] = {
      {"file", Raw("x").Data(data),
       {"", "failed to create file: open " + x + ": is a directory",
        "failed to create file: rename " + x + ": device or resource busy"}},
      {"link", Raw("x").Flag('2').Link("t"),
       {"", "failed to create symlink: symlink t " + x + ": file exists",
        "failed to create symlink: rename " + x + ": device or resource busy"}},
  };
  struct Way {
    const char* what;
    Replace how;
    bool unnamed_refused;  // open(O_TMPFILE) fails as on vfat
  } ways[] = {
      {"unnamed", Replace::kAuto, false},
      {"named", Replace::kNamedTemp, false},
      {"unnamed refused", Replace::kAuto, true},
  };
  for (const Way& way : ways) {
    for (const Kind& kind : kinds) {
      for (const Case& c : cases) {
        const std::string row = std::string(way.what) + ", " + kind.what + " over " + c.what;
        if ((std::string(c.what) == "a device" || c.stop == kMountPoint) && !root) {
          std::printf("skipping \"%s\": it needs root\n", c.what);
          continue;
        }
        fs::remove_all(dest_);
        fs::create_directory(dest_);
        c.make();
        const std::string archive = Archive("x.tar", Entry(kind.entry) + EndMarker());
        Error err = way.unnamed_refused ? ExtractWithoutUnnamedFiles(archive, dest_) : Extract(archive, dest_, way.how);
        EXPECT_EQ(err.message(), kind.stopped[c.stop]) << row;
        if (c.stop == kDirectory) {
          EXPECT_TRUE(S_ISDIR(Mode(x))) << row;
        } else if (c.stop == kMountPoint) {
          EXPECT_EQ(ReadFile(x), "secret") << row;
          ::umount2(x.c_str(), MNT_DETACH);
        } else if (kind.entry.flag == '2') {
          EXPECT_TRUE(S_ISLNK(Mode(x))) << row;
          std::error_code no_link;
          EXPECT_EQ(fs::read_symlink(x, no_link), "t") << row;
        } else if (!S_ISREG(Mode(x))) {
          ADD_FAILURE() << row << ": no regular file";  // nor read: it may be the FIFO
        } else {
          EXPECT_EQ(Mode(x) & 07777, c.want_mode) << row;
          EXPECT_EQ(ReadFile(x), data) << row;
        }
        EXPECT_EQ(Names(dest_), std::vector<std::string>{"x"}) << row << ": a temporary is left";
        EXPECT_EQ(ReadFile(outside + "/file"), "secret") << row;
        EXPECT_EQ(Names(outside), std::vector<std::string>{"file"}) << row;
        if (running > 0) {
          EXPECT_EQ(::kill(running, 0), 0) << row << ": the program stopped";
          ::kill(running, SIGKILL);
          ::waitpid(running, nullptr, 0);
          running = -1;
        }
      }
    }
  }
  // The target directory itself.
  EXPECT_EQ(Extract(Archive("dot.tar", Entry(Raw("./").Flag('0')) + EndMarker()), dest_).message(),
            "failed to create file: open " + dest_ + ": is a directory");
}

TEST_F(ExtractTest, AFailedReplacementLeavesTheOldFileAndNoTemporary) {
  const std::string x = dest_ + "/x";
  // The entry's data ends early: the archive is cut inside it.
  const std::string cut = Entry(Raw("x").Data(std::string(5000, 'n'))).substr(0, 512 + 100);
  for (Replace how : {Replace::kAuto, Replace::kNamedTemp}) {
    WriteFile(x, "old");
    EXPECT_EQ(Extract(Archive("cut.tar", cut), dest_, how).message(),
              "failed to copy file: tar: unexpected end of archive in the data of \"x\"");
    EXPECT_EQ(ReadFile(x), "old");
    EXPECT_EQ(Names(dest_), std::vector<std::string>{"x"});
  }
}

TEST_F(ExtractTest, ConcurrentExtractionsLeaveOneWholeVersion) {
  const std::string v1 = SampleData(3 << 20, 1);
  const std::string v2 = SampleData(2 << 20, 2);
  auto release = [](const std::string& exe) {
    return Entry(Raw("teleport/").Flag('5')) + Entry(Raw("teleport/teleport").Data(exe)) + EndMarker();
  };
  const std::string a = Archive("v1.tar", release(v1));
  const std::string b = Archive("v2.tar", release(v2));
  for (int round = 0; round < 8; ++round) {
    if (round == 4) fs::remove_all(dest_ + "/teleport");  // fresh paths race as well
    pid_t first = ::fork();
    if (first == 0) ::_exit(Extract(a, dest_).ok() ? 0 : 1);
    int second = InChild([&] { return Extract(b, dest_).ok() ? 0 : 1; });
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    EXPECT_EQ(second, 0) << "round " << round;
    const std::string got = ReadFile(dest_ + "/teleport/teleport");
    EXPECT_TRUE(got == v1 || got == v2) << "round " << round << ": " << got.size() << " bytes of neither";
    EXPECT_EQ(Names(dest_ + "/teleport"), std::vector<std::string>{"teleport"}) << "round " << round;
  }
}

TEST_F(ExtractTest, DeepTreesNeedNoDescriptorPerLevel) {
  // Deeper than PATH_MAX, as one directory entry, with entries at its bottom
  // and half-way, extracted under an open-file limit far below the depth.
  constexpr int kDepth = 2500;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "d/";
  const std::string half = deep.substr(0, deep.size() / 2);
  auto pax = [](const std::string& name) { return Entry(Raw("pax").Flag('x').Data(PaxData({{"path", name}}))); };
  const std::string path = Archive("deep.tar", pax(deep) + Entry(Raw("long").Flag('5')) +
                                                   pax(deep + "f") + Entry(Raw("long").Data("bottom")) +
                                                   pax(deep + "l") + Entry(Raw("long").Flag('2').Link("f")) +
                                                   pax(half + "g") + Entry(Raw("long").Data("half")) +
                                                   pax(deep + "e/") + Entry(Raw("long").Flag('5')) + EndMarker());
  int status = InChild([&] {
    struct rlimit few = {32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 2;
    Error err = Extract(path, dest_);
    if (!err.ok()) std::fprintf(stderr, "%s\n", err.message().substr(0, 300).c_str());
    return err.ok() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);

  // Walked down one level at a time, as no path can name the bottom.
  UniqueFd at(::open(dest_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  auto read_at = [&](const char* name) {
    UniqueFd f(::openat(at.get(), name, O_RDONLY | O_CLOEXEC));
    char buf[16];
    ssize_t n = f.valid() ? ::read(f.get(), buf, sizeof buf) : -1;
    return n < 0 ? std::string("(unreadable)") : std::string(buf, static_cast<std::size_t>(n));
  };
  for (int i = 0; i < kDepth && at.valid(); ++i) {
    at.reset(::openat(at.get(), "d", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (i == kDepth / 2 - 1) {
      EXPECT_EQ(read_at("g"), "half");
    }
  }
  ASSERT_TRUE(at.valid());
  EXPECT_EQ(read_at("f"), "bottom");
  EXPECT_EQ(read_at("l"), "bottom");
  struct stat st;
  EXPECT_TRUE(::fstatat(at.get(), "e", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode));
  Sh("rm -rf " + dest_);  // deeper than the test's own clean-up can reach
}

TEST_F(ExtractTest, PathsWithANulByteAreRefusedBeforeAnythingIsTouched) {
  using namespace std::string_literals;
  const std::string tar = Archive("a.tar", Entry(Raw("teleport/").Flag('5')) + EndMarker());
  struct Case {
    std::string archive;
    std::string dir;
    std::string want;
  } cases[] = {
      {tar + "\0.gz"s, dest_, "open " + tar + "\\x00.gz: invalid argument"},
      {tar, dest_ + "/inst\0/elsewhere"s, "mkdir " + dest_ + "/inst\\x00/elsewhere: invalid argument"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extract(c.archive, c.dir).message(), c.want);
    EXPECT_TRUE(Names(dest_).empty()) << c.want;
    EXPECT_TRUE(fs::exists(tar)) << c.want;
  }
}

}  // namespace
}  // namespace tpa::archive
