// End-to-end runs of the teleport-adapter binary on what the save leaves of
// the state file on disk: links, hard links, permission bits, a full disk.
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "tpa/testing/mounts.h"
#include "tpa/testing/run_process.h"
#include "tpa/testing/temp_dir.h"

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
  std::string stub_ = dir_ / "teleport";
};

TEST_F(StateFileEndToEnd, TheSaveAfterExecuteLeavesTheOldOrTheNewTextWhole) {
  // A raw value that grows threefold when laid out: its saved text does not
  // fit the room of its input text.
  std::string ones = "1";
  for (int i = 1; i < 1000; ++i) ones += ",1";
  const std::string grows = Input(R"(,"adapters":[[)" + ones + "]]");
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
      {"a plain file is replaced, its permission bits kept", [&](const std::string& dir, const std::string& input) {
         test::WriteFile(dir + "/state.json", input);
         ::chmod((dir + "/state.json").c_str(), 0600);
         return dir + "/state.json";
       }, Input(), 0, "", true, false},
      {"a link: its target is replaced, the link stays", [&](const std::string& dir, const std::string& input) {
         fs::create_directory(dir + "/real");
         test::WriteFile(dir + "/real/state.json", input);
         fs::create_symlink("real/state.json", dir + "/state.json");
         return dir + "/state.json";
       }, Input(), 0, "", true, false},
      {"a file with two hard links is written in place", [&](const std::string& dir, const std::string& input) {
         test::WriteFile(dir + "/state.json", input);
         fs::create_hard_link(dir + "/state.json", dir + "/other.json");
         return dir + "/state.json";
       }, Input(), 0, "", true, true},
      {"a full disk fails the save and leaves the old text", [&](const std::string& dir, const std::string& input) {
         fs::create_directory(dir + "/small");
         if (!test::MountTmpfs(dir + "/small", "16k")) return std::string();
         test::WriteFile(dir + "/small/state.json", input);
         test::FillUp(dir + "/small/filler");
         return dir + "/small/state.json";
       }, grows, 1, "write STATE: no space left on device\n", false, true, true},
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
    EXPECT_EQ(test::ReadFile(state), c.saved ? Saved() : c.input) << c.name;
    struct stat after {};
    ::stat(state.c_str(), &after);
    EXPECT_EQ(after.st_ino == before.st_ino, c.same_inode) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_EQ(fs::is_symlink(state), was_link) << c.name;
    ::umount2((scratch / "small").c_str(), MNT_DETACH);
  }
}

}  // namespace
}  // namespace tpa
