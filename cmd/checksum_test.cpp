// End-to-end installs of a .tar.gz release with a published checksum file
// beside it, and installs where ISA-L, zlib or libcrypto cannot be loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tpa/tests/support/run_process.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa {
namespace {

const std::string kAdapter = std::string(TPA_BINARY_DIR) + "/teleport-adapter";

class ChecksumTest : public ::testing::Test {
 protected:
  ChecksumTest() {
    std::filesystem::create_directories(install_);
    // The release, kept aside: each install removes the copy it is given.
    EXPECT_TRUE(test::Sh("cd " + dir_.path() + " && mkdir -p tree/teleport && echo hi > tree/teleport/teleport" +
                         " && tar -C tree -czf release.tar.gz teleport"));
  }

  // Puts the release at the download path, with `sum` beside it when given:
  // a shell command run in the download directory that writes the checksum file.
  void Download(const std::optional<std::string>& sum) {
    std::filesystem::remove_all(install_ + "/teleport");
    std::filesystem::copy_file(dir_ / "release.tar.gz", archive_, std::filesystem::copy_options::overwrite_existing);
    if (sum) {
      ASSERT_TRUE(test::Sh("cd " + dir_.path() + " && " + *sum)) << *sum;
    }
  }

  test::ProcessResult Install(const std::string& archive, const std::string& lib_dir = "") {
    test::WriteFile(state_, R"({"data":{"teleport":{"install":{"directory":")" + install_ +
                                R"("}},"downloads":{"teleport":{"path":")" + archive + R"("}}}})");
    if (lib_dir.empty()) return test::RunProcess({kAdapter, "install", state_});
    // LD_DEBUG shows which file the loader took for each library.
    const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + lib_dir, "LD_DEBUG=libs"};
    return test::RunProcess({kAdapter, "install", state_}, &env);
  }

  bool Installed() const { return std::filesystem::exists(install_ + "/teleport/teleport"); }
  bool Recorded() const { return test::ReadFile(state_).find(install_ + "/teleport/teleport") != std::string::npos; }

  test::TempDir dir_;
  const std::string install_ = dir_ / "opt";
  const std::string archive_ = dir_ / "teleport-v1.tar.gz";
  const std::string sum_ = archive_ + ".sha256";
  const std::string state_ = dir_ / "state.json";
};

TEST_F(ChecksumTest, AChecksumFileBesideTheArchiveMustMatchIt) {
  const std::string installed = "Teleport installed to " + install_ + "/teleport/teleport\n";
  const std::string sum = "teleport-v1.tar.gz.sha256";
  const std::string other = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  // The download step saved the publisher's file under another name.
  const std::string published = "teleport-v16.0.0-linux-amd64-bin.tar.gz";
  struct Case {
    std::string what;
    std::optional<std::string> sum;  // writes the checksum file
    std::string out;                 // the whole output; "" where `prefix` says it
    std::string prefix;
  } cases[] = {
      {"match", "sha256sum teleport-v1.tar.gz > " + sum, installed, ""},
      {"absent", std::nullopt, installed, ""},
      {"the publisher's line, another hash", "echo '" + other + "  " + published + "' > " + sum, "",
       "error uncompressing Teleport: checksum mismatch for teleport-v1.tar.gz: want " + other + ", got "},
      {"as OpenSSL 1.1 writes it",
       "echo \"SHA256(teleport-v1.tar.gz)= $(sha256sum teleport-v1.tar.gz | cut -c1-64)\" > " + sum, installed, ""},
      {"as OpenSSL 1.1 writes it for standard input, another hash", "echo '(stdin)= " + other + "' > " + sum, "",
       "error uncompressing Teleport: checksum mismatch for teleport-v1.tar.gz: want " + other + ", got "},
      {"a link to a cache entry that is gone", "ln -s cache/x " + sum,
       "error uncompressing Teleport: " + sum_ + ": a symbolic link to a missing file\n", ""},
  };
  for (const Case& c : cases) {
    Download(c.sum);
    const auto r = Install(archive_);
    const bool ok = c.out == installed;
    EXPECT_EQ(r.status, ok ? 0 : 1) << c.what;
    if (c.prefix.empty()) {
      EXPECT_EQ(r.out, c.out) << c.what;
    } else {
      EXPECT_TRUE(r.out.starts_with(c.prefix) && r.out.size() == c.prefix.size() + 65) << c.what << ": " << r.out;
    }
    EXPECT_EQ(Installed(), ok) << c.what << ": unpacked";
    EXPECT_EQ(Recorded(), ok) << c.what << ": recorded";
    EXPECT_FALSE(std::filesystem::exists(archive_)) << c.what << ": archive left";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sum_))) << c.what << ": checksum file left";
  }
}

TEST_F(ChecksumTest, ADebugLineSaysWhetherTheArchiveWasCheckedAndOnlyWhenAskedFor) {
  const std::string installed = "Teleport installed to " + install_ + "/teleport/teleport";
  const std::string checked = "Teleport installation archive checked against " + sum_;
  const std::string unchecked = "Teleport installation archive not checked: no checksum file " + sum_;
  const std::string console = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+ \[Teleport Downloader\] )";
  struct Case {
    std::string what;
    bool sum;
    std::string log;
    std::string out;  // a pattern
  } cases[] = {
      {"plain, checked", true, "", installed + "\n"},
      {"plain, debug asked, checked", true, R"("debug":true)", checked + "\n" + installed + "\n"},
      {"plain, debug asked, no checksum file", false, R"("debug":true)", unchecked + "\n" + installed + "\n"},
      {"console, checked", true, R"("newlog":true)", console + "INFO: " + installed + "\n"},
      {"console, debug asked, checked", true, R"("newlog":true,"debug":true)",
       console + "DEBUG: " + checked + "\n" + console + "INFO: " + installed + "\n"},
  };
  for (const Case& c : cases) {
    Download(c.sum ? std::optional<std::string>("sha256sum teleport-v1.tar.gz > teleport-v1.tar.gz.sha256")
                   : std::nullopt);
    test::WriteFile(state_, R"({"data":{"bridge":{"log":{)" + c.log + R"(}},"teleport":{"install":{"directory":")" +
                                install_ + R"("}},"downloads":{"teleport":{"path":")" + archive_ + R"("}}}})");
    const auto r = test::RunProcess({kAdapter, "install", state_});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << c.what << ": " << r.out;
  }
}

TEST_F(ChecksumTest, WithoutIsalAGzipReleaseInstallsThroughZlibAndWithoutBothFailsSayingSo) {
  const std::string installed = "Teleport installed to " + install_ + "/teleport/teleport\n";
  const std::string no_isal = TPA_NO_ISAL_DIR;  // empty where the build never opens ISA-L
  const std::string no_zlib = TPA_NO_ZLIB_DIR;  // empty where zlib is linked in
  struct Case {
    std::string what;
    std::vector<std::string> stand_ins;  // for LD_LIBRARY_PATH; empty ones are left out
    std::string prefix;                  // of the output, a single line
  } cases[] = {
      {"without ISA-L", {no_isal}, installed},
      {"without ISA-L or zlib", {no_isal, no_zlib}, "error uncompressing Teleport: gzip: cannot load libz.so.1: "},
  };
  for (const Case& c : cases) {
    const bool ok = c.prefix == installed;
    if (!ok && no_zlib.empty()) continue;  // zlib is linked in: it cannot be missing
    std::string lib_dir;
    // Joins the directories with colons, so "a" and "b" give "a:b". Empty ones are skipped because
    // the loader reads an empty entry as the current directory. If none are left, Install runs
    // without any loader settings.
    for (const std::string& dir : c.stand_ins) {
      if (!dir.empty()) lib_dir += (lib_dir.empty() ? "" : ":") + dir;
    }
    Download("sha256sum teleport-v1.tar.gz > teleport-v1.tar.gz.sha256");
    const auto r = Install(archive_, lib_dir);
    EXPECT_EQ(r.status, ok ? 0 : 1) << c.what << ": " << r.out;
    // The first line feed is also the last character, so the output is a single line.
    EXPECT_TRUE(r.out.starts_with(c.prefix) && r.out.find('\n') == r.out.size() - 1) << c.what << ": " << r.out;
    EXPECT_EQ(Installed(), ok) << c.what << ": unpacked";
    EXPECT_EQ(Recorded(), ok) << c.what << ": recorded";
    EXPECT_FALSE(std::filesystem::exists(archive_)) << c.what << ": archive left";
    EXPECT_FALSE(std::filesystem::exists(sum_)) << c.what << ": checksum file left";
    for (const std::string& dir : c.stand_ins) {
      if (!dir.empty()) {
        EXPECT_NE(r.err.find("trying file=" + dir + "/"), std::string::npos) << c.what << ": " << r.err;
      }
    }
  }
}

TEST_F(ChecksumTest, WithoutLibcryptoOnlyAnArchiveWithAChecksumFileFails) {
  const std::string no_crypto = TPA_NO_CRYPTO_DIR;
  if (no_crypto.empty()) GTEST_SKIP() << "this build links libcrypto in";

  Download("sha256sum teleport-v1.tar.gz > teleport-v1.tar.gz.sha256");
  auto r = Install(archive_, no_crypto);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("error uncompressing Teleport: cannot check teleport-v1.tar.gz against its checksum: "
                                "cannot load libcrypto.so.3: "))
      << r.out;
  EXPECT_FALSE(Installed());
  // Being unable to check still counts as a failed install that removes both files.
  EXPECT_FALSE(std::filesystem::exists(archive_));
  EXPECT_FALSE(std::filesystem::exists(sum_));

  Download(std::nullopt);
  r = Install(archive_, no_crypto);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Installed());
}

TEST_F(ChecksumTest, AnArchivePathWithANulByteIsRefusedAndNothingIsRemoved) {
  // Cut at the NUL, the archive's path and its checksum file's would both name this file.
  const std::string precious = dir_ / "precious";
  test::WriteFile(precious, "keep");
  const auto r = Install(precious + "\\u0000.tar");
  EXPECT_EQ(r.status, 1);
  // One line of the text a line: clang-format 14 would break them at each +.
  // clang-format off
  EXPECT_EQ(r.out, "error uncompressing Teleport: open " + precious + "\\x00.tar: invalid argument\n"
                   "failed to remove Teleport installation archive: remove " + precious + "\\x00.tar: invalid argument\n"
                   "failed to remove Teleport checksum file: remove " + precious + "\\x00.tar.sha256: invalid argument\n");
  // clang-format on
  EXPECT_EQ(test::ReadFile(precious), "keep");
}

}  // namespace
}  // namespace tpa
