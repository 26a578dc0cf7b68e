#include "tpa/platform/internal/files.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tpa/tests/support/mounts.h"
#include "tpa/tests/support/pty.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

bool IsRoot() { return ::geteuid() == 0; }

struct stat Stat(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// Every name below `root`, a link with the text it points to: "a -> sub/b".
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = e.path().lexically_relative(root).string();
    if (e.is_symlink()) name += " -> " + fs::read_symlink(e.path()).string();
    names.insert(name);
  }
  return names;
}

enum class Who { kSelf, kNobody, kKilled };
enum class Way { kInPlace, kReplaced, kCreated, kEither };

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    ::umask(old_umask_);
  }

  void Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
             const char* options) {
    ASSERT_EQ(::mount(source.c_str(), target.c_str(), type, flags, options), 0) << target;
    mounts_.push_back(target);
  }
  void GiveToNobody(const std::string& path) {
    if (IsRoot()) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNoGroup), 0) << path;
    }
  }

  // Saves `text` to `path` as the row asks; the error's message, "" for none.
  // A killed save alternates `text` and `other` until `kill_after` is up.
  std::string Save(Who who, const std::string& path, const std::string& text, const std::string& other,
                   std::chrono::milliseconds kill_after) {
    if (who == Who::kSelf || (who == Who::kNobody && !IsRoot())) return WriteFile(path, text, 0666).message();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      std::string message;
      if (who == Who::kKilled) {
        // Saves the two texts in turn until it is killed.
        for (bool first = true;; first = !first) WriteFile(path, first ? text : other, 0666).IgnoreError();
      }
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0) {
        message = "cannot become nobody";
      } else {
        message = WriteFile(path, text, 0666).message();
      }
      (void)!::write(pipe_fds[1], message.data(), message.size());
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    if (who == Who::kKilled) {
      std::this_thread::sleep_for(kill_after);
      ::kill(pid, SIGKILL);
    }
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ::waitpid(pid, nullptr, 0);
    return message;
  }

  test::TempDir dir_;
  std::vector<std::string> mounts_;
  mode_t old_umask_ = 0;
};

TEST_F(WriteFileTest, ASaveLeavesTheOldOrTheNewTextWhole) {
  // The new text takes five pages of memory, the old one less than one.
  const std::string old_text = "{\"old\": true}\n", new_text = "{\n  \"new\": \"" + std::string(20000, 'n') + "\"\n}\n";
  // Large enough for a kill to land in the middle of writing them.
  const std::string big_a = std::string(24 << 20, 'a') + "\n", big_b = std::string(20 << 20, 'b') + "\n";
  struct Row {
    std::string name;
    // Prepares the directory; returns the state file's path within it.
    std::function<std::string(const std::string& dir)> setup;
    Who who = Who::kSelf;
    std::string error{};                  // "STATE" stands for the state file's path
    std::vector<std::string> contents{};  // what the file may hold afterwards
    Way way = Way::kReplaced;
    mode_t created_mode = 0;
    std::set<std::string> created{};  // names the save adds
    bool needs_root = false;
    bool needs_mounts = false;  // root, in a mount namespace of its own
    int kill_after_ms = 0;
  };
  auto plain = [&](mode_t mode) {
    return [&, mode](const std::string& dir) {
      test::WriteFile(dir + "/state.json", old_text);
      ::chmod((dir + "/state.json").c_str(), mode);
      return dir + "/state.json";
    };
  };
  auto full_disk = [&](std::size_t old_size) {
    return [&, old_size](const std::string& dir) {
      fs::create_directory(dir + "/small");
      Mount("tmpfs", dir + "/small", "tmpfs", 0, "size=64k");  // sixteen pages
      test::WriteFile(dir + "/small/state.json", std::string(old_size, 'o'));
      test::FillUp(dir + "/small/filler");
      return dir + "/small/state.json";
    };
  };
  // Laid out by hand: clang-format 14 moves a lambda given to a designated
  // member onto the next line and indents it further.
  // clang-format off
  auto killed = [&](int ms) {
    return Row{.name = "killed -9 " + std::to_string(ms) + " ms into saving a large file",
               .setup = [&](const std::string& dir) {
                 test::WriteFile(dir + "/state.json", big_a);
                 return dir + "/state.json";
               },
               .who = Who::kKilled,
               .contents = {big_a, big_b},
               .way = Way::kEither,
               .kill_after_ms = ms};
  };
  const Row rows[] = {
      {.name = "a plain file is replaced and keeps its permission bits", .setup = plain(0640), .contents = {new_text}},
      {.name = "a 0444 file is refused for its unprivileged owner",
       .setup = [&](const std::string& dir) {
         const std::string path = plain(0444)(dir);
         GiveToNobody(path);
         return path;
       },
       .who = Who::kNobody,
       .error = "open STATE: permission denied",
       .contents = {old_text},
       .way = Way::kInPlace},
      {.name = "a 0444 file is replaced for root and stays 0444",
       .setup = plain(0444),
       .contents = {new_text},
       .needs_root = true},
      {.name = "a chain of links: the file at its end is replaced, the links stay",
       .setup = [&](const std::string& dir) {
         fs::create_directory(dir + "/sub");
         test::WriteFile(dir + "/sub/real.json", old_text);
         ::chmod((dir + "/sub/real.json").c_str(), 0600);
         fs::create_symlink("real.json", dir + "/sub/link");
         fs::create_symlink("sub/link", dir + "/state.json");
         return dir + "/state.json";
       },
       .contents = {new_text}},
      {.name = "a dangling link creates its target",
       .setup = [&](const std::string& dir) {
         fs::create_directory(dir + "/sub");
         fs::create_symlink(dir + "/sub/new.json", dir + "/state.json");
         return dir + "/state.json";
       },
       .contents = {new_text},
       .way = Way::kCreated,
       .created_mode = 0644,
       .created = {"sub/new.json"}},
      {.name = "a missing file is created with 0666 less the umask",
       .setup = [&](const std::string& dir) { return dir + "/state.json"; },
       .contents = {new_text},
       .way = Way::kCreated,
       .created_mode = 0644,
       .created = {"state.json"}},
      {.name = "a file with two hard links is written in place",
       .setup = [&](const std::string& dir) {
         const std::string path = plain(0644)(dir);
         fs::create_hard_link(path, dir + "/other.json");
         return path;
       },
       .contents = {new_text},
       .way = Way::kInPlace},
      {.name = "a directory that refuses the rename: written in place",
       .setup = [&](const std::string& dir) {
         fs::create_directory(dir + "/ro");
         test::WriteFile(dir + "/ro/state.json", old_text);
         GiveToNobody(dir + "/ro/state.json");
         GiveToNobody(dir + "/ro");
         ::chmod((dir + "/ro").c_str(), 0555);
         return dir + "/ro/state.json";
       },
       .who = Who::kNobody,
       .contents = {new_text},
       .way = Way::kInPlace},
      {.name = "a file of another user is written in place and keeps its owner",
       .setup = [&](const std::string& dir) {
         const std::string path = plain(0644)(dir);
         GiveToNobody(path);
         return path;
       },
       .contents = {new_text},
       .way = Way::kInPlace,
       .needs_root = true},
      {.name = "a file of another group is replaced and keeps its group",
       .setup = [&](const std::string& dir) {
         const std::string path = plain(0640)(dir);
         EXPECT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), kNoGroup), 0);
         return path;
       },
       .contents = {new_text},
       .needs_root = true},
      {.name = "a link to a device writes to the device and leaves it",
       .setup = [&](const std::string& dir) {
         fs::create_symlink("/dev/null", dir + "/state.json");
         return dir + "/state.json";
       },
       .contents = {""},
       .way = Way::kInPlace},
      {.name = "a bind-mounted file (the rename is busy) is written in place",
       .setup = [&](const std::string& dir) {
         const std::string path = plain(0644)(dir);
         test::WriteFile(dir + "/source.json", old_text);
         Mount(dir + "/source.json", path, nullptr, MS_BIND, nullptr);
         return path;
       },
       .contents = {new_text},
       .way = Way::kInPlace,
       .needs_mounts = true},
      {.name = "a full disk: a text that does not fit leaves the old one",
       .setup = full_disk(10000),
       .error = "write STATE: no space left on device",
       .contents = {std::string(10000, 'o')},
       .way = Way::kInPlace,
       .needs_mounts = true},
      {.name = "a full disk: a text that fits the old one's room is written in place",
       .setup = full_disk(30000),
       .contents = {new_text},
       .way = Way::kInPlace,
       .needs_mounts = true},
      {.name = "without /proc an unprivileged owner's file is still replaced",
       .setup = [&](const std::string& dir) {
         const std::string path = plain(0640)(dir);
         GiveToNobody(path);
         GiveToNobody(dir);
         Mount("tmpfs", "/proc", "tmpfs", 0, "size=4k");
         return path;
       },
       .who = Who::kNobody,
       .contents = {new_text},
       .needs_mounts = true},
      killed(3),
      killed(20),
      killed(70),
  };
  // clang-format on
  for (const Row& row : rows) {
    if ((row.needs_root && !IsRoot()) || (row.needs_mounts && !test::PrivateMounts())) {
      std::cout << "[  SKIPPED ] " << row.name << ": needs root and a mount namespace of its own\n";
      continue;
    }
    test::TempDir scratch;
    ::chmod(scratch.path().c_str(), 0755);  // so that nobody reaches its rows' files
    const std::string path = row.setup(scratch.path());
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const struct stat before = Stat(path);
    std::set<std::string> tree = Tree(scratch.path());
    tree.insert(row.created.begin(), row.created.end());
    const std::string& text = row.who == Who::kKilled ? big_b : new_text;

    const std::string message = Save(row.who, path, text, big_a, std::chrono::milliseconds(row.kill_after_ms));

    std::string error = row.error;
    if (const auto at = error.find("STATE"); at != std::string::npos) error.replace(at, 5, path);
    EXPECT_EQ(message, error) << row.name;
    const std::string content = test::ReadFile(path);
    EXPECT_NE(std::find(row.contents.begin(), row.contents.end(), content), row.contents.end())
        << row.name << ": " << content.size() << " bytes: " << content.substr(0, 40);
    const struct stat after = Stat(path);
    if (row.way == Way::kCreated) {
      EXPECT_FALSE(existed) << row.name;
      EXPECT_EQ(after.st_mode & 07777, row.created_mode) << row.name;
    } else {
      if (row.way != Way::kEither) {
        EXPECT_EQ(after.st_ino == before.st_ino, row.way == Way::kInPlace) << row.name;
      }
      EXPECT_EQ(after.st_mode, before.st_mode) << row.name;
      EXPECT_EQ(after.st_uid, before.st_uid) << row.name;
      EXPECT_EQ(after.st_gid, before.st_gid) << row.name;
    }
    // Links stay links, and no new file is left behind, not even after a kill.
    std::set<std::string> now = Tree(scratch.path());
    if (row.who == Who::kKilled) std::erase_if(now, [](const std::string& n) { return n.rfind(".tpa-", 0) == 0; });
    EXPECT_EQ(now, tree) << row.name;
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    mounts_.clear();
    ::chmod((scratch.path() + "/ro").c_str(), 0755);
  }
}

// What `run` gives when called in a child process, or nothing when the child
// has not ended within `limit` (it is then killed).
std::optional<std::string> RunWithin(std::chrono::seconds limit, const std::function<std::string()>& run) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string out = run();
    (void)!::write(ends[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  const UniqueFd from_child(ends[0]);
  std::string out;
  bool ended = false;
  for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    pollfd p{from_child.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(from_child.get(), buf, sizeof buf);
    if (n <= 0) {
      ended = true;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (!ended) ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return ended ? std::optional(out) : std::nullopt;
}

// Opens a descriptor and reads it until its end, or until `want` bytes came,
// on a thread of its own.
class Drain {
 public:
  Drain(std::function<int()> open, std::size_t want)
      : thread_([this, open, want] {
          const UniqueFd fd(open());
          char buf[65536];
          for (ssize_t n; text_.size() < want && (n = ::read(fd.get(), buf, sizeof buf)) > 0;) text_.append(buf, n);
        }) {}
  // What came, once the reading is over.
  const std::string& text() {
    thread_.join();
    return text_;
  }

 private:
  std::string text_;
  std::thread thread_;
};

// A pipe or a terminal is written as its reader takes the text; one that
// nobody reads takes what its buffer holds, and a text beyond that fails the
// write once nothing was taken for kStallLimit, rather than blocking for good.
TEST_F(WriteFileTest, PipesAndTerminalsTakeWhatTheirReaderTakesAndNeverBlock) {
  const std::string text(1 << 20, 'p');  // many times a pipe's or a terminal's buffer
  {
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Drain reader([&] { return ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC); }, text.size());
    EXPECT_OK(WriteFile(fifo, text, 0666));
    EXPECT_EQ(reader.text().size(), text.size()) << "a FIFO with a reader";
  }
  if (auto pty = test::OpenPty()) {
    char name[128];
    ASSERT_EQ(::ptsname_r(pty->master.get(), name, sizeof name), 0);
    Drain reader([&] { return ::dup(pty->master.get()); }, text.size());
    EXPECT_OK(WriteFile(name, text, 0666));
    EXPECT_EQ(reader.text(), text) << "a terminal with a reader";
  }
  // A pipe as <(...) hands it over: its read end is this process's own, its
  // writer has gone, and nothing reads it.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const UniqueFd read_end(ends[0]);
  ::close(ends[1]);
  const std::string path = "/proc/self/fd/" + std::to_string(read_end.get());
  EXPECT_OK(WriteFile(path, "{}\n", 0666)) << "a text the buffer holds";
  // In a child, so that a write that blocks fails the test rather than hangs it.
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> message = RunWithin(std::chrono::seconds(30),
                                                 [&] { return WriteFile(path, text, 0666).message(); });
  ASSERT_TRUE(message.has_value()) << "the write blocked";
  EXPECT_GE(std::chrono::steady_clock::now() - start, kStallLimit);
  EXPECT_TRUE(message->starts_with("write " + path + ": nothing read the text for 5 s (")) << *message;
  EXPECT_TRUE(message->ends_with(" of 1048576 bytes written)")) << *message;
}

TEST_F(WriteFileTest, PiecesAreWrittenInOrder) {
  const std::string path = dir_ / "state.json";
  // Large enough that ReadFile offers its room for 2 MiB pages.
  const std::vector<std::string> pieces = {"ab", "", std::string(9 << 20, 'c'), "d"};
  ASSERT_OK(WriteFile(path, pieces, 0666));
  const std::string whole = "ab" + std::string(9 << 20, 'c') + "d";
  EXPECT_EQ(test::ReadFile(path), whole);
  EXPECT_EQ(ReadFile(path, whole.size()).value(), whole);
  // A shorter text leaves nothing of the longer one behind.
  ASSERT_OK(WriteFile(path, "e", 0666));
  EXPECT_EQ(test::ReadFile(path), "e");
}

TEST_F(WriteFileTest, APathWithANulByteIsRefusedAndNothingIsTouched) {
  const std::string path = dir_ / "precious";
  test::WriteFile(path, "keep");
  const std::string bad = path + "\0.json"s;
  EXPECT_EQ(WriteFile(bad, "new", 0666).message(), "open " + path + "\\x00.json: invalid argument");
  EXPECT_EQ(ReadFile(bad, 100).error().message(), "open " + path + "\\x00.json: invalid argument");
  EXPECT_EQ(test::ReadFile(path), "keep");
  EXPECT_EQ(Tree(dir_.path()), std::set<std::string>{"precious"});
}

}  // namespace
}  // namespace tpa::platform
