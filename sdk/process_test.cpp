#include "tpa/sdk/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tpa/platform/internal/fd.h"
#include "tpa/platform/internal/signals.h"
#include "tpa/tests/support/fd_capture.h"
#include "tpa/tests/support/signals.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/syscall_filter.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::sdk {
namespace {

using platform::UniqueFd;
using test::QueueToThisThread;

constexpr int kNoExitCoder = 1000;

int ExitCodeOf(const Error& err) {
  const ExitCoder* coder = err.As<ExitCoder>();
  return coder != nullptr ? coder->ExitCode() : kNoExitCoder;
}

__attribute__((no_sanitize("address", "undefined"))) int ExitAtOnce(void*) { ::_exit(0); }

// Whether a clone sharing this memory, with `flags` added, is refused with
// EINVAL here; a child that it makes ends at once.
bool CloneRefused(int flags) {
  alignas(16) static char stack[16 * 1024];
  int pidfd = -1;
  const pid_t pid = ::clone(ExitAtOnce, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD | flags, nullptr,
                            &pidfd);
  if (pid < 0) return errno == EINVAL;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (pidfd >= 0) ::close(pidfd);
  return false;
}

// Whether the calling thread's filter answers as `kernel` would.
bool AnswersAs(test::StartKernel kernel) {
  const auto newer_call_fails_with = [](int err) {
    return ::syscall(SYS_pidfd_open, ::getpid(), 0) < 0 && errno == err;
  };
  switch (kernel) {
    case test::StartKernel::kAsIs: return true;
    case test::StartKernel::kNoClonePidfd: return CloneRefused(CLONE_PIDFD) && !CloneRefused(0);
    case test::StartKernel::kNoSharedMemoryClone: return CloneRefused(0);
    case test::StartKernel::kNewerCallsRefused: return newer_call_fails_with(EPERM);
    case test::StartKernel::kNewerCallsMissing: return newer_call_fails_with(ENOSYS);
  }
  return false;
}

// Each test runs once for each kernel a start must cope with: on a thread of
// its own under that kernel's filter, which goes with the thread. The start
// then takes its real fallbacks (a clone without CLONE_PIDFD, a fork; kill for
// pidfd_send_signal, the old access check for faccessat2, the descriptor walk
// for close_range), with no switch for tests. Signals meant for the run are
// sent to that thread, which alone holds them blocked.
class ProcessTest : public ::testing::TestWithParam<test::StartKernel> {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "process_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs `body` on a thread under the kernel's filter and, when given, the
  // one that `also` installs (a thread cannot be started under every kernel).
  void UnderTheKernel(const std::function<void()>& body, int (*also)() = nullptr) {
    std::thread([&] {
      if ((GetParam() != test::StartKernel::kAsIs || also != nullptr) && !test::FiltersWork()) {
        GTEST_SKIP() << "no seccomp filter can be installed here (an emulator such as qemu-user)";
      }
      ASSERT_EQ(test::FilterAs(GetParam()), 0) << test::Describe(GetParam());
      ASSERT_TRUE(AnswersAs(GetParam())) << test::Describe(GetParam());
      if (also != nullptr) {
        ASSERT_EQ(also(), 0);
      }
      body();
    }).join();
  }

  // Writes `content` to dir/name with exactly `mode`; returns the path.
  std::string WriteFile(const std::string& name, std::string_view content, mode_t mode) {
    const std::string path = dir + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    EXPECT_TRUE(fd.valid()) << path;
    EXPECT_EQ(::write(fd.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    EXPECT_EQ(::fchmod(fd.get(), mode), 0);
    return path;
  }

  std::string dir;
};

std::string KernelName(const ::testing::TestParamInfo<test::StartKernel>& info) {
  static const char* const names[] = {"AsIs", "NoClonePidfd", "NoSharedMemoryClone", "NewerCallsRefused",
                                      "NewerCallsMissing"};
  return names[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(Kernels, ProcessTest, ::testing::ValuesIn(test::kStartKernels), KernelName);

// Sets PATH (or unsets it for nullopt) and the working directory for one scope.
class ScopedPathAndCwd {
 public:
  ScopedPathAndCwd(const std::optional<std::string>& path, const std::string& cwd)
      : cwd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (const char* old = ::getenv("PATH")) old_path_ = old;
    if (path) {
      ::setenv("PATH", path->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    EXPECT_EQ(::chdir(cwd.c_str()), 0);
  }
  ~ScopedPathAndCwd() {
    if (old_path_) {
      ::setenv("PATH", old_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    EXPECT_EQ(::fchdir(cwd_.get()), 0);
  }

 private:
  UniqueFd cwd_;
  std::optional<std::string> old_path_;
};

TEST_P(ProcessTest, EndingsAndStartFailuresBecomeErrors) {
  UnderTheKernel([&] {
    const std::string plain = WriteFile("plain", "#!/bin/sh\nexit 0\n", 0644);
    // No "#!" and no ELF header: a shell would run it, exec refuses it.
    const std::string script = WriteFile("script", "touch " + dir + "/ran\n", 0755);
    // Read up to the NUL, these would name a script that runs.
    const std::string other = WriteFile("other.sh", "#!/bin/sh\ntouch " + dir + "/ran\n", 0755);
    const std::string with_nul = other + std::string("\0/not-this", 10);
    struct Case {
      std::string program;
      std::vector<std::string> args;
      std::string message;
      int code;
    } cases[] = {
        {"/bin/sh", {"-c", "exit 0"}, "", kNoExitCoder},
        {"/bin/sh", {"-c", "exit 3"}, "exit status 3", 3},
        {"/bin/sh", {"-c", "exit 255"}, "exit status 255", 255},
        {"/bin/sh", {"-c", "kill -9 $$"}, "signal: killed", -1},
        {"/bin/sh", {"-c", "kill -TERM $$"}, "signal: terminated", -1},
        {dir + "/missing", {}, "cannot start " + dir + "/missing: no such file or directory", kNoExitCoder},
        {plain, {}, "cannot start " + plain + ": permission denied", kNoExitCoder},
        {script, {}, "cannot start " + script + ": exec format error", kNoExitCoder},
        {dir, {}, "cannot start " + dir + ": permission denied", kNoExitCoder},
        {"tpa-no-such-program", {}, "cannot start tpa-no-such-program: not found in PATH", kNoExitCoder},
        {with_nul, {}, "cannot start " + other + "\\x00/not-this: invalid argument", kNoExitCoder},
        {std::string("tpa\0sh", 6), {}, "cannot start tpa\\x00sh: invalid argument", kNoExitCoder},
        {other,
         {"start", std::string("c\0.yaml", 7)},
         "cannot start " + other + " with argument c\\x00.yaml: invalid argument",
         kNoExitCoder},
    };
    for (const auto& c : cases) {
      const Error err = RunProcess({c.program, c.args});
      EXPECT_EQ(err.message(), c.message) << c.program << " " << ::testing::PrintToString(c.args);
      EXPECT_EQ(ExitCodeOf(err), c.code) << c.program << " " << ::testing::PrintToString(c.args);
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/ran"));
  });
}

TEST(WaitStatusError, DescribesExitCodesAndSignals) {
  struct Case {
    int status;
    std::string message;
    int code;
  } cases[] = {
      {0, "", kNoExitCoder},
      {7 << 8, "exit status 7", 7},
      {SIGKILL, "signal: killed", -1},
      {SIGSEGV | WCOREFLAG, "signal: segmentation fault (core dumped)", -1},
      {SIGABRT | WCOREFLAG, "signal: aborted (core dumped)", -1},
  };
  for (const auto& c : cases) {
    const Error err = WaitStatusError(c.status);
    EXPECT_EQ(err.message(), c.message) << c.status;
    EXPECT_EQ(ExitCodeOf(err), c.code) << c.status;
  }
}

TEST_P(ProcessTest, PathSearchRefusesMatchesFoundThroughRelativeDirectories) {
  UnderTheKernel([&] {
    WriteFile("abs/tp", "#!/bin/sh\n", 0755);
    WriteFile("bin/tp", "#!/bin/sh\n", 0755);
    WriteFile("noexec/tp", "#!/bin/sh\n", 0644);
    std::filesystem::create_directories(dir + "/empty");
    std::filesystem::create_directories(dir + "/dirs/tp");  // searchable, so executable by mode
    const std::string relative = "cannot start tp: found through a relative PATH entry";
    const std::string not_found = "cannot start tp: not found in PATH";
    struct Case {
      std::optional<std::string> path;
      std::string program, want;  // the file found, or the error
    } cases[] = {
        {dir + "/abs", "tp", dir + "/abs/tp"},
        {dir + "/dirs:" + dir + "/abs", "tp", dir + "/abs/tp"},
        {"/nonexistent:" + dir + "/noexec:" + dir + "/bin/tp:" + dir + "/abs/", "tp", dir + "/abs/tp"},
        {".", "tp", relative},
        {":" + dir + "/abs", "tp", relative},
        {dir + "/empty:", "tp", relative},
        {"../abs:" + dir + "/abs", "tp", relative},
        {"", "tp", not_found},
        {std::nullopt, "tp", not_found},
        {dir + "/empty:" + dir + "/noexec", "tp", not_found},
        {"", "./tp", "./tp"},
    };
    for (const auto& c : cases) {
      ScopedPathAndCwd scope(c.path, dir + "/bin");
      Result<std::string> found = LookPath(c.program);
      EXPECT_EQ(found.ok() ? *found : found.error().message(), c.want) << c.path.value_or("(unset)");
    }
  });
}

TEST_P(ProcessTest, AProgramFoundOnPathKeepsItsTextAsArgumentZero) {
  UnderTheKernel([&] {
    std::filesystem::create_directories(dir + "/bin");
    std::filesystem::create_symlink("/bin/sh", dir + "/bin/tpa-sh");
    ScopedPathAndCwd scope(dir + "/bin", dir);
    EXPECT_OK(RunProcess({"tpa-sh", {"-c", "[ \"$0\" = tpa-sh ] || exit 9"}}));
  });
}

TEST_P(ProcessTest, TheChildReadsTheNullDeviceAndGetsNoOtherDescriptor) {
  UnderTheKernel([&] {
    // A descriptor without close-on-exec, as one inherited from a parent would be.
    UniqueFd extra(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(extra.valid());
    ASSERT_EQ(::fcntl(extra.get(), F_SETFD, 0), 0);
    // This process's standard input is a pipe with a line waiting, or some of
    // its standard descriptors are closed, for the scope of the run: the
    // start's own descriptors must not take their places.
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    UniqueFd pipe_in(pipe_fds[0]), pipe_out(pipe_fds[1]);
    ASSERT_EQ(::write(pipe_out.get(), "line\n", 5), 5);
    ::setenv("TPA_SPAWN_PROBE", "inherited", 1);
    const auto open_fds = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    struct Case {
      std::vector<int> closed;  // of 0, 1 and 2; else 0 is the pipe
    } cases[] = {{{}}, {{0}}, {{1}}, {{0, 1, 2}}};
    for (const auto& c : cases) {
      const auto is_closed = [&](int fd) { return std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end(); };
      UniqueFd saved[3];
      for (int fd = 0; fd < 3; ++fd) {
        saved[fd].reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
        ASSERT_TRUE(saved[fd].valid());
      }
      ASSERT_EQ(::dup2(pipe_in.get(), 0), 0);
      for (int fd : c.closed) ::close(fd);
      const auto before = open_fds();
      // Exit codes 200-205 name a failed check; a leaked descriptor exits with its number.
      const Error err = RunProcess({"/bin/sh",
                                    {"-c",
                                     "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 200\n"
                                     "read -r line && exit 201\n"
                                     "[ \"$TPA_SPAWN_PROBE\" = inherited ] || exit 202\n"
                                     "[ \"$(pwd -P)\" = \"$1\" ] || exit 203\n"
                                     "[ -e /proc/$$/fd/1 ] || [ \"$2\" = closed ] || exit 204\n"
                                     "[ -e /proc/$$/fd/2 ] || [ \"$3\" = closed ] || exit 205\n"
                                     "n=3; while [ $n -lt 200 ]; do\n"
                                     "  [ -e /proc/$$/fd/$n ] && exit $n; n=$((n+1))\n"
                                     "done; exit 0",
                                     "sh", std::filesystem::current_path().string(), is_closed(1) ? "closed" : "open",
                                     is_closed(2) ? "closed" : "open"}});
      const auto after = open_fds();
      for (int fd = 0; fd < 3; ++fd) ASSERT_EQ(::dup2(saved[fd].get(), fd), fd);
      EXPECT_OK(err) << ::testing::PrintToString(c.closed);
      EXPECT_EQ(after, before) << "the start's own descriptors are closed again in this process";
    }
    ::unsetenv("TPA_SPAWN_PROBE");
  });
}

TEST_P(ProcessTest, TheProgramRunsInItsWorkingDirectory) {
  const std::string work = std::filesystem::canonical(dir).string() + "/work";
  WriteFile("work/tool", "#!/bin/sh\n[ \"$(pwd -P)\" = \"$1\" ] || exit 9\nexit 4\n", 0755);
  const std::string file = WriteFile("file", "", 0644);
  const auto refused = [&](std::string_view reason) -> std::string {
    return "cannot start /bin/sh: working directory " + std::string(reason);
  };
  // Entering it is the child's own step, reported as exec's are: a filter
  // refuses the child's fchdir, as no mode bit can for root.
  const auto refuse_fchdir = [] { return test::FilterCall(__NR_fchdir, SECCOMP_RET_ERRNO | EACCES); };
  struct Case {
    std::string program, dir;
    int (*also)();
    std::string message;
  } cases[] = {
      // A relative program is taken from the working directory.
      {"./tool", work, nullptr, "exit status 4"},
      {"/bin/sh", dir + "/missing", nullptr, refused(dir + "/missing: no such file or directory")},
      {"/bin/sh", file, nullptr, refused(file + ": not a directory")},
      {"/bin/sh", work + std::string("\0x", 2), nullptr, refused(work + "\\x00x: invalid argument")},
      {"/bin/sh", work, refuse_fchdir, refused(work + ": permission denied")},
  };
  for (const auto& c : cases) {
    UnderTheKernel([&] { EXPECT_EQ(RunProcess({c.program, {work}, c.dir}).message(), c.message) << c.dir; }, c.also);
  }
}

// The signals the C library keeps for itself (from 32 up to SIGRTMIN): their
// dispositions are this process's, which no program can set or read through
// the C library, so the checks leave them out.
unsigned long long LibrarysOwnSignals() {
  unsigned long long bits = 0;
  for (int sig = 32; sig < SIGRTMIN; ++sig) bits |= 1ULL << (sig - 1);
  return bits;
}

// The bits that /proc/PID/status shows for `set`.
unsigned long long StatusBits(const sigset_t& set) {
  unsigned long long bits = 0;
  for (int sig = 1; sig <= 64; ++sig) {
    if (sigismember(&set, sig) == 1) bits |= 1ULL << (sig - 1);
  }
  return bits & ~LibrarysOwnSignals();
}

// Whether /proc shows this process's own signal handlers: an emulator such as
// qemu-user catches every signal itself, and what /proc shows of a program
// it starts is not what the program was given.
bool ProcShowsOwnHandlers() {
  struct sigaction action;
  unsigned long long caught = 0;
  const std::string status = test::ReadFile("/proc/self/status");
  const std::size_t at = status.find("SigCgt:\t");
  if (::sigaction(SIGUSR1, nullptr, &action) != 0 || at == std::string::npos ||
      std::sscanf(status.c_str() + at, "SigCgt:\t%llx", &caught) != 1) {
    return false;
  }
  const bool handled = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
  return handled == ((caught >> (SIGUSR1 - 1)) & 1);
}

TEST_P(ProcessTest, TheProgramStartsWithTheSignalStateGiven) {
  UnderTheKernel([&] {
    // By default what this process inherited, so not the runtime's own
    // settings: SIGPIPE ignored, SIGCHLD at its default, signals held.
    if (!ProcShowsOwnHandlers()) GTEST_SKIP() << "/proc shows an emulator's signal state, not the program's";
    InheritedSignals();
    platform::PrepareProcessSignals();
    SignalState mine;
    sigemptyset(&mine.ignored);
    sigemptyset(&mine.blocked);
    for (int sig : {SIGHUP, SIGUSR1, SIGCHLD, SIGRTMIN + 2}) sigaddset(&mine.ignored, sig);
    for (int sig : {SIGINT, SIGUSR2, SIGWINCH, SIGRTMIN + 6}) sigaddset(&mine.blocked, sig);
    for (const SignalState& want : {InheritedSignals(), mine}) {
      Process process{"/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}};
      process.Signals = want;
      test::CaptureFd out(1);
      const Error err = RunProcess(process);
      out.Restore();
      EXPECT_OK(err);
      unsigned long long blocked = 0, ignored = 0;
      ASSERT_EQ(std::sscanf(out.text().c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx\n", &blocked, &ignored), 2) << out.text();
      EXPECT_EQ(blocked & ~LibrarysOwnSignals(), StatusBits(want.blocked)) << out.text();
      EXPECT_EQ(ignored & ~LibrarysOwnSignals(), StatusBits(want.ignored)) << out.text();
    }
  });
}

TEST_P(ProcessTest, ASignalFromBeforeTheStartIsPassedOnRightAfterIt) {
  UnderTheKernel([&] {
    // The inherited state is recorded as at start-up, with the signals
    // unblocked; then they come while this process blocks them: pending when
    // RunChild starts. Without one passed on the child would end on its own,
    // with 0, much later; held signals are read lowest number first.
    InheritedSignals();
    struct Signal {
      int sig, code;
    };
    struct Case {
      std::vector<Signal> pending;
      std::string ending;
    } cases[] = {
        {{{SIGTERM, SI_USER}}, "signal: terminated"},
        {{{SIGUSR2, SI_QUEUE}}, "signal: user defined signal 2"},
        {{{SIGRTMIN + 1, SI_QUEUE}}, "signal: real-time signal 1"},
        // The terminal's ^C went to the child's process group too: not again.
        {{{SIGINT, SI_KERNEL}, {SIGTERM, SI_USER}}, "signal: terminated"},
        // An alarm this process's own timer raised reached nobody else.
        {{{SIGALRM, SI_KERNEL}}, "signal: alarm clock"},
    };
    for (const auto& c : cases) {
      sigset_t set, before;
      sigemptyset(&set);
      for (const Signal& s : c.pending) sigaddset(&set, s.sig);
      ASSERT_EQ(::sigprocmask(SIG_BLOCK, &set, &before), 0);
      for (const Signal& s : c.pending) ASSERT_TRUE(QueueToThisThread(s.sig, s.code)) << c.ending;
      const Error err = RunProcess({"/bin/sh", {"-c", "exec sleep 30"}});
      EXPECT_EQ(err.message(), c.ending);
      // The mask is as before and the signals went to the child, not to us.
      sigset_t mask, pending;
      ASSERT_EQ(::sigprocmask(SIG_SETMASK, &before, &mask), 0);
      ASSERT_EQ(::sigpending(&pending), 0);
      for (const Signal& s : c.pending) {
        EXPECT_TRUE(sigismember(&mask, s.sig)) << c.ending;
        EXPECT_FALSE(sigismember(&pending, s.sig)) << c.ending;
      }
      EXPECT_FALSE(sigismember(&mask, SIGCHLD)) << c.ending;
    }
  });
}

TEST_P(ProcessTest, APendingSignalThatTheProgramBlocksWaitsThereUntilItUnblocksIt) {
  UnderTheKernel([&] {
    // Pending here when the start begins, passed on, and held by the
    // program's mask: it shows among the program's pending signals, which the
    // program watches for a while. Unmasked it would end the program; not
    // passed on, it would never show. The watch uses no command but the
    // shell's own: the shell clears its mask once it has started another
    // program, so a `sleep` between two looks would let the signal in.
    InheritedSignals();
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &usr1, &before), 0);
    ASSERT_TRUE(QueueToThisThread(SIGUSR1, SI_USER));
    Process process{"/bin/sh",
                    {"-c",
                     "i=0; while [ $i -lt 200000 ]; do\n"
                     "  while read -r key value; do\n"
                     "    [ \"$key\" = ShdPnd: ] && [ $((0x$value & 0x200)) -ne 0 ] && exit 0\n"  // SIGUSR1, number 10
                     "  done < /proc/$$/status\n"
                     "  i=$((i+1))\n"
                     "done; exit 1"}};
    process.Signals.blocked = usr1;
    EXPECT_OK(RunProcess(process));
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, &before, nullptr), 0);
  });
}

}  // namespace
}  // namespace tpa::sdk

namespace tpa::test {
// How a failing case names its kernel.
void PrintTo(StartKernel kernel, std::ostream* os) { *os << Describe(kernel); }
}  // namespace tpa::test
