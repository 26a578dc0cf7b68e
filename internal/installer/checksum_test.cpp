/*
 * Tests the checksum parser on plain strings, then the whole check on real files in a temporary
 * directory. The fixture supplies an archive holding "abc" and the path its checksum file would
 * have, and each test creates that file, or something else in its place, as it needs. Expectations
 * compare error messages in full, with an empty message standing for a pass.
 */
#include "tpa/internal/installer/checksum.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tpa/platform/syscall_text.h"
#include "tpa/testing/temp_dir.h"

namespace tpa::installer {
namespace {

using namespace std::string_literals;

// SHA-256 of "abc" and of "" (FIPS 180-2 and the empty message).
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Serves as a second well-formed digest, for lines that must be passed over or that must conflict
// with the first.
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Which error comes out depends on where a line fails. With one space, the character after it is
// "t", neither mode mark, so the line is passed over. With no digits, the first space is at index
// 0 and the name still matches, so the empty digest is malformed. The NUL case needs the s suffix,
// or the literal would end at the NUL and the line would lose its line feed.
TEST(FindChecksum, TheLineForTheNameAsSha256sumWritesIt) {
  const std::string name = "t.tar.gz";
  struct Case {
    const char* what;
    std::string text;
    std::string want;  // the digest, or the error
  } cases[] = {
      {"text mode", kAbc + "  t.tar.gz\n", kAbc},
      {"binary mode", kAbc + " *t.tar.gz\n", kAbc},
      {"upper case", Upper(kAbc) + "  t.tar.gz\n", kAbc},
      {"no final line feed", kAbc + "  t.tar.gz", kAbc},
      {"among other lines", "# release\n\n" + kEmpty + "  t.tar\n" + kAbc + "  t.tar.gz\n" + kEmpty + "  t.zip\n", kAbc},
      {"the same line twice", kAbc + "  t.tar.gz\n" + kAbc + " *t.tar.gz\n", kAbc},
      {"empty", "", "no checksum for t.tar.gz"},
      {"other names only", kAbc + "  t.tar\n" + kAbc + "  ./t.tar.gz\n" + kAbc + "  t.tar.gz.old\n",
       "no checksum for t.tar.gz"},
      {"one space is not the form", kAbc + " t.tar.gz\n", "no checksum for t.tar.gz"},
      {"a carriage return is part of the name", kAbc + "  t.tar.gz\r\n", "no checksum for t.tar.gz"},
      {"a digit short", kAbc.substr(1) + "  t.tar.gz\n", "malformed checksum for t.tar.gz"},
      {"not hex", "g" + kAbc.substr(1) + "  t.tar.gz\n", "malformed checksum for t.tar.gz"},
      {"no digits", "  t.tar.gz\n", "malformed checksum for t.tar.gz"},
      {"two that disagree", kAbc + "  t.tar.gz\n" + kEmpty + "  t.tar.gz\n", "two different checksums for t.tar.gz"},
      {"NUL bytes", kAbc + "  t.tar.gz\0\n"s, "no checksum for t.tar.gz"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = FindChecksum(c.text, name);
    // One column holds both kinds of outcome: the digest on success, the message on failure.
    EXPECT_EQ(got.ok() ? *got : got.error().message(), c.want) << c.what;
  }
}

class VerifyChecksumTest : public ::testing::Test {
 protected:
  // The body runs after the member initializers, so archive_ already has its path here.
  VerifyChecksumTest() { testing::WriteFile(archive_, "abc"); }

  // The declaration order matters: archive_ is built from dir_, and sum_ from archive_.
  testing::TempDir dir_;
  std::string archive_ = dir_ / "t.tar";
  std::string sum_ = archive_ + ".sha256";
};

TEST_F(VerifyChecksumTest, TheArchiveMustMatchItsChecksumFile) {
  testing::WriteFile(sum_, kAbc + "  t.tar\n");
  EXPECT_TRUE(VerifyChecksum(archive_).ok());
  // Only the archive changes; the checksum file from the first half stays and no longer fits.
  testing::WriteFile(archive_, "abd");
  EXPECT_EQ(VerifyChecksum(archive_).message(),
            "checksum mismatch for t.tar: want " + kAbc +
                ", got a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9");
}

// The size cases sit on either side of the limit. The line is 64 + 2 + 5 + 1 = 72 bytes, so 65536
// - 72 = 65464 line feeds fill the file to exactly 64 KiB, and one more makes it too large. The
// added blank lines are passed over by the parser. A link to nowhere fails to open with ENOENT,
// just as an absent file does, and so passes.
TEST_F(VerifyChecksumTest, AChecksumFileThatIsThereButUnusableIsAnError) {
  const std::string line = kAbc + "  t.tar\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string want;  // "" for a pass
  } cases[] = {
      {"absent", [] {}, ""},
      {"at most 64 KiB", [&] { testing::WriteFile(sum_, line + std::string(kMaxChecksumFile - line.size(), '\n')); }, ""},
      {"over 64 KiB", [&] { testing::WriteFile(sum_, line + std::string(kMaxChecksumFile - line.size() + 1, '\n')); },
       sum_ + ": larger than 64 KiB"},
      {"a FIFO, which must not hold the install up", [&] { ASSERT_EQ(::mkfifo(sum_.c_str(), 0644), 0); },
       sum_ + ": not a regular file"},
      {"a directory", [&] { std::filesystem::create_directory(sum_); }, sum_ + ": not a regular file"},
      {"a link to nowhere is no file", [&] { std::filesystem::create_symlink(dir_ / "nowhere", sum_); }, ""},
      {"a link to itself", [&] { std::filesystem::create_symlink(sum_, sum_); },
       "open " + sum_ + ": too many levels of symbolic links"},
      {"no line for the archive", [&] { testing::WriteFile(sum_, kAbc + "  other.tar\n"); },
       sum_ + ": no checksum for t.tar"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, be it a file, FIFO, directory or link; a link is removed
    // itself, not followed, and a missing path is no error.
    std::filesystem::remove_all(sum_);
    c.make();
    EXPECT_EQ(VerifyChecksum(archive_).message(), c.want) << c.what;
  }
}

TEST_F(VerifyChecksumTest, NothingIsLookedForWhereTheExtractionWouldNotReadTheArchive) {
  // Beside each archive a checksum file that would fail any check.
  std::filesystem::create_directory(dir_ / "d.tar");
  struct Case {
    const char* what;
    std::string archive;
    // Whether the archive file is to be created before the check.
    bool exists;
    std::string want;
  } cases[] = {
      {"no archive path", "", false, ""},
      {"missing archive", dir_ / "gone.tar", false, ""},
      {"another extension", dir_ / "t.tgz", true, ""},
      {"upper-case extension", dir_ / "t.TAR", true, ""},
      {"an extension only in the directory", dir_ / "d.tar/t", true, ""},
      {"a NUL byte, refused as the extraction's open would", dir_ / "t.tar\0.tar"s, false,
       "open " + dir_.path() + "/t.tar\\x00.tar: invalid argument"},
  };
  for (const Case& c : cases) {
    if (c.exists) testing::WriteFile(c.archive, "abc");
    // (Written through the C library, a path with a NUL would name another file.)
    if (!c.archive.empty() && platform::SyscallSafe(c.archive)) testing::WriteFile(ChecksumPath(c.archive), "malformed\n");
    // The text "malformed" has no space and so no line for any name; had it been read, the message
    // would say so. An empty message therefore shows that the file was not consulted.
    EXPECT_EQ(VerifyChecksum(c.archive).message(), c.want) << c.what;
  }
}

TEST_F(VerifyChecksumTest, AnArchiveThatIsNoRegularFileIsNotHashed) {
  const std::string fifo = dir_ / "f.tar";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The checksum line is valid for this name, so the check gets past the lookup and stops at the
  // archive's file type, before any read that could wait for a writer.
  testing::WriteFile(fifo + ".sha256", kAbc + "  f.tar\n");
  EXPECT_EQ(VerifyChecksum(fifo).message(), fifo + ": not a regular file");
}

}  // namespace
}  // namespace tpa::installer
