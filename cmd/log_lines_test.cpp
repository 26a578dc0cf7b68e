// Outside text in the program's log lines: entry names and link targets from
// a release archive, an executable path from the state file, a command word.
// Whatever control characters they carry, no log line holds one raw, in any
// form: a release can neither print a line of its own (a CI system's
// "::error::" command, say) nor wipe one.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tpa/tests/support/run_process.h"
#include "tpa/tests/support/tar_fixtures.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa {
namespace {

const std::string kAdapter = std::string(TPA_BINARY_DIR) + "/teleport-adapter";

// Whether `out` holds a control character other than the line feeds that end its lines.
bool HasRawControl(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    if (c == '\n' && i + 1 < out.size() && out[i + 1] == '\n') return true;  // an empty line of its own
  }
  return false;
}

TEST(LogLines, OutsideTextShowsItsControlCharactersEscapedInEveryForm) {
  test::TempDir dir;
  const std::string opt = dir / "opt";
  std::filesystem::create_directories(opt);
  const std::string state = dir / "state.json";
  // The data members of an install of `bytes`, an archive written anew before each run.
  const std::string install = R"("teleport":{"install":{"directory":")" + opt +
                              R"("}},"downloads":{"teleport":{"path":")" + (dir / "t.tar") + R"("}})";
  using test::Entry;
  using test::Raw;
  struct Case {
    std::string what, command, data;  // the state file's data members, in JSON
    std::string archive;              // the bytes of the archive to install
    std::string shown;                // the message as the console and plain lines show it
    std::string json;                 // and as the JSON line's "msg"
  } cases[] = {
      {"an entry kind not handled", "install", install,
       Entry(Raw("teleport/x\n::error::planted").Flag('1').Link("y")) + test::EndMarker(),
       "error uncompressing Teleport: UnTar: unknown type: 1 in teleport/x\\n::error::planted",
       "error uncompressing Teleport: UnTar: unknown type: 1 in teleport/x\\n::error::planted"},
      {"a file that cannot be created", "install", install,
       Entry(Raw("\x1b[2K\rgone/teleport").Data("x")) + test::EndMarker(),
       "error uncompressing Teleport: failed to create file: open " + opt +
           "/\\x1b[2K\\rgone/teleport: no such file or directory",
       "error uncompressing Teleport: failed to create file: open " + opt +
           "/\\u001b[2K\\rgone/teleport: no such file or directory"},
      {"a link that cannot be created", "install", install,
       Entry(Raw("teleport/").Flag('5')) + Entry(Raw("teleport").Flag('2').Link("a\r\n::error::x")) + test::EndMarker(),
       "error uncompressing Teleport: failed to create symlink: symlink a\\r\\n::error::x " + opt +
           "/teleport: file exists",
       "error uncompressing Teleport: failed to create symlink: symlink a\\r\\n::error::x " + opt +
           "/teleport: file exists"},
      {"an executable that cannot be started", "execute",
       R"("teleport":{"execution":{"path":"/nowhere\u001b]0;x\u0007/teleport"},"config":{"file":"c.yaml"}})", "",
       "error running Teleport: cannot start /nowhere\\x1b]0;x\\a/teleport: no such file or directory",
       "error running Teleport: cannot start /nowhere\\u001b]0;x\\u0007/teleport: no such file or directory"},
  };
  struct Form {
    std::string name, bridge;
  } forms[] = {
      {"plain", ""},
      {"console", R"("bridge":{"log":{"newlog":true}},)"},
      {"json", R"("bridge":{"log":{"newlog":true,"jsonlog":true}},)"},
  };
  const std::string time = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+)";
  for (const Case& c : cases) {
    const std::string logger = c.command == "install" ? "Teleport Downloader" : "Teleport Execution";
    for (const Form& f : forms) {
      if (!c.archive.empty()) test::WriteFile(dir / "t.tar", c.archive);
      test::WriteFile(state, "{\"data\":{" + f.bridge + c.data + "}}");
      const auto r = test::RunProcess({kAdapter, c.command, state});
      const std::string where = c.what + ", " + f.name + ": " + r.out;
      EXPECT_EQ(r.status, 1) << where;
      EXPECT_FALSE(HasRawControl(r.out)) << where;
      if (f.name == "plain") {
        EXPECT_EQ(r.out, c.shown + "\n") << where;
      } else if (f.name == "console") {
        const std::string head = r.out.substr(0, r.out.find(" ERROR: ") + 8);
        EXPECT_TRUE(std::regex_match(head, std::regex(time + " \\[" + logger + "\\] ERROR: "))) << where;
        EXPECT_EQ(r.out.substr(head.size()), c.shown + "\n") << where;
      } else {
        EXPECT_NE(r.out.find(R"("msg":")" + c.json + R"(",)"), std::string::npos) << where;
      }
    }
  }
  // Before any state file is read, the default logger writes the console form.
  const auto r = test::RunProcess({kAdapter, "\x1b[2K\rinstall\n::error::x", state});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(HasRawControl(r.out)) << r.out;
  EXPECT_TRUE(std::regex_match(r.out, std::regex(time + R"( \[default\] ERROR: unexpected command )" +
                                                 R"(\\x1b\[2K\\rinstall\\n::error::x)" + "\n")))
      << r.out;
}

}  // namespace
}  // namespace tpa
