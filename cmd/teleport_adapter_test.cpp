// End-to-end runs of the teleport-adapter binary on generated state files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tpa/tests/support/run_process.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa {
namespace {

const std::string kAdapter = std::string(TPA_BINARY_DIR) + "/teleport-adapter";

class TeleportAdapterTest : public ::testing::Test {
 protected:
  // A stub Teleport: a shell script with the given body.
  std::string Stub(const std::string& name, const std::string& body) {
    const std::string path = dir_ / name;
    test::WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string ExecuteState(const std::string& path, const std::string& config, const std::string& extra = "") {
    return R"({"data":{)" + extra + R"("teleport":{"execution":{"path":")" + path + R"("},"config":{"file":")" +
           config + R"("},"install":{"directory":"/x"}}},"stages":["s"],"unknown":1})";
  }
  test::ProcessResult Run(std::vector<std::string> args, const std::vector<std::string>* env = nullptr) {
    args.insert(args.begin(), kAdapter);
    return test::RunProcess(args, env);
  }

  test::TempDir dir_;
  std::string state_ = dir_ / "state.json";
};

// A console line of the default logger: time, [default], level, message.
const std::regex kDefaultErrorLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+ \[default\] ERROR: (.*)\n)");

TEST_F(TeleportAdapterTest, MisuseIsOneErrorLineAndExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"execute"}, "unexpected CLI args"},
      {{"execute", state_, "more"}, "unexpected CLI args"},
      {{"Execute", state_}, "unexpected command Execute"},
      {{"execute ", state_}, "unexpected command execute "},
      {{"-debug", state_}, "unexpected command -debug"},
  };
  for (const auto& c : cases) {
    test::WriteFile(state_, "{\"keep\":true}");
    const auto r = Run(c.args);
    std::smatch m;
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(std::regex_match(r.out, m, kDefaultErrorLine)) << r.out;
    EXPECT_EQ(m[1], c.message);
    EXPECT_EQ(test::ReadFile(state_), "{\"keep\":true}");  // neither read nor written
  }
}

TEST_F(TeleportAdapterTest, ExecuteRunsTeleportAndHandsItsCodeBack) {
  const std::string args_file = dir_ / "args";
  struct Case {
    std::string name, body;
    int status;
    std::string out;
  } cases[] = {
      {"success", "printf '%s|' \"$0\" \"$@\" > " + args_file + "; echo teleport-output", 0, "teleport-output\n"},
      {"exit 3", "exit 3", 3, "error running Teleport: exit status 3\n"},
      {"killed", "kill -9 $$", 255, "error running Teleport: signal: killed\n"},
      {"terminated", "kill -TERM $$", 255, "error running Teleport: signal: terminated\n"},
      {"stdin at end", "cat; exit 4", 4, "error running Teleport: exit status 4\n"},
  };
  for (const auto& c : cases) {
    const std::string stub = Stub("teleport", c.body);
    test::WriteFile(state_, ExecuteState(stub, "/etc/teleport.yaml"));
    const auto r = Run({"execute", state_});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(test::ReadFile(state_),
              "{\n  \"data\": {\n    \"teleport\": {\n      \"execution\": {\n        \"path\": \"" + stub +
                  "\"\n      },\n      \"config\": {\n        \"file\": \"/etc/teleport.yaml\"\n      }\n    }\n  },\n"
                  "  \"stages\": [\n    \"s\"\n  ]\n}\n")
        << c.name;
  }
  EXPECT_EQ(test::ReadFile(args_file), dir_ / "teleport|start|--config|/etc/teleport.yaml|");
}

TEST_F(TeleportAdapterTest, TeleportIsFoundThroughAnAbsolutePathEntryOnly) {
  const std::string args_file = dir_ / "args";
  std::filesystem::copy_file(std::string(TPA_BINARY_DIR) + "/print_args", dir_ / "teleport");
  test::WriteFile(state_, ExecuteState("teleport", "c.yaml"));
  const std::vector<std::string> env = {"PATH=/nonexistent:" + dir_.path(), "PRINT_ARGS_TO=" + args_file};
  EXPECT_EQ(Run({"execute", state_}, &env).status, 0);
  EXPECT_EQ(test::ReadFile(args_file), "teleport|start|--config|c.yaml|");  // argv[0] as written

  const std::vector<std::string> relative = {"PATH=."};
  test::WriteFile(state_, ExecuteState("teleport", "c.yaml"));
  const auto r = test::RunProcess({kAdapter, "execute", state_}, &relative);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("error running Teleport: ", 0), 0u) << r.out;
}

TEST_F(TeleportAdapterTest, StartFailuresAndTheGuardEndWithOne) {
  struct Case {
    std::string name, path, config, out;
  } cases[] = {
      {"missing file", dir_ / "nope", "c.yaml",
       "error running Teleport: cannot start " + (dir_ / "nope") + ": no such file or directory\n"},
      {"no path", "", "c.yaml", ""},
      {"no config", "/bin/true", "", ""},
  };
  for (const auto& c : cases) {
    test::WriteFile(state_, ExecuteState(c.path, c.config));
    const auto r = Run({"execute", state_});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_NE(test::ReadFile(state_).find("\"stages\""), std::string::npos) << "state written back: " << c.name;
  }
}

TEST_F(TeleportAdapterTest, TheBridgeSectionPicksTheLogForm) {
  struct Case {
    std::string name, bridge;
    std::regex line;
  } cases[] = {
      {"plain", "", std::regex("error running Teleport: exit status 2\n")},
      {"console", R"("bridge":{"log":{"newlog":true}},)",
       std::regex(
           R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+ \[Teleport Execution\] ERROR: error running Teleport: exit status 2\n)")},
      {"json", R"("bridge":{"log":{"newlog":true,"jsonlog":true}},)",
       std::regex(
           R"(\{"level":"error","logger":"Teleport Execution","msg":"error running Teleport: exit status 2","time":"[^"]+"\}\n)")},
  };
  const std::string stub = Stub("teleport", "exit 2");
  for (const auto& c : cases) {
    test::WriteFile(state_, ExecuteState(stub, "c.yaml", c.bridge));
    const auto r = Run({"execute", state_});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_TRUE(std::regex_match(r.out, c.line)) << c.name << ": " << r.out;
  }
}

TEST_F(TeleportAdapterTest, ABadStateFileIsOneLoadErrorAndStaysAsItWas) {
  const std::string prefix =
      "An input json file was expected as the last argument of the adapter command, but failed to read file \"" +
      state_ + "\": ";
  struct Case {
    std::string name;
    std::optional<std::string> content;
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"not JSON", "teleport"},
      {"truncated", R"({"data":{"teleport":{"execution":)"},
      {"wrong kind", R"({"data":{"teleport":[]}})"},
      {"deep", "{\"a\":" + std::string(100000, '[')},
      {"malformed unknown member", R"({"data":{},"other":[1,]})"},
      {"malformed after a bridge section of the wrong kind", R"({"data":{"bridge":{"log":{"debug":1}}},"other":[1,]})"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(state_);
    if (c.content) test::WriteFile(state_, *c.content);
    const auto r = Run({"execute", state_});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << c.name << ": " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.name;
    if (c.content) {
      EXPECT_EQ(test::ReadFile(state_), *c.content) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(state_)) << c.name;
    }
  }
}

// A release archive made with GNU tar from a tree of files below `root`.
std::string MakeRelease(const test::TempDir& dir, const std::string& name, const std::string& tree_cmd) {
  const std::string root = dir / "release";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const std::string flags = name.ends_with(".gz") ? "-czf" : "-cf";
  const std::string cmd = "cd " + root + " && " + tree_cmd + " && tar " + flags + " " + (dir / name) + " *";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return dir / name;
}

TEST_F(TeleportAdapterTest, InstallUnpacksRecordsThePathAndRemovesTheArchive) {
  const std::string install = dir_ / "opt";
  std::filesystem::create_directories(install);
  for (const std::string name : {"teleport-v1.tar.gz", "teleport-v1.tar"}) {
    const std::string archive = MakeRelease(
        dir_, name,
        "mkdir teleport && printf '#!/bin/sh\\necho hi\\n' > teleport/teleport && chmod 644 teleport/teleport");
    test::WriteFile(state_, R"({"data":{"teleport":{"install":{"directory":")" + install +
                                R"("},"config":{"file":"c.yaml"}},"downloads":{"teleport":{"path":")" + archive +
                                R"("}}}})");
    const auto r = Run({"install", state_});
    EXPECT_EQ(r.status, 0) << name;
    const std::string executable = install + "/teleport/teleport";
    EXPECT_EQ(r.out, "Teleport installed to " + executable + "\n") << name;
    EXPECT_FALSE(std::filesystem::exists(archive)) << name;
    EXPECT_EQ(test::ReadFile(state_),
              "{\n  \"data\": {\n    \"teleport\": {\n      \"install\": {\n        \"directory\": \"" + install +
                  "\"\n      },\n      \"execution\": {\n        \"path\": \"" + executable +
                  "\"\n      }\n    },\n    \"downloads\": {\n      \"teleport\": {\n        \"path\": \"" + archive +
                  "\"\n      }\n    }\n  }\n}\n")
        << name;
    // Regular files are made executable whatever the archive recorded.
    EXPECT_EQ(std::filesystem::status(executable).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);
  }
}

TEST_F(TeleportAdapterTest, InstallFailuresAreOneLineExitOneAndTheArchiveGoes) {
  const std::string install = dir_ / "opt";
  std::filesystem::create_directories(install);
  struct Case {
    std::string name, archive_name, tree, line;
  } cases[] = {
      {"wrong extension", "teleport.zip", "touch x", "error uncompressing Teleport: Invalid file type: .zip\n"},
      {"no executable", "teleport.tar.gz", "mkdir -p teleport/bin && touch teleport/bin/teleport",
       "could not find Teleport: stat " + install + "/teleport/teleport: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    const std::string archive = MakeRelease(dir_, c.archive_name, c.tree);
    test::WriteFile(state_, R"({"data":{"teleport":{"install":{"directory":")" + install +
                                R"("}},"downloads":{"teleport":{"path":")" + archive + R"("}}}})");
    const auto r = Run({"install", state_});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.line) << c.name;
    EXPECT_FALSE(std::filesystem::exists(archive)) << c.name;
    EXPECT_NE(test::ReadFile(state_).find("\"path\": \"\""), std::string::npos) << c.name;  // nothing recorded
  }
}

// A state-file text with a NUL byte cannot name a file; cut at the NUL, each
// of these would name another one. Nothing may be touched or started.
TEST_F(TeleportAdapterTest, TextsWithANulByteTouchNothingAndStartNothing) {
  const std::string precious = dir_ / "precious";
  const std::string inst = dir_ / "inst";
  const std::string release = dir_ / "release.tar";
  const std::string other = Stub("other.sh", "touch " + (dir_ / "ran"));
  ASSERT_TRUE(test::Sh("cd " + dir_.path() + " && mkdir -p tree/teleport && echo hi > tree/teleport/teleport" +
                       " && tar -C tree -cf release.tar teleport"));
  auto install_state = [](const std::string& directory, const std::string& archive) {
    return R"({"data":{"teleport":{"install":{"directory":")" + directory + R"("}},"downloads":{"teleport":{"path":")" +
           archive + R"("}}}})";
  };
  struct Case {
    std::string name, command, state, line;
  } cases[] = {
      {"archive path", "install", install_state(inst, precious + "\\u0000.tar"),
       "error uncompressing Teleport: open " + precious + "\\x00.tar: invalid argument\n"},
      {"install directory", "install", install_state(inst + "\\u0000/elsewhere", release),
       "error uncompressing Teleport: mkdir " + inst + "\\x00/elsewhere: invalid argument\n"},
      {"execution path", "execute", ExecuteState(other + "\\u0000/not-this", "c.yaml"),
       "error running Teleport: cannot start " + other + "\\x00/not-this: invalid argument\n"},
      {"configuration file", "execute", ExecuteState(other, "c.yaml\\u0000.bak"),
       "error running Teleport: cannot start " + other + " with argument c.yaml\\x00.bak: invalid argument\n"},
  };
  for (const auto& c : cases) {
    test::WriteFile(precious, "keep");
    test::WriteFile(state_, c.state);
    const auto r = Run({c.command, state_});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.line) << c.name;
    EXPECT_EQ(test::ReadFile(precious), "keep") << c.name;
    EXPECT_FALSE(std::filesystem::exists(inst)) << c.name << ": something was unpacked";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "teleport")) << c.name << ": something was unpacked";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ran")) << c.name << ": a program was started";
  }
}

}  // namespace
}  // namespace tpa
