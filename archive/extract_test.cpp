#include "tpa/archive/extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tpa/platform/internal/fd.h"
#include "tpa/tests/support/emulation.h"
#include "tpa/tests/support/mounts.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/syscall_filter.h"
#include "tpa/tests/support/tar_fixtures.h"
#include "tpa/tests/support/temp_dir.h"

extern char** environ;

namespace tpa::archive {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
using test::EndMarker;
using test::Entry;
using test::PaxData;
using test::Raw;
using test::RawEntry;
using test::ReadFile;
using test::SampleData;
using test::Sh;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Every entry below `dir`, sorted: "d/" for a directory, "d/f: MODE DATA" for a
// regular file (its size and a hash for a long one), "d/l -> TARGET" for a link.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code none;
  for (const auto& e : fs::recursive_directory_iterator(dir, none)) {
    const std::string rel = fs::relative(e.path(), dir);
    const fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st)) {
      out.push_back(rel + " -> " + fs::read_symlink(e.path()).string());
    } else if (fs::is_directory(st)) {
      out.push_back(rel + "/");
    } else if (fs::is_regular_file(st)) {
      const std::string data = ReadFile(e.path());
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.permissions()));
      out.push_back(rel + ": " + mode + " " +
                    (data.size() <= 64 ? data
                                       : std::to_string(data.size()) + " bytes, hash " +
                                             std::to_string(std::hash<std::string>{}(data))));
    } else {
      out.push_back(rel + ": neither a file, a directory nor a link");
    }
  }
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
    if (tpa::test::FilterOpenat(kUnnamed, kUnnamed, SECCOMP_RET_ERRNO | EOPNOTSUPP) != 0) {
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

  // A release tree in tmp/src: teleport/teleport (executable, a few MiB),
  // teleport/README (0644), teleport/bin/tctl -> ../teleport.
  void MakeRelease() {
    ASSERT_TRUE(Sh("mkdir -p " + (tmp_ / "src/teleport/bin")));
    WriteFile(tmp_ / "src/teleport/teleport", teleport_);
    WriteFile(tmp_ / "src/teleport/README", "read me\n");
    ASSERT_TRUE(Sh("cd " + (tmp_ / "src/teleport") +
                   " && chmod 0755 teleport && chmod 0644 README && ln -s ../teleport bin/tctl"));
  }

  void ExpectRelease() {
    EXPECT_TRUE(ReadFile(dest_ + "/teleport/teleport") == teleport_);
    EXPECT_EQ(ReadFile(dest_ + "/teleport/README"), "read me\n");
    EXPECT_EQ(fs::read_symlink(dest_ + "/teleport/bin/tctl"), "../teleport");
    EXPECT_EQ(fs::status(dest_ + "/teleport/README").permissions(), fs::perms(0755));
  }

  std::vector<std::string> DestListing() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dest_)) out.push_back(fs::relative(e.path(), dest_));
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir tmp_;
  std::string dest_;
  std::string teleport_ = SampleData(3 << 20, 7);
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
    mode_t want_mode;            // of a regular file at dest/x after
    Stop stop = kNone;
  } cases[] = {
      {"nothing", [] {}, 0755},
      // A row a line: clang-format 14 spreads a lambda of two statements over four.
      // clang-format off
      {"a file", [&] { WriteFile(x, "old"); ::chmod(x.c_str(), 0644); }, 0644},
      {"a longer file", [&] { WriteFile(x, std::string(10000, 'o')); ::chmod(x.c_str(), 0600); }, 0600},
      {"a 0700 file", [&] { WriteFile(x, "old"); ::chmod(x.c_str(), 0700); }, 0700},
      {"a 0777 file", [&] { WriteFile(x, "old"); ::chmod(x.c_str(), 0777); }, 0777},
      {"a setuid file", [&] { WriteFile(x, "old"); ::chmod(x.c_str(), 06755); }, 0755},
      // clang-format on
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
         ASSERT_TRUE(tpa::test::PrivateMounts() &&
                     ::mount((outside + "/file").c_str(), x.c_str(), nullptr, MS_BIND, nullptr) == 0);
       },
       0, kMountPoint},
  };
  struct Kind {
    const char* what;
    RawEntry entry;
    std::string stopped[3];  // the error for each Stop but kNone
  } kinds[] = {
      {"file",
       Raw("x").Data(data),
       {"", "failed to create file: open " + x + ": is a directory",
        "failed to create file: rename " + x + ": device or resource busy"}},
      {"link",
       Raw("x").Flag('2').Link("t"),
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
    if (way.unnamed_refused && tpa::test::RunsEmulated()) {
      std::printf("skipping \"%s\": qemu-user installs no seccomp filter\n", way.what);
      continue;
    }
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

TEST_F(ExtractTest, AnExecutableBeingReinstalledCanBeStartedAtAnyMoment) {
  // One process installs the same release again and again, as a pipeline on
  // a shared runner may while another job starts Teleport; this one starts
  // the executable meanwhile. Each start must find the old file or the new
  // one, never one still open for writing (execve refuses that, ETXTBSY).
  const std::string archive = Archive("t.tar", Entry(Raw("teleport/").Flag('5')) +
                                                   Entry(Raw("teleport/teleport").Data(ReadFile("/bin/true"))) +
                                                   EndMarker());
  const std::string exe = dest_ + "/teleport/teleport";
  for (Replace how : {Replace::kAuto, Replace::kNamedTemp}) {
    ASSERT_OK(Extract(archive, dest_, how));
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t installer = ::fork();
    if (installer == 0) {
      ::close(stop[1]);
      char byte;
      int installs = 0;
      // Until the write end is closed.
      while (::read(stop[0], &byte, 1) < 0 && errno == EAGAIN) {
        if (!Extract(archive, dest_, how).ok()) ::_exit(1);
        ++installs;
      }
      ::_exit(installs > 0 ? 0 : 2);
    }
    ::close(stop[0]);
    std::map<int, int> failures;  // by errno value
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    for (int i = 0; i < 400; ++i) {
      pid_t pid;
      if (const int err = ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ)) {
        ++failures[err];
        continue;
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    ::close(stop[1]);
    int status = 0;
    ::waitpid(installer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(failures, (std::map<int, int>{})) << static_cast<int>(how) << ": ETXTBSY is " << ETXTBSY;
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
  const std::string path = Archive(
      "deep.tar", pax(deep) + Entry(Raw("long").Flag('5')) + pax(deep + "f") + Entry(Raw("long").Data("bottom")) +
                      pax(deep + "l") + Entry(Raw("long").Flag('2').Link("f")) + pax(half + "g") +
                      Entry(Raw("long").Data("half")) + pax(deep + "e/") + Entry(Raw("long").Flag('5')) + EndMarker());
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
  ASSERT_TRUE(Sh("rm -rf " + dest_));  // deeper than the test's own clean-up can reach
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

TEST_F(ExtractTest, UnpacksReleaseArchivesMadeByGnuTar) {
  MakeRelease();
  const std::string src = tmp_ / "src";
  struct Case {
    const char* name;
    std::string make;  // shell commands run in tmp/src
  } cases[] = {
      {"plain.tar", "tar -cf ../plain.tar teleport"},
      {"release.tar.gz", "tar -cf - teleport | gzip -6 > ../release.tar.gz"},
      {"posix.tar", "tar --format=posix -cf ../posix.tar teleport"},
      // Two gzip members, split in the middle of the executable's data.
      {"members.tar.gz", "tar -cf ../m.tar teleport && head -c 1500000 ../m.tar | gzip > ../members.tar.gz &&"
                         " tail -c +1500001 ../m.tar | gzip >> ../members.tar.gz"},
      {"garbage.tar.gz", "tar -czf ../garbage.tar.gz teleport && printf 'trailing' >> ../garbage.tar.gz"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dest_);
    ASSERT_TRUE(Sh("cd " + src + " && " + c.make));
    Error err = Extract(tmp_ / c.name, dest_);
    EXPECT_OK(err) << c.name;
    ExpectRelease();
  }
}

TEST_F(ExtractTest, ChoosesTheStreamByTheExtensionAlone) {
  const std::string tar = Entry(Raw("f").Data("x")) + EndMarker();
  ASSERT_TRUE(Sh("printf 'x' > " + (tmp_ / "f") + " && cd " + tmp_.path() +
                 " && tar -czf gz-named.tar f && tar -cf tar-named.gz f"));
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {Archive("a.tgz", tar), "Invalid file type: .tgz"},
      {Archive("a.TAR", tar), "Invalid file type: .TAR"},
      {Archive("a.zip", tar), "Invalid file type: .zip"},
      {Archive("archive", tar), "Invalid file type: "},
      {(fs::create_directory(tmp_ / "dir.d"), Archive("dir.d/archive", tar)), "Invalid file type: "},
      {tmp_ / "missing.zip", "open " + (tmp_ / "missing.zip") + ": no such file or directory"},
      {Archive("empty.tar", ""), ""},
      {Archive("empty.gz", ""), "gzip: empty input"},
      {tmp_ / "gz-named.tar", "tar: unexpected end of archive in the header at byte 0"},
      {tmp_ / "tar-named.gz", "gzip: invalid header"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extract(c.path, dest_).message(), c.want) << c.path;
    EXPECT_TRUE(DestListing().empty()) << c.path;
  }
}

TEST_F(ExtractTest, StopsAtEntryKindsItDoesNotHandle) {
  for (char flag : {'1', '3', '4', '6', '7', 'S', 'V'}) {
    fs::remove_all(dest_);
    std::string path = Archive("kinds.tar", Entry(Raw("d/").Flag('5')) + Entry(Raw("d/f").Data("f")) +
                                                Entry(Raw("d/x").Flag(flag).Link("f")) + EndMarker());
    EXPECT_EQ(Extract(path, dest_).message(), std::string("UnTar: unknown type: ") + flag + " in d/x");
    EXPECT_EQ(ReadFile(dest_ + "/d/f"), "f") << flag;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ + "/d/x"))) << flag;
  }
  // A pax global header first, as some tools write: nothing is created.
  fs::remove_all(dest_);
  fs::create_directory(dest_);
  std::string global = Archive("g.tar", Entry(Raw("pax_global_header").Flag('g').Data("9 a=bc\n")) +
                                            Entry(Raw("f").Data("f")) + EndMarker());
  EXPECT_EQ(Extract(global, dest_).message(), "UnTar: unknown type: g in pax_global_header");
  EXPECT_TRUE(DestListing().empty());
}

TEST_F(ExtractTest, UnpacksOverAnEarlierInstallAsIntoAnEmptyDirectory) {
  // What a re-run of a job or an upgrade in place meets: the tree of an
  // earlier install, with links where files are now and the reverse.
  MakeRelease();
  ASSERT_TRUE(Sh("cd " + (tmp_ / "src") + " && tar -czf ../release.tar.gz teleport"));
  const std::string release = ReadFile(tmp_ / "release.tar.gz");
  const std::string d = Entry(Raw("d/").Flag('5')) + Entry(Raw("d/sub/").Flag('5')) + Entry(Raw("d/f").Data("f"));
  const std::string file = Entry(Raw("d/x").Data("a file"));
  auto link = [](const char* name, const char* target) { return Entry(Raw(name).Flag('2').Link(target)); };
  const std::string links = link("d/x", "f") + link("d/y", "sub");
  struct Case {
    const char* what;
    std::string name;  // of both archives
    std::string first, second;
  } cases[] = {
      {"the same release twice", "r.tar.gz", release, release},
      {"the same links twice", "l.tar", d + links + EndMarker(), d + links + EndMarker()},
      {"a file replaced by a link", "fl.tar", d + file + EndMarker(), d + link("d/x", "f") + EndMarker()},
      {"a link replaced by a file", "lf.tar", d + link("d/x", "f") + EndMarker(), d + file + EndMarker()},
      {"a link to a directory replaced by a file", "df.tar", d + link("d/x", "sub") + EndMarker(),
       d + file + EndMarker()},
  };
  const std::string fresh = tmp_ / "fresh";
  for (const Case& c : cases) {
    fs::remove_all(dest_);
    fs::remove_all(fresh);
    const std::string second = Archive(c.name, c.second);
    Error err = Extract(Archive("first-" + c.name, c.first), dest_);
    if (err.ok()) err = Extract(second, dest_);
    EXPECT_OK(err) << c.what;
    EXPECT_OK(Extract(second, fresh)) << c.what;
    EXPECT_EQ(Tree(dest_), Tree(fresh)) << c.what;
  }
}

TEST_F(ExtractTest, EachEntryLandsInTheDirectoryItNames) {
  // Entries reach their directory from the previous entry's: a name that
  // begins with the previous directory's name is not below it.
  auto dir = [](const char* name) { return Entry(Raw(name).Flag('5')); };
  auto file = [](const char* name) { return Entry(Raw(name).Data(name)); };
  struct Case {
    const char* what;
    std::string archive;
    std::vector<std::string> want;
  } cases[] = {
      {"a sibling whose name the previous one begins",
       dir("a/") + file("a/x") + dir("ab/") + file("ab/y"),
       {"a/", "a/x: 0755 a/x", "ab/", "ab/y: 0755 ab/y"}},
      {"a sibling that begins the previous one's name",
       dir("ab/") + file("ab/y") + dir("a/") + file("a/x"),
       {"a/", "a/x: 0755 a/x", "ab/", "ab/y: 0755 ab/y"}},
      {"up and across",
       dir("a/b/c/") + file("a/b/c/f") + file("a/b/i") + dir("a/bc/") + file("a/bc/h") + file("a/g"),
       {"a/", "a/b/", "a/b/c/", "a/b/c/f: 0755 a/b/c/f", "a/b/i: 0755 a/b/i", "a/bc/", "a/bc/h: 0755 a/bc/h",
        "a/g: 0755 a/g"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dest_);
    Error err = Extract(Archive("order.tar", c.archive + EndMarker()), dest_);
    EXPECT_OK(err) << c.what;
    EXPECT_EQ(Tree(dest_), c.want) << c.what;
  }
}

TEST_F(ExtractTest, ReportsFileSystemFailuresInItsOwnWords) {
  const std::string dest = dest_;
  ASSERT_OK(Extract(Archive("d.tar", Entry(Raw("d/").Flag('5')) + Entry(Raw("d/f").Data("f")) + EndMarker()), dest));
  struct Case {
    const char* what;
    std::string archive;
    std::string dir;
    std::string want;
  } cases[] = {
      {"a file before its directory", Entry(Raw("teleport/teleport").Data("t")) + EndMarker(), dest,
       "failed to create file: open " + dest + "/teleport/teleport: no such file or directory"},
      {"a file over a directory", Entry(Raw("d").Data("t")) + EndMarker(), dest,
       "failed to create file: open " + dest + "/d: is a directory"},
      {"a directory through a file", Entry(Raw("d/f/sub/").Flag('5')) + EndMarker(), dest,
       "failed to create directory: mkdir " + dest + "/d/f: not a directory"},
      {"a link into a missing directory", Entry(Raw("none/l").Flag('2').Link("x")) + EndMarker(), dest,
       "failed to create symlink: symlink x " + dest + "/none/l: no such file or directory"},
      {"a file into a missing target", Entry(Raw("f").Data("t")) + EndMarker(), dest + "/new",
       "failed to create file: open " + dest + "/new/f: no such file or directory"},
      {"a directory into a missing target", Entry(Raw("./teleport/").Flag('5')) + EndMarker(), dest + "/new/deeper",
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extract(Archive("case.tar", c.archive), c.dir).message(), c.want) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(dest_ + "/new/deeper/teleport"));
}

TEST_F(ExtractTest, RefusesNamesAndLinkTargetsThatLeadOutside) {
  const std::string out = "its path leads outside the target directory";
  struct Case {
    std::string archive;
    std::string want;
  } cases[] = {
      {Entry(Raw("../x").Data("x")), "UnTar: refusing entry \"../x\": " + out},
      {Entry(Raw("a/../../x").Flag('5')), "UnTar: refusing entry \"a/../../x\": " + out},
      {Entry(Raw("/etc/x").Data("x")), "UnTar: refusing entry \"/etc/x\": " + out},
      {Entry(Raw("/etc/x").Flag('3')), "UnTar: refusing entry \"/etc/x\": " + out},
      {Entry(Raw("l").Flag('2').Link("/usr/bin")),
       "UnTar: refusing entry \"l\": its link target \"/usr/bin\" leads outside the target directory"},
      {Entry(Raw("l").Flag('2').Link("../x")),
       "UnTar: refusing entry \"l\": its link target \"../x\" leads outside the target directory"},
      {Entry(Raw("l").Flag('2').Link("..")),
       "UnTar: refusing entry \"l\": its link target \"..\" leads outside the target directory"},
      {Entry(Raw("a/l").Flag('2').Link("../../x")),
       "UnTar: refusing entry \"a/l\": its link target \"../../x\" leads outside the target directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extract(Archive("bad.tar", c.archive + EndMarker()), dest_).message(), c.want);
    EXPECT_TRUE(DestListing().empty()) << c.want;
  }
  EXPECT_FALSE(fs::exists(tmp_ / "x"));
  // Inside after all: accepted.
  std::string fine = Archive("fine.tar", Entry(Raw("./").Flag('5')) + Entry(Raw("./teleport/").Flag('5')) +
                                             Entry(Raw("teleport/up").Flag('2').Link("../teleport")) + EndMarker());
  EXPECT_OK(Extract(fine, dest_));
  EXPECT_TRUE(fs::is_directory(dest_ + "/teleport"));
}

TEST_F(ExtractTest, KeepsEveryPathBeneathTheTargetWhateverTheLinks) {
  const std::string via = "it resolves through a symbolic link to outside the target directory";
  // Already in the target: links pointing out of it.
  fs::create_symlink(tmp_ / "outside", dest_ + "/lib");
  fs::create_symlink(tmp_ / "outside/file", dest_ + "/exe");
  struct Case {
    const char* what;
    std::string archive;
    std::string want;
  } cases[] = {
      {"a chain of links",
       Entry(Raw("p").Flag('2').Link(".")) + Entry(Raw("p/q").Flag('2').Link("../outside")) +
           Entry(Raw("q/file").Data("pwned")),
       "UnTar: refusing entry \"q/file\": " + via},
      {"the same chain, walked",
       Entry(Raw("p2").Flag('2').Link(".")) + Entry(Raw("p2/q2").Flag('2').Link("../outside")) +
           Entry(Raw("p2/q2/").Flag('5')),
       "UnTar: refusing entry \"p2/q2/\": " + via},
      {"a directory up a link",
       Entry(Raw("d/").Flag('5')) + Entry(Raw("d/up").Flag('2').Link("..")) +
           Entry(Raw("d/up/up2").Flag('2').Link("..")) + Entry(Raw("d/up/up2/outside/new").Data("x")),
       "UnTar: refusing entry \"d/up/up2/outside/new\": " + via},
      {"a file through an existing link", Entry(Raw("lib/new").Data("x")), "UnTar: refusing entry \"lib/new\": " + via},
      {"a directory through an existing link", Entry(Raw("lib/sub/").Flag('5')),
       "UnTar: refusing entry \"lib/sub/\": " + via},
      {"a link through an existing link", Entry(Raw("lib/l").Flag('2').Link("x")),
       "UnTar: refusing entry \"lib/l\": " + via},
      // A file entry replaces the link itself and never writes through it.
      {"a file over an existing link", Entry(Raw("exe").Data("x")), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extract(Archive("evil.tar", c.archive + EndMarker()), dest_).message(), c.want) << c.what;
  }
  EXPECT_EQ(ReadFile(tmp_ / "outside/file"), "secret");
  EXPECT_EQ(ReadFile(dest_ + "/exe"), "x");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_ + "/exe")));
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(tmp_ / "outside")) outside.push_back(e.path().filename());
  EXPECT_EQ(outside, std::vector<std::string>{"file"});

  // Links that stay inside are followed: a directory reached through one gets the entries.
  std::string alias = Archive("alias.tar", Entry(Raw("real/").Flag('5')) + Entry(Raw("alias").Flag('2').Link("real")) +
                                               Entry(Raw("alias/f").Data("via alias")) +
                                               Entry(Raw("alias/sub/").Flag('5')) + EndMarker());
  ASSERT_OK(Extract(alias, dest_));
  EXPECT_EQ(ReadFile(dest_ + "/real/f"), "via alias");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dest_ + "/real/sub")));
}

TEST_F(ExtractTest, ACorruptOrShortDownloadNeverPassesAsSuccess) {
  MakeRelease();
  ASSERT_TRUE(Sh("cd " + (tmp_ / "src") + " && tar -czf ../ok.tar.gz teleport && tar -cf ../ok.tar teleport"));
  const std::string gz = ReadFile(tmp_ / "ok.tar.gz");
  const std::string tar = ReadFile(tmp_ / "ok.tar");
  std::string bad_crc = gz;
  bad_crc[bad_crc.size() - 8] ^= 1;  // the tar end marker was read long before
  struct Case {
    const char* what;
    std::string path;
    std::string want;
  } cases[] = {
      {"CRC-32 wrong", Archive("crc.tar.gz", bad_crc), "gzip: checksum mismatch in member 1"},
      {"gzip cut short", Archive("cut.tar.gz", gz.substr(0, gz.size() / 2)),
       "failed to copy file: gzip: unexpected end of stream"},
      {"gzip cut in the trailer", Archive("trailer.tar.gz", gz.substr(0, gz.size() - 2)),
       "gzip: unexpected end of stream"},
      {"tar cut short", Archive("cut.tar", tar.substr(0, 2 << 20)),
       "failed to copy file: tar: unexpected end of archive in the data of \"teleport/teleport\""},
      {"garbage", Archive("garbage.tar", SampleData(4096)), "tar: invalid header checksum at byte 0"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dest_);
    EXPECT_EQ(Extract(c.path, dest_).message(), c.want) << c.what;
  }
}

TEST_F(ExtractTest, WritesSparseFilesWithHolesThatReadAsZeros) {
  ASSERT_TRUE(Sh("cd " + tmp_.path() +
                 " && truncate -s 3M sp && printf data | dd of=sp bs=1 seek=1048576 conv=notrunc 2>/dev/null" +
                 " && tar --format=posix --sparse -cf sparse.tar sp"));
  // Over an older, longer file whose bytes must not show through the holes.
  WriteFile(dest_ + "/sp", std::string(4 << 20, 'o'));
  ASSERT_OK(Extract(tmp_ / "sparse.tar", dest_));
  EXPECT_TRUE(ReadFile(dest_ + "/sp") == ReadFile(tmp_ / "sp"));
  struct stat st;
  ASSERT_EQ(::stat((dest_ + "/sp").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);

  // A declared size no file system holds fails at once rather than writing zeros for ever.
  std::string absurd = Archive("absurd.tar",
                               Entry(Raw("x").Flag('x').Data(test::PaxData({{"GNU.sparse.major", "0"},
                                                                            {"GNU.sparse.minor", "1"},
                                                                            {"GNU.sparse.size", "4611686018427387904"},
                                                                            {"GNU.sparse.map", ""}}))) +
                                   Entry(Raw("huge")) + EndMarker());
  EXPECT_EQ(Extract(absurd, dest_).message(), "failed to copy file: write " + dest_ + "/huge: file too large");
}

TEST_F(ExtractTest, AnEmptyTargetMeansTheWorkingDirectory) {
  std::string path = Archive("wd.tar", Entry(Raw("teleport/").Flag('5')) + Entry(Raw("teleport/teleport").Data("t")) +
                                           EndMarker());
  std::string before = fs::current_path();
  fs::current_path(dest_);
  Error err = Extract(path, "");
  fs::current_path(before);
  EXPECT_OK(err);
  EXPECT_EQ(ReadFile(dest_ + "/teleport/teleport"), "t");
}

TEST_F(ExtractTest, WriteFileInPlaceCopiesFromAnyStream) {
  // From a pipe the kernel copy is refused, and the bytes go through the buffer.
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd read_end(p[0]);
  {
    UniqueFd write_end(p[1]);
    ASSERT_EQ(::write(write_end.get(), "from a pipe", 11), 11);
  }
  WriteFile(dest_ + "/f", std::string(100, 'o'));
  FdReader pipe(read_end.get(), "pipe");
  EXPECT_OK(WriteFileInPlace(dest_ + "/f", pipe));
  EXPECT_EQ(ReadFile(dest_ + "/f"), "from a pipe");

  test::StringStream none("");
  EXPECT_EQ(WriteFileInPlace(dest_ + "/no/f", none).message(),
            "failed to create file: open " + dest_ + "/no/f: no such file or directory");
}

}  // namespace
}  // namespace tpa::archive
