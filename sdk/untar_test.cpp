// The sdk's names for the extraction engine, which archive/extract_test.cpp
// tests: what is checked here is that each reaches it with its arguments as
// given and hands its outcome back unchanged.
#include "tpa/sdk/untar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tpa/tests/support/status.h"
#include "tpa/tests/support/tar_fixtures.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::sdk {
namespace {

namespace fs = std::filesystem;
using test::EndMarker;
using test::Entry;
using test::Raw;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(UnTar, PassesTheArchiveAndTheTargetOnAndTheOutcomeBack) {
  TempDir tmp;
  const std::string dest = tmp / "dest";
  fs::create_directory(dest);
  const std::string archive = tmp / "a.tar";
  WriteFile(archive, Entry(Raw("teleport/").Flag('5')) + Entry(Raw("teleport/teleport").Data("t")) + EndMarker());
  ASSERT_OK(UnTar(archive, dest));
  EXPECT_EQ(ReadFile(dest + "/teleport/teleport"), "t");

  EXPECT_EQ(UnTar(tmp / "missing.tar", dest).message(),
            "open " + (tmp / "missing.tar") + ": no such file or directory");
  WriteFile(tmp / "bad.tar", Entry(Raw("../x").Data("x")) + EndMarker());
  EXPECT_EQ(UnTar(tmp / "bad.tar", dest).message(),
            "UnTar: refusing entry \"../x\": its path leads outside the target directory");
}

TEST(UnTar, CreateFileWithReaderPassesThePathAndTheStreamOn) {
  TempDir tmp;
  WriteFile(tmp / "f", std::string(100, 'o'));
  test::StringStream in("new");
  ASSERT_OK(createFileWithReader(tmp / "f", in));
  EXPECT_EQ(ReadFile(tmp / "f"), "new");

  test::StringStream none("");
  EXPECT_EQ(createFileWithReader(tmp / "no/f", none).message(),
            "failed to create file: open " + (tmp / "no/f") + ": no such file or directory");
}

}  // namespace
}  // namespace tpa::sdk
