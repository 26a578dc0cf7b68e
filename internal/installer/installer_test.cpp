#include "tpa/internal/installer/installer.h"

#include <gtest/gtest.h>

#include "tpa/platform/internal/fd_writer.h"
#include "tpa/sdk/internal/simple_writer.h"
#include "tpa/tests/support/fake_state.h"
#include "tpa/tests/support/fd_capture.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::installer {
namespace {

// Execution.Path stays empty here, so a value found there after a run was written by the workflow.
State Named(std::string dir, std::string archive) {
  State s;
  s.Teleport.Install.Directory = std::move(dir);
  s.Downloads.Teleport.Path = std::move(archive);
  return s;
}

// The workflow over fakes that record every call in order.
struct Fakes {
  Error untar_result, remove_result, stat_result;
  std::vector<std::string> calls;

  sdk::WorkflowFunc<State> Workflow() {
    return NewInstallWorkflowWith(
        [this](const std::string& p) {
          calls.push_back("remove " + p);
          return remove_result;
        },
        [this](const std::string& a, const std::string& d) {
          calls.push_back("untar " + a + " " + d);
          return untar_result;
        },
        [this](const std::string& p) -> Result<FileInfo> {
          calls.push_back("stat " + p);
          if (!stat_result.ok()) return stat_result;
          return FileInfo{};
        });
  }
};

TEST(InstallWorkflow, OutcomesLogLinesAndTheArchiveRemovalOnEveryPath) {
  struct Case {
    std::string name;
    State state;
    Error untar, remove, stat;
    int code;
    std::vector<std::string> calls;
    std::string out;
    std::string recorded;
  } cases[] = {
      {"installed",
       Named("/opt", "/dl/t.tar.gz"),
       {},
       {},
       {},
       0,
       {"untar /dl/t.tar.gz /opt", "stat /opt/teleport/teleport", "remove /dl/t.tar.gz", "remove /dl/t.tar.gz.sha256"},
       "Teleport installed to /opt/teleport/teleport\n",
       "/opt/teleport/teleport"},
      {"no directory: relative path",
       Named("", "t.tar"),
       {},
       {},
       {},
       0,
       {"untar t.tar ", "stat teleport/teleport", "remove t.tar", "remove t.tar.sha256"},
       "Teleport installed to teleport/teleport\n",
       "teleport/teleport"},
      {"directory cleaned",
       Named("/opt//x/../y/", "a.tar"),
       {},
       {},
       {},
       0,
       {"untar a.tar /opt//x/../y/", "stat /opt/y/teleport/teleport", "remove a.tar", "remove a.tar.sha256"},
       "Teleport installed to /opt/y/teleport/teleport\n",
       "/opt/y/teleport/teleport"},
      {"guard", Named("", ""), {}, {}, {}, 1, {}, "", ""},
      {"no archive path: no checksum file either",
       Named("/opt", ""),
       Error::New("open : no such file or directory"),
       {},
       {},
       1,
       {"untar  /opt", "remove "},
       "error uncompressing Teleport: open : no such file or directory\n",
       ""},
      {"extraction fails",
       Named("/opt", "t.zip"),
       Error::New("Invalid file type: .zip"),
       {},
       {},
       1,
       {"untar t.zip /opt", "remove t.zip", "remove t.zip.sha256"},
       "error uncompressing Teleport: Invalid file type: .zip\n",
       ""},
      {"no executable",
       Named("/opt", "t.tar"),
       {},
       {},
       Error::New("stat /opt/teleport/teleport: no such file or directory"),
       1,
       {"untar t.tar /opt", "stat /opt/teleport/teleport", "remove t.tar", "remove t.tar.sha256"},
       "could not find Teleport: stat /opt/teleport/teleport: no such file or directory\n",
       ""},
      {"removal fails after success",
       Named("/opt", "t.tar"),
       {},
       Error::New("remove: is a directory"),
       {},
       0,
       {"untar t.tar /opt", "stat /opt/teleport/teleport", "remove t.tar", "remove t.tar.sha256"},
       "Teleport installed to /opt/teleport/teleport\n"
       "failed to remove Teleport installation archive: remove: is a directory\n"
       "failed to remove Teleport checksum file: remove: is a directory\n",
       "/opt/teleport/teleport"},
  };
  for (auto& c : cases) {
    Fakes fakes{c.untar, c.remove, c.stat, {}};
    auto workflow = fakes.Workflow();
    test::NoQueues q;
    test::CaptureFd out(1);
    // The plain hook shows every level, debug included, like the runtime's default.
    log::Init("test", {std::make_shared<sdk::simpleWriter>(platform::Stdout())});
    const int code = workflow(q, c.state);
    out.Restore();
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(fakes.calls, c.calls) << c.name;
    EXPECT_EQ(out.text(), c.out) << c.name;
    EXPECT_EQ(c.state.Teleport.Execution.Path, c.recorded) << c.name;
  }
}

TEST(RemoveFile, RemovesFilesAndLinksButNeverADirectory) {
  test::TempDir dir;
  test::WriteFile(dir / "archive.tar", "x");
  ASSERT_EQ(::symlink("/etc", (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "tree").c_str(), 0755), 0);
  test::WriteFile(dir / "tree/file", "keep");

  EXPECT_OK(RemoveFile(dir / "archive.tar"));
  EXPECT_FALSE(std::filesystem::exists(dir / "archive.tar"));
  EXPECT_OK(RemoveFile(dir / "link"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_OK(RemoveFile(dir / "missing"));
  EXPECT_OK(RemoveFile(""));
  const Error err = RemoveFile(dir / "tree");
  EXPECT_EQ(err.message(), "remove " + (dir / "tree") + ": is a directory");
  EXPECT_EQ(test::ReadFile(dir / "tree/file"), "keep");
}

TEST(RemoveFile, APathWithANulByteIsRefusedAndNothingIsTouched) {
  using namespace std::string_literals;
  test::TempDir dir;
  // Cut at the NUL, either path would name this file.
  test::WriteFile(dir / "precious", "keep");
  EXPECT_EQ(RemoveFile(dir / "precious\0.tar"s).message(),
            "remove " + (dir / "precious") + "\\x00.tar: invalid argument");
  EXPECT_EQ(RemoveFile(dir / "precious\0.tar.sha256"s).message(),
            "remove " + (dir / "precious") + "\\x00.tar.sha256: invalid argument");
  EXPECT_EQ(test::ReadFile(dir / "precious"), "keep");
  Result<FileInfo> st = StatFile(dir / "precious\0"s);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "stat " + (dir / "precious") + "\\x00: invalid argument");
}

}  // namespace
}  // namespace tpa::installer
