// End-to-end runs of the teleport-adapter binary on what the save leaves of
// the state file on disk: links, hard links, permission bits, a full disk.
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "tpa/tests/support/mounts.h"
#include "tpa/tests/support/run_process.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa {
namespace {

namespace fs = std::filesystem;

const std::string kAdapter = std::string(TPA_BINARY_DIR) + "/teleport-adapter";

class StateFileEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(stub_, "#!/bin/sh\nexit 0\n");
    ::chmod(stub_.c_str(), 0755);
  }
  test::ProcessResult Execute(const std::string& state) { return test::RunProcess({kAdapter, "execute", state}); }
  // The state file of an execute that succeeds, compact, and what the save makes of it.
  std::string Input(const std::string& extra = "") const {
    return R"({"data":{"teleport":{"execution":{"path":")" + stub_ + R"("},"config":{"file":"c.yaml"}}})" + extra + "}";
  }
  std::string Saved() const {
    return "{\n  \"data\": {\n    \"teleport\": {\n      \"execution\": {\n        \"path\": \"" + stub_ +
           "\"\n      },\n      \"config\": {\n        \"file\": \"c.yaml\"\n      }\n    }\n  }\n}\n";
  }

  test::TempDir dir_;
  // Members are initialised in the order they are declared, so dir_ has to stay above stub_, whose
  // path is built from it.
  std::string stub_ = dir_ / "teleport";
};

TEST_F(StateFileEndToEnd, TheSaveAfterExecuteLeavesTheOldOrTheNewTextWhole) {
  // A raw value that grows threefold when laid out: its saved text does not
  // fit the room of its input text.
  std::string ones = "1";
  for (int i = 1; i < 1000; ++i) ones += ",1";
  const std::string grows = Input(R"(,"adapters":[[)" + ones + "]]");
  // Six lists nested 9,990 deep: 120 kB that would be laid out as 1.2 GB,
  // more than a load reads.
  std::string deep = std::string(9990, '[') + std::string(9990, ']');
  for (int i = 1; i < 6; ++i) deep += "," + std::string(9990, '[') + std::string(9990, ']');
  const std::string too_large = Input(R"(,"adapters":[)" + deep + "]");
  struct Case {
    std::string name;
    // Prepares the state file holding `input` and returns its path.
    std::function<std::string(const std::string& dir, const std::string& input)> setup;
    std::string input;
    int status;
    std::string out;  // "STATE" stands for the path
    bool saved;       // the file holds the saved text, else its input text
    bool same_inode;
    bool needs_mounts = false;
  } cases[] = {
      {"a plain file is replaced, its permission bits kept",
       [&](const std::string& dir, const std::string& input) {
         test::WriteFile(dir + "/state.json", input);
         ::chmod((dir + "/state.json").c_str(), 0600);
         return dir + "/state.json";
       },
       Input(), 0, "", true, false},
      {"a link: its target is replaced, the link stays",
       [&](const std::string& dir, const std::string& input) {
         fs::create_directory(dir + "/real");
         test::WriteFile(dir + "/real/state.json", input);
         fs::create_symlink("real/state.json", dir + "/state.json");
         return dir + "/state.json";
       },
       Input(), 0, "", true, false},
      {"a file with two hard links is written in place",
       [&](const std::string& dir, const std::string& input) {
         test::WriteFile(dir + "/state.json", input);
         fs::create_hard_link(dir + "/state.json", dir + "/other.json");
         return dir + "/state.json";
       },
       Input(), 0, "", true, true},
      {"a full disk fails the save and leaves the old text",
       [&](const std::string& dir, const std::string& input) {
         fs::create_directory(dir + "/small");
         if (!test::MountTmpfs(dir + "/small", "16k")) return std::string();
         test::WriteFile(dir + "/small/state.json", input);
         test::FillUp(dir + "/small/filler");
         return dir + "/small/state.json";
       },
       grows, 1, "write STATE: no space left on device\n", false, true, true},
      {"a text larger than a load reads fails the save and leaves the old text",
       [&](const std::string& dir, const std::string& input) {
         test::WriteFile(dir + "/state.json", input);
         return dir + "/state.json";
       },
       too_large, 1, "write STATE: text is larger than the limit of 1073741824 bytes\n", false, true},
  };
  for (const auto& c : cases) {
    if (c.needs_mounts && !test::PrivateMounts()) {
      std::cout << "[  SKIPPED ] " << c.name << ": needs root and a mount namespace of its own\n";
      continue;
    }
    test::TempDir scratch;
    const std::string state = c.setup(scratch.path(), c.input);
    ASSERT_FALSE(state.empty()) << c.name;
    struct stat before {};
    ::stat(state.c_str(), &before);
    const bool was_link = fs::is_symlink(state);

    const auto r = Execute(state);

    std::string out = c.out;
    if (const auto at = out.find("STATE"); at != std::string::npos) out.replace(at, 5, state);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, out) << c.name;
    // Some texts are large: a mismatch shows the first bytes and the sizes.
    const std::string content = test::ReadFile(state), want = c.saved ? Saved() : c.input;
    EXPECT_TRUE(content == want) << c.name << ": " << content.size() << " bytes, not " << want.size() << ": "
                                 << content.substr(0, 200);
    struct stat after {};
    ::stat(state.c_str(), &after);
    EXPECT_EQ(after.st_ino == before.st_ino, c.same_inode) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_EQ(fs::is_symlink(state), was_link) << c.name;
    ::umount2((scratch / "small").c_str(), MNT_DETACH);
  }
}

// A pipe for a state file is written as its reader takes the text: a FIFO
// that a later step reads gets it whole, and one that nobody reads (<(...),
// whose writer is gone) fails the save rather than holding the adapter. The
// runs are bounded, so that an adapter that blocks fails the test.
TEST_F(StateFileEndToEnd, APipeForAStateFileIsWrittenAsItsReaderTakesIt) {
  // A text several times a pipe's buffer.
  std::string stages, saved_stages;
  for (int i = 0; i < 2000; ++i) {
    const std::string stage = "\"" + std::string(100, 's') + "\"";
    stages += (i == 0 ? "" : ",") + stage;
    saved_stages += (i == 0 ? "\n    " : ",\n    ") + stage;
  }
  test::WriteFile(dir_ / "input.json", Input(R"(,"stages":[)" + stages + "]"));
  const std::string saved = Saved().substr(0, Saved().size() - 3) + ",\n  \"stages\": [" + saved_stages + "\n  ]\n}\n";
  // The stub marks that the load is over, so that a later step starts reading.
  test::WriteFile(stub_, "#!/bin/sh\ntouch " + (dir_ / "ran") + "\n");
  const std::string adapter = "timeout -s KILL 30 " + kAdapter + " execute ";
  struct Case {
    std::string name, script;
    int status;
    std::string out;  // a prefix of it
  } cases[] = {
      {"a FIFO fed by one step and read by a later one",
       "mkfifo state.json; { cat input.json > state.json; until [ -e ran ]; do sleep 0.01; done; cat state.json > "
       "out.json; } & " +
           adapter + "state.json; s=$?; wait; exit $s",
       0, ""},
      {"a pipe from <(...)", adapter + "<(cat input.json)", 1, "write /dev/fd/"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "ran");
    std::filesystem::remove(dir_ / "state.json");
    // The whole script is bounded too: a step of it that waits for ever ends with it.
    const auto r = test::RunProcess(
        {"/usr/bin/timeout", "-s", "KILL", "60", "/bin/bash", "-c", "cd " + dir_.path() + " || exit; " + c.script});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(c.out)) << c.name << ": " << r.out;
    if (c.status == 0) {
      EXPECT_TRUE(test::ReadFile(dir_ / "out.json") == saved) << c.name;  // too long to show
    } else {
      EXPECT_NE(r.out.find(": nothing read the text for 5 s ("), std::string::npos) << c.name << ": " << r.out;
      EXPECT_TRUE(r.out.ends_with(" of " + std::to_string(saved.size()) + " bytes written)\n"))
          << c.name << ": " << r.out;
    }
  }
}

}  // namespace
}  // namespace tpa
