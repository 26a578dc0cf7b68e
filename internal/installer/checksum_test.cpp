#include "tpa/internal/installer/checksum.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tpa/internal/installer/installer.h"
#include "tpa/platform/syscall_text.h"
#include "tpa/tests/support/emulation.h"
#include "tpa/tests/support/fake_state.h"
#include "tpa/tests/support/fd_capture.h"
#include "tpa/tests/support/syscall_filter.h"
#include "tpa/tests/support/temp_dir.h"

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

TEST(FindChecksum, TheArchivesLineInEachFormAndByEachRule) {
  // A line for another name, so that a form read wrongly cannot pass as the only line.
  const std::string decoy = kEmpty + "  t.tar\n";
  struct Case {
    const char* what;
    std::string text;
    std::string want;  // the digest, or the error
    std::string name = "t.tar.gz";
  } cases[] = {
      // The forms, each beside the decoy.
      {"text mode", decoy + kAbc + "  t.tar.gz\n", kAbc},
      {"binary mode", decoy + kAbc + " *t.tar.gz\n", kAbc},
      {"upper case", decoy + Upper(kAbc) + "  t.tar.gz\n", kAbc},
      {"no final line feed", decoy + kAbc + "  t.tar.gz", kAbc},
      {"sha256sum --tag", decoy + "SHA256 (t.tar.gz) = " + kAbc + "\n", kAbc},
      {"openssl dgst", decoy + "SHA2-256(t.tar.gz)= " + Upper(kAbc) + "\n", kAbc},
      {"openssl dgst, OpenSSL 1.1", decoy + "SHA256(t.tar.gz)= " + kAbc + "\n", kAbc},
      {"one space", decoy + kAbc + " t.tar.gz\n", kAbc},
      {"sha256sum --tag, escaped", decoy + "\\SHA256 (t\\n\\\\.tar.gz) = " + kAbc + "\n", kAbc, "t\n\\.tar.gz"},
      {"a --tag name holding a backslash, unescaped", decoy + "SHA256 (t\\n.tar.gz) = " + kAbc + "\n", kAbc,
       "t\\n.tar.gz"},
      {"a tagged name holding the close", decoy + "SHA256 (x) = /t.tar.gz) = " + kAbc + "\n", kAbc},
      {"./NAME", decoy + kAbc + "  ./t.tar.gz\n", kAbc},
      {"DIR/NAME", decoy + "SHA256 (some/dir/t.tar.gz) = " + kAbc + "\n", kAbc},
      {"escaped backslash", decoy + "\\" + kAbc + "  t\\\\.tar.gz\n", kAbc, "t\\.tar.gz"},
      {"escaped line feed", decoy + "\\" + kAbc + " *t\\n.tar.gz\n", kAbc, "t\n.tar.gz"},
      {"escaped carriage return", decoy + "\\" + kAbc + "  t\\r.tar.gz\r\n", kAbc, "t\r.tar.gz"},
      {"a backslash outside the escaped form is the name's own", decoy + kAbc + "  t\\n.tar.gz\n", kAbc, "t\\n.tar.gz"},
      {"an escaped name with a slash, by its last element", decoy + "\\" + kAbc + "  x\\\\/t.tar.gz\n", kAbc},
      // Reading the file.
      {"CR LF line ends", kEmpty + "  t.tar\r\n" + kAbc + "  t.tar.gz\r\n", kAbc},
      {"a byte-order mark", "\xEF\xBB\xBF" + kAbc + "  t.tar.gz\n" + decoy, kAbc},
      {"a byte-order mark after the start", decoy + "\xEF\xBB\xBF" + kAbc + "  t.tar.gz\n", kEmpty},
      {"blank lines and comments", "# release\n\n" + decoy + "\r\n# " + kEmpty + "  t.tar.gz\n" + kAbc + "  t.tar.gz\n",
       kAbc},
      // Which line is the archive's.
      {"the same line twice", kAbc + "  t.tar.gz\n" + kAbc + " *t.tar.gz\n", kAbc},
      {"two that disagree", kAbc + "  t.tar.gz\n" + kEmpty + "  t.tar.gz\n", "two different checksums for t.tar.gz"},
      {"two that disagree by their last element", kAbc + "  a/t.tar.gz\n" + kEmpty + "  b/t.tar.gz\n",
       "two different checksums for t.tar.gz"},
      {"decoys carrying the archive's hash on other names",
       kAbc + "  t.tar\n" + kAbc + "  t.tar.gz.old\n" + kAbc + "  xt.tar.gz\n" + kAbc + "  t.tar.gz/x\n" + kAbc + "\n" +
           kEmpty + "  t.tar.gz\n",
       kEmpty},
      {"lines of no form beside the archive's are passed over",
       kAbc.substr(1) + "  t.tar.gz\n" + kAbc + "\tt.tar.gz\n" + "(t.tar.gz)= " + kAbc + "\n" + kEmpty + "  t.tar.gz\n",
       kEmpty},
      {"several lines, none for the archive", kAbc + "  t.tar\n" + kAbc + "  t.tar.gz.old\n",
       "no checksum for t.tar.gz"},
      {"two bare hashes", kAbc + "\n" + kAbc + "\n", "no checksum for t.tar.gz"},
      {"the only line, for the publisher's name", kEmpty + "  teleport-v16.0.0-linux-amd64-bin.tar.gz\n", kEmpty},
      {"the only line, a bare hash", kAbc + "\n", kAbc},
      {"the only line, openssl on standard input", "(stdin)= " + kAbc + "\n", kAbc},
      {"the only line, OpenSSL 1.1 on standard input", "SHA256(stdin)= " + kAbc + "\n", kAbc},
      {"the only line, OpenSSL 3 on standard input", "SHA2-256(stdin)= " + kAbc + "\n", kAbc},
      {"standard input names no file", "(stdin)= " + kAbc + "\n" + decoy, "no checksum for t.tar.gz"},
      {"the only line, among comments and lines of no form", "# sums\nsha256:\n" + kEmpty + "  t.tar\n\n", kEmpty},
      {"the only line, beside a broken one for the archive", kAbc.substr(1) + "  t.tar.gz\n" + decoy, kEmpty},
      // No line counts.
      {"empty", "", "malformed checksum for t.tar.gz"},
      {"comments and blank lines only", "\xEF\xBB\xBF# none yet\r\n\r\n", "malformed checksum for t.tar.gz"},
      {"a digit short", kAbc.substr(1) + "  t.tar.gz\n", "malformed checksum for t.tar.gz"},
      {"not hex", "g" + kAbc.substr(1) + "  t.tar.gz\n", "malformed checksum for t.tar.gz"},
      {"no digits", "  t.tar.gz\n", "malformed checksum for t.tar.gz"},
      {"(NAME)= without the algorithm", "(t.tar.gz)= " + kAbc + "\n", "malformed checksum for t.tar.gz"},
      {"a --tag escape sha256sum does not write", "\\SHA256 (t\\t.tar.gz) = " + kAbc + "\n",
       "malformed checksum for t.tar.gz"},
      {"a space after a bare hash", kAbc + " \n", "malformed checksum for t.tar.gz"},
      {"a lone carriage return is no line end", kAbc + "\r" + kAbc + "  t.tar.gz\n", "malformed checksum for t.tar.gz"},
      {"an escape sha256sum does not write", "\\" + kAbc + "  t\\t.tar.gz\n", "malformed checksum for t\\t.tar.gz",
       "t\\t.tar.gz"},
      {"an escaped form ending in a backslash", "\\" + kAbc + "  t.tar.gz\\\n", "malformed checksum for t.tar.gz"},
      // Names that name no file: their lines do not count.
      {"an empty name", kAbc + "  \n", "malformed checksum for t.tar.gz"},
      {"an empty tagged name", "SHA256 () = " + kAbc + "\n", "malformed checksum for t.tar.gz"},
      {"a name ending in a slash", kAbc + "  t.tar.gz/\n", "malformed checksum for t.tar.gz"},
      {"an escaped name ending in a slash", "\\" + kAbc + "  t.tar.gz\\\\/\n", "malformed checksum for t.tar.gz"},
      {"a name ending in ..", "SHA2-256(t.tar.gz/..)= " + kAbc + "\n", "malformed checksum for t.tar.gz"},
      {"a NUL byte", kAbc + "  t.tar.gz\0\n"s, "malformed checksum for t.tar.gz"},
      {"a line longer than a checksum file may be",
       kAbc + "  " + std::string(kMaxChecksumFile, 'x') + "/t.tar.gz\n" + decoy, kAbc},
  };
  for (const Case& c : cases) {
    Result<std::string> got = FindChecksum(c.text, c.name);
    EXPECT_EQ(got.ok() ? *got : got.error().message(), c.want) << c.what;
  }
}

class VerifyChecksumTest : public ::testing::Test {
 protected:
  VerifyChecksumTest() { test::WriteFile(archive_, "abc"); }

  static Error Verify(const std::string& path) {
    TPA_ASSIGN_OR_RETURN(const sdk::Archive archive, sdk::Archive::Open(path));
    return VerifyChecksum(archive);
  }

  test::TempDir dir_;
  std::string archive_ = dir_ / "t.tar";
  std::string sum_ = archive_ + ".sha256";
};

TEST_F(VerifyChecksumTest, TheArchiveMustMatchItsChecksumFile) {
  // The archive holds "abc".
  const std::string mismatch = "checksum mismatch for t.tar: want " + kEmpty + ", got " + kAbc;
  struct Case {
    const char* what;
    std::string sum;
    std::string want;  // "" for a pass
  } cases[] = {
      {"its own line", kAbc + "  t.tar\n", ""},
      {"its own line, another hash", kEmpty + "  t.tar\n", mismatch},
      {"the only line, for the publisher's name", kAbc + "  teleport-v16.0.0-linux-amd64-bin.tar\n", ""},
      {"the only line, for the publisher's name, another hash", kEmpty + "  teleport-v16.0.0-linux-amd64-bin.tar\n",
       mismatch},
  };
  for (const Case& c : cases) {
    test::WriteFile(sum_, c.sum);
    EXPECT_EQ(Verify(archive_).message(), c.want) << c.what;
  }
}

TEST_F(VerifyChecksumTest, AChecksumFileThatIsThereButUnusableIsAnError) {
  const std::string line = kAbc + "  t.tar\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string want;  // "" for a pass
  } cases[] = {
      {"absent", [] {}, ""},
      {"at most 64 KiB", [&] { test::WriteFile(sum_, line + std::string(kMaxChecksumFile - line.size(), '\n')); }, ""},
      {"over 64 KiB", [&] { test::WriteFile(sum_, line + std::string(kMaxChecksumFile - line.size() + 1, '\n')); },
       sum_ + ": larger than 64 KiB"},
      {"a FIFO, which must not hold the install up", [&] { ASSERT_EQ(::mkfifo(sum_.c_str(), 0644), 0); },
       sum_ + ": not a regular file"},
      {"a directory", [&] { std::filesystem::create_directory(sum_); }, sum_ + ": not a regular file"},
      {"a link to a missing file", [&] { std::filesystem::create_symlink(dir_ / "cache/x", sum_); },
       sum_ + ": a symbolic link to a missing file"},
      {"a link to such a link",
       [&] {
         std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "link");
         std::filesystem::create_symlink(dir_ / "link", sum_);
       },
       sum_ + ": a symbolic link to a missing file"},
      {"a link to itself", [&] { std::filesystem::create_symlink(sum_, sum_); },
       "open " + sum_ + ": too many levels of symbolic links"},
      {"a link to a directory", [&] { std::filesystem::create_symlink(dir_.path(), sum_); },
       sum_ + ": not a regular file"},
      {"a link to the checksum file",
       [&] {
         test::WriteFile(dir_ / "sums", line);
         std::filesystem::create_symlink(dir_ / "sums", sum_);
       },
       ""},
      {"no line for the archive", [&] { test::WriteFile(sum_, kAbc + "  a.tar\n" + kAbc + "  b.tar\n"); },
       sum_ + ": no checksum for t.tar"},
      {"no line that counts", [&] { test::WriteFile(sum_, kAbc + "  t.tar/\n"); },
       sum_ + ": malformed checksum for t.tar"},
  };
  for (const Case& c : cases) {
    for (const std::string& path : {sum_, dir_ / "link", dir_ / "sums"}) std::filesystem::remove_all(path);
    c.make();
    EXPECT_EQ(Verify(archive_).message(), c.want) << c.what;
  }
}

TEST_F(VerifyChecksumTest, NothingIsLookedForWhereTheExtractionWouldNotReadTheArchive) {
  // Beside each archive a checksum file that would fail any check: the
  // extraction's own error comes first.
  std::filesystem::create_directory(dir_ / "d.tar");
  struct Case {
    const char* what;
    std::string archive;
    bool exists;
    std::string want;
  } cases[] = {
      {"no archive path", "", false, "open : no such file or directory"},
      {"missing archive", dir_ / "gone.tar", false, "open " + (dir_ / "gone.tar") + ": no such file or directory"},
      {"another extension", dir_ / "t.tgz", true, "Invalid file type: .tgz"},
      {"upper-case extension", dir_ / "t.TAR", true, "Invalid file type: .TAR"},
      {"an extension only in the directory", dir_ / "d.tar/t", true, "Invalid file type: "},
      {"a NUL byte", dir_ / "t.tar\0.tar"s, false, "open " + dir_.path() + "/t.tar\\x00.tar: invalid argument"},
  };
  for (const Case& c : cases) {
    if (c.exists) test::WriteFile(c.archive, "abc");
    // (Written through the C library, a path with a NUL would name another file.)
    if (!c.archive.empty() && platform::SyscallSafe(c.archive)) test::WriteFile(ChecksumPath(c.archive), "malformed\n");
    EXPECT_EQ(CheckedUnTar(c.archive, dir_ / "opt").message(), c.want) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "opt"));
}

TEST_F(VerifyChecksumTest, AnArchiveThatIsNoRegularFileIsNotHashed) {
  const std::string fifo = dir_ / "f.tar";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  test::WriteFile(fifo + ".sha256", kAbc + "  f.tar\n");
  EXPECT_EQ(Verify(fifo).message(), fifo + ": not a regular file");
}

TEST(CheckedInstall, TheArchiveCheckedIsTheArchiveUnpacked) {
  // The download matches its checksum file. Once the install has it open and
  // goes on to read the checksum file, another archive is renamed over the
  // download's path: what is unpacked must be what was checked.
  if (test::RunsEmulated()) GTEST_SKIP() << "qemu-user installs no seccomp filter, which stops the opens here";
  test::TempDir dir;
  ASSERT_TRUE(test::Sh("cd " + dir.path() + " && mkdir -p good/teleport evil/teleport" +
                       " && echo good > good/teleport/teleport && echo evil > evil/teleport/teleport" +
                       " && touch evil/teleport/planted && tar -C good -czf dl.tar.gz teleport" +
                       " && tar -C evil -czf evil.tar.gz teleport && sha256sum dl.tar.gz > dl.tar.gz.sha256"));
  State state;
  state.Teleport.Install.Directory = dir / "opt";
  state.Downloads.Teleport.Path = dir / "dl.tar.gz";
  ASSERT_EQ(::mkdir(state.Teleport.Install.Directory.c_str(), 0755), 0);
  const std::string sum = dir / "dl.tar.gz.sha256";

  int code = -1;
  bool swapped = false;
  test::CaptureFd out(1);
  const bool ran = test::RunWithEachOpenStopped(
      [&] {
        test::NoQueues q;
        code = NewInstallWorkflow()(q, state);
      },
      [&](const char* path) {
        if (!swapped && path == sum)
          swapped = ::rename((dir / "evil.tar.gz").c_str(), (dir / "dl.tar.gz").c_str()) == 0;
      });
  out.Restore();
  ASSERT_TRUE(ran) << "the seccomp filter cannot be installed";
  ASSERT_TRUE(swapped);
  EXPECT_EQ(code, 0) << out.text();
  EXPECT_EQ(test::ReadFile(dir / "opt/teleport/teleport"), "good\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "opt/teleport/planted"));
}

}  // namespace
}  // namespace tpa::installer
