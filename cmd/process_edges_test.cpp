// End-to-end runs of teleport-adapter at the edges of its process: a closed
// standard output, inherited signal settings, signals passed on while
// Teleport runs, and texts the operating system would read only in part.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tpa/tests/support/syscall_filter.h"
#include "tpa/tests/support/temp_dir.h"

extern char** environ;

namespace tpa {
namespace {

const std::string kAdapter = std::string(TPA_BINARY_DIR) + "/teleport-adapter";
const std::string kStub = std::string(TPA_BINARY_DIR) + "/stub_teleport";
constexpr int kTimeoutMs = 30000;  // a guard against a hang, never a way to wait

sigset_t SetOf(const std::vector<int>& signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : signals) sigaddset(&set, sig);
  return set;
}

// How the adapter is started: its inherited signal state, its standard
// output, and optionally a terminal of its own (stdin, as session leader).
struct Launch {
  std::vector<std::string> args;
  std::vector<std::string> env;  // added to this process's environment
  std::vector<int> ignored;
  std::vector<int> blocked;
  int stdout_fd = -1;
  std::string stderr_path;
  std::string terminal;                                 // the slave side of a pseudo-terminal
  test::StartKernel kernel = test::StartKernel::kAsIs;  // the kernel as the adapter finds it
  std::vector<int> closed = {};                         // of its standard descriptors
};

// Starts the adapter as described; -1 when it could not be.
pid_t Start(const Launch& launch) {
  std::vector<std::string> argv_text = {kAdapter};
  argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = launch.env;
  // LeakSanitizer stops the process for its search with a clone that shares
  // its memory: where that is refused, a sanitizer build cannot look.
  if (launch.kernel == test::StartKernel::kNoSharedMemoryClone) env_text.push_back("ASAN_OPTIONS=detect_leaks=0");
  for (char** e = environ; *e != nullptr; ++e) env_text.push_back(*e);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const sigset_t ignored = SetOf(launch.ignored);
  const sigset_t blocked = SetOf(launch.blocked);
  const std::string err_path = launch.stderr_path.empty() ? "/dev/null" : launch.stderr_path;

  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action = {};
    action.sa_handler = sigismember(&ignored, sig) ? SIG_IGN : SIG_DFL;
    ::sigaction(sig, &action, nullptr);
  }
  const struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (!launch.terminal.empty()) {
    const int tty = ::open(launch.terminal.c_str(), O_RDWR);
    if (::setsid() < 0 || tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) < 0 || ::dup2(tty, 0) < 0) ::_exit(120);
  } else {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0) ::_exit(121);
  }
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err < 0 || ::dup2(launch.stdout_fd, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(122);
  for (int fd : launch.closed) ::close(fd);
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
  if (test::FilterAs(launch.kernel) != 0) ::_exit(124);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(123);
}

// Waits for `pid` to end, at most the guard's time; its exit status, or
// 128 + the signal that ended it, or -1 when it had to be killed.
int WaitFor(pid_t pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  struct pollfd p = {pidfd, POLLIN, 0};
  const bool ended = pidfd < 0 || ::poll(&p, 1, kTimeoutMs) == 1;  // no pidfds: no guard
  if (pidfd >= 0) ::close(pidfd);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The catching stub's line for `sig` from process `sender` (0: the kernel).
std::string GotFrom(int sig, pid_t sender) { return "got " + std::to_string(sig) + " from " + std::to_string(sender); }

// Reads `fd` until `text` has come; false after the guard's time or at its end.
bool AwaitOutput(int fd, const std::string& text) {
  std::string seen;
  while (seen.find(text) == std::string::npos) {
    struct pollfd p = {fd, POLLIN, 0};
    char buf[64];
    if (::poll(&p, 1, kTimeoutMs) != 1) return false;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

class ProcessEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(events_path_.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(release_path_.c_str(), 0600), 0);
  }
  void TearDown() override {
    Release();  // a stub left waiting by a failed case ends too
    if (events_ >= 0) ::close(events_);
  }

  std::string State(const std::string& path, const std::string& config = "c.yaml") const {
    return R"({"data":{"teleport":{"execution":{"path":")" + path + R"("},"config":{"file":")" + config +
           R"("}}},"unknown":1})";
  }
  // The state file as the adapter writes it back.
  std::string Saved(const std::string& path, const std::string& config = "c.yaml") const {
    return "{\n  \"data\": {\n    \"teleport\": {\n      \"execution\": {\n        \"path\": \"" + path +
           "\"\n      },\n      \"config\": {\n        \"file\": \"" + config + "\"\n      }\n    }\n  }\n}\n";
  }
  // The stub's environment: its events and release FIFOs, and `more`.
  std::vector<std::string> StubEnv(std::vector<std::string> more = {}) const {
    more.push_back("TPA_STUB_EVENTS=" + events_path_);
    more.push_back("TPA_STUB_RELEASE=" + release_path_);
    return more;
  }
  // Opens the read end of the events FIFO; before the adapter starts, so the
  // stub never waits for a reader.
  void OpenEvents() { events_ = ::open(events_path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  // The stub's next event line, without its line feed; "" after the guard's time.
  std::string NextEvent() {
    std::string line;
    char c;
    while (true) {
      struct pollfd p = {events_, POLLIN, 0};
      if (::poll(&p, 1, kTimeoutMs) != 1) return "";
      const ssize_t n = ::read(events_, &c, 1);
      if (n == 1 && c == '\n') return line;
      if (n == 1) line += c;
      if (n == 0) return "";  // the stub is gone
    }
  }
  // The stub's process id, from its "ready PID" line; -1 when it never came.
  pid_t AwaitStub() {
    const std::string line = NextEvent();
    return line.rfind("ready ", 0) == 0 ? std::stoi(line.substr(6)) : -1;
  }
  // Lets a waiting stub end: a writer comes and goes.
  void Release() {
    const int fd = ::open(release_path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  int OutFile() {
    out_fd_ = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return out_fd_;
  }
  std::string Out() {
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
    return test::ReadFile(out_path_);
  }

  test::TempDir dir_;
  std::string state_ = dir_ / "state.json";
  std::string events_path_ = dir_ / "events";
  std::string release_path_ = dir_ / "release";
  std::string out_path_ = dir_ / "out";
  std::string err_path_ = dir_ / "err";
  int events_ = -1;
  int out_fd_ = -1;
};

TEST_F(ProcessEdgesTest, AClosedStandardOutputFailsTheLogLinesButNotTheWork) {
  // A release holding teleport/teleport, for install.
  const std::string install_dir = dir_ / "opt";
  const std::string archive = dir_ / "teleport.tar";
  const std::string tree = dir_ / "tree";
  ASSERT_TRUE(test::Sh("mkdir -p " + tree + "/teleport " + install_dir + " && printf '#!/bin/sh\\n' > " + tree +
                       "/teleport/teleport && tar -cf " + archive + " -C " + tree + " teleport"));
  struct Case {
    std::string name, command, state;
    int status;
    std::string saved;  // part of the state file written back
    std::string complaint = "Failed to fire hook: write /dev/stdout: broken pipe\n";  // on standard error
  } cases[] = {
      {"execute: Teleport exits with 3", "execute", State(kStub), 3, Saved(kStub)},
      // Before any adapter exists the default logger writes, and complains, itself.
      {"misuse: an unlisted command word, the state file untouched", "run", State(kStub), 1, State(kStub),
       "Failed to write to log, write /dev/stdout: broken pipe\n"},
      {"install", "install",
       R"({"data":{"teleport":{"install":{"directory":")" + install_dir + R"("}},"downloads":{"teleport":{"path":")" +
           archive + R"("}}}})",
       0, "\"path\": \"" + install_dir + "/teleport/teleport\""},
  };
  for (const auto& c : cases) {
    test::WriteFile(state_, c.state);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::close(out[0]);  // nobody reads what the adapter writes
    const pid_t pid = Start({{c.command, state_}, {"TPA_STUB_EXIT=3"}, {}, {}, out[1], err_path_, ""});
    ::close(out[1]);
    EXPECT_EQ(WaitFor(pid), c.status) << c.name;
    EXPECT_NE(test::ReadFile(err_path_).find(c.complaint), std::string::npos)
        << c.name << ": " << test::ReadFile(err_path_);
    EXPECT_NE(test::ReadFile(state_).find(c.saved), std::string::npos) << c.name << ": " << test::ReadFile(state_);
  }
  EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST_F(ProcessEdgesTest, TeleportReadsTheNullDeviceWhenTheAdapterHasNoStandardInput) {
  // Teleport checks its standard input and exits with 9 when it is not the
  // null device; its standard output and error are the adapter's as they are.
  const std::string teleport = dir_ / "teleport";
  test::WriteFile(teleport, "#!/bin/sh\n[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 9\n");
  ::chmod(teleport.c_str(), 0755);
  for (const std::vector<int>& closed : {std::vector<int>{0}, std::vector<int>{0, 1, 2}}) {
    test::WriteFile(state_, State(teleport));
    const pid_t pid = Start({{"execute", state_}, {}, {}, {}, OutFile(), "", "", test::StartKernel::kAsIs, closed});
    EXPECT_EQ(WaitFor(pid), 0) << ::testing::PrintToString(closed) << " closed";
    EXPECT_EQ(test::ReadFile(state_), Saved(teleport));
  }
}

TEST_F(ProcessEdgesTest, AnInheritedSigchldIgnoreStillHandsTeleportsCodeBack) {
  for (const std::string code : {"0", "5"}) {
    test::WriteFile(state_, State(kStub));
    const pid_t pid = Start({{"execute", state_}, {"TPA_STUB_EXIT=" + code}, {SIGCHLD}, {}, OutFile(), "", ""});
    EXPECT_EQ(WaitFor(pid), std::stoi(code));
    EXPECT_EQ(Out(), code == "0" ? "" : "error running Teleport: exit status " + code + "\n");
    EXPECT_EQ(test::ReadFile(state_), Saved(kStub)) << code;
  }
}

// The stub as the state file names it under `kernel`: under a filter by its
// bare name, so that the search of PATH meets the filter too.
std::string TeleportNamed(test::StartKernel kernel) {
  return kernel == test::StartKernel::kAsIs ? kStub : "stub_teleport";
}
const std::string kPathToStub = "PATH=" + std::string(TPA_BINARY_DIR);

// The kernels a start must cope with (one that refuses a clone flag, or the
// calls added after Linux 4.18), made by seccomp filters; only the kernel as
// it is where no filter can be installed (qemu-user offers none).
std::vector<test::StartKernel> Kernels() {
  bool filters_work = false;
  std::thread([&] { filters_work = test::FiltersWork(); }).join();  // the filter goes with the thread
  if (!filters_work) return {test::StartKernel::kAsIs};
  return {std::begin(test::kStartKernels), std::end(test::kStartKernels)};
}

// These run the adapter on each of those kernels, where it takes its fallbacks.
TEST_F(ProcessEdgesTest, TeleportStartsWithTheSignalStateTheAdapterInherited) {
  const std::string probe = dir_ / "probe";
  struct Case {
    std::vector<int> ignored, blocked;
    std::string want;
  } cases[] = {
      // The adapter ignores SIGPIPE, waits with SIGCHLD at its default and
      // holds the termination requests: none of that reaches Teleport.
      {{}, {}, "ignored:\nblocked:\n"},
      {{SIGHUP, SIGUSR1, SIGCHLD, SIGRTMIN + 2},
       {SIGINT, SIGUSR2, SIGWINCH, SIGRTMIN + 6},
       "ignored: 1 10 17 " + std::to_string(SIGRTMIN + 2) + "\nblocked: 2 12 28 " + std::to_string(SIGRTMIN + 6) +
           "\n"},
  };
  for (const test::StartKernel kernel : Kernels()) {
    for (const auto& c : cases) {
      const std::string name = std::string(test::Describe(kernel)) + ": " + c.want;
      test::WriteFile(state_, State(TeleportNamed(kernel)));
      std::filesystem::remove(probe);
      const pid_t pid = Start({{"execute", state_},
                               {"TPA_STUB_PROBE=" + probe, kPathToStub},
                               c.ignored,
                               c.blocked,
                               OutFile(),
                               "",
                               "",
                               kernel});
      EXPECT_EQ(WaitFor(pid), 0) << name;
      EXPECT_EQ(test::ReadFile(probe), c.want) << name;
      EXPECT_EQ(Out(), "") << name;
    }
  }
}

TEST_F(ProcessEdgesTest, SignalsArePassedOnToTeleport) {
  // Teleport either ends by the signal passed on, or catches it, reports it
  // and exits with its number; an inherited ignore holds for both.
  enum Teleport { kEndsBySignal, kCatches, kInheritsIgnore };
  const auto exited = [](int code) { return "error running Teleport: exit status " + std::to_string(code) + "\n"; };
  struct Case {
    int sig;
    Teleport teleport;
    int status;
    std::string line;
  } cases[] = {
      {SIGTERM, kEndsBySignal, 255, "error running Teleport: signal: terminated\n"},
      {SIGINT, kEndsBySignal, 255, "error running Teleport: signal: interrupt\n"},
      {SIGHUP, kEndsBySignal, 255, "error running Teleport: signal: hangup\n"},
      {SIGQUIT, kEndsBySignal, 255, "error running Teleport: signal: quit\n"},
      {SIGUSR1, kCatches, SIGUSR1, exited(SIGUSR1)},
      {SIGUSR2, kCatches, SIGUSR2, exited(SIGUSR2)},
      {SIGALRM, kCatches, SIGALRM, exited(SIGALRM)},
      {SIGVTALRM, kCatches, SIGVTALRM, exited(SIGVTALRM)},
      {SIGPROF, kCatches, SIGPROF, exited(SIGPROF)},
      {SIGIO, kCatches, SIGIO, exited(SIGIO)},
      {SIGPWR, kCatches, SIGPWR, exited(SIGPWR)},
#ifdef SIGSTKFLT
      {SIGSTKFLT, kCatches, SIGSTKFLT, exited(SIGSTKFLT)},  // fatal by default, like the others
#endif
      {SIGWINCH, kCatches, SIGWINCH, exited(SIGWINCH)},  // ignored by default, and still passed on
      {SIGRTMIN + 3, kCatches, SIGRTMIN + 3, exited(SIGRTMIN + 3)},
      // Ignored from the start: both ignore it, and Teleport ends by itself.
      {SIGTERM, kInheritsIgnore, 7, exited(7)},
      {SIGRTMIN + 5, kInheritsIgnore, 7, exited(7)},
  };
  for (const test::StartKernel kernel : Kernels()) {
    for (const auto& c : cases) {
      const std::string name = std::string(test::Describe(kernel)) + ": " + ::strsignal(c.sig) +
                               (c.teleport == kInheritsIgnore ? ", inherited ignore" : "");
      test::WriteFile(state_, State(TeleportNamed(kernel)));
      OpenEvents();
      const std::vector<int> ignored = c.teleport == kInheritsIgnore ? std::vector<int>{c.sig} : std::vector<int>{};
      std::vector<std::string> env = {"TPA_STUB_EXIT=7", kPathToStub};
      if (c.teleport != kEndsBySignal) env.push_back("TPA_STUB_CATCH=1");
      const pid_t pid = Start({{"execute", state_}, StubEnv(env), ignored, {}, OutFile(), "", "", kernel});
      const pid_t stub = AwaitStub();
      ASSERT_GT(stub, 0) << name;
      EXPECT_EQ(::kill(pid, c.sig), 0) << name;
      if (c.teleport == kCatches) {
        EXPECT_EQ(NextEvent(), GotFrom(c.sig, pid)) << name;
      }
      if (c.teleport == kInheritsIgnore) {
        EXPECT_EQ(::kill(stub, c.sig), 0) << name;  // still the adapter's child, not yet reaped
        Release();
      }
      EXPECT_EQ(WaitFor(pid), c.status) << name;
      // Whether a core is dumped is the machine's setting, not the adapter's.
      std::string out = Out();
      if (const auto at = out.find(" (core dumped)"); at != std::string::npos) out.erase(at, 14);
      EXPECT_EQ(out, c.line) << name;
      EXPECT_EQ(test::ReadFile(state_), Saved(TeleportNamed(kernel))) << name;
      ::close(events_);
      events_ = -1;
    }
  }
}

TEST_F(ProcessEdgesTest, TheTerminalsSignalsReachTeleportOnce) {
  // The adapter leads a session on a pseudo-terminal. ^C goes to its process
  // group: Teleport, in the same group, has it from the kernel; in a group of
  // its own it misses it, and the SIGUSR1 sent to the adapter after the ^C is
  // the first that the adapter passes on (held signals are read lowest number
  // first). A hangup goes to the session's leader alone, so only the adapter
  // can pass it on. Teleport catches signals and exits with the first one's
  // number.
  enum Action { kInterrupt, kHangUp };
  struct Case {
    std::string name;
    Action action;
    bool own_group;
    int first;          // the first signal Teleport gets
    bool from_adapter;  // else from the kernel
  } cases[] = {
      {"Teleport in the adapter's group gets ^C from the kernel", kInterrupt, false, SIGINT, false},
      {"Teleport in a group of its own gets no ^C from the adapter", kInterrupt, true, SIGUSR1, true},
      {"the adapter passes the hangup of its terminal on", kHangUp, false, SIGHUP, true},
  };
  for (const auto& c : cases) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    test::WriteFile(state_, State(kStub));
    OpenEvents();
    std::vector<std::string> env = {"TPA_STUB_CATCH=1"};
    if (c.own_group) env.push_back("TPA_STUB_OWN_GROUP=1");
    const pid_t pid = Start({{"execute", state_}, StubEnv(env), {}, {}, OutFile(), "", slave});
    ASSERT_GT(AwaitStub(), 0) << c.name;
    if (c.action == kInterrupt) {
      ASSERT_EQ(::write(master, "\x03", 1), 1);
      // The terminal echoes ^C once it has signalled the foreground group.
      EXPECT_TRUE(AwaitOutput(master, "^C")) << c.name;
      if (c.own_group) {
        EXPECT_EQ(::kill(pid, SIGUSR1), 0) << c.name;
      }
    } else {
      ::close(master);  // the last close of the master side hangs the terminal up
      master = -1;
    }
    EXPECT_EQ(NextEvent(), GotFrom(c.first, c.from_adapter ? pid : 0)) << c.name;
    EXPECT_EQ(WaitFor(pid), c.first) << c.name;
    EXPECT_EQ(Out(), "error running Teleport: exit status " + std::to_string(c.first) + "\n") << c.name;
    EXPECT_EQ(test::ReadFile(state_), Saved(kStub)) << c.name;
    if (master >= 0) ::close(master);
    ::close(events_);
    events_ = -1;
  }
}

TEST_F(ProcessEdgesTest, ANulByteInTheProgramOrItsArgumentsStartsNothing) {
  // Read up to the NUL, each would run W/other.sh, which leaves a mark.
  const std::string other = dir_ / "other.sh";
  test::WriteFile(other, "#!/bin/sh\ntouch " + (dir_ / "ran") + "\n");
  ::chmod(other.c_str(), 0755);
  struct Case {
    std::string path, config, line;
  } cases[] = {
      {other + "\\u0000/not-this", "c.yaml", "cannot start " + other + "\\x00/not-this: invalid argument"},
      {other, "c.yaml\\u0000.bak", "cannot start " + other + " with argument c.yaml\\x00.bak: invalid argument"},
  };
  for (const auto& c : cases) {
    test::WriteFile(state_, State(c.path, c.config));
    const pid_t pid = Start({{"execute", state_}, {}, {}, {}, OutFile(), "", ""});
    EXPECT_EQ(WaitFor(pid), 1) << c.line;
    EXPECT_EQ(Out(), "error running Teleport: " + c.line + "\n");
    EXPECT_NE(test::ReadFile(state_).find("\"teleport\""), std::string::npos) << "state written back: " << c.line;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ran"));
}

}  // namespace
}  // namespace tpa
