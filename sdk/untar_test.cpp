#include "tpa/sdk/untar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tpa/archive/test_support.h"
#include "tpa/platform/internal/fd.h"

namespace tpa::sdk {
namespace {

namespace fs = std::filesystem;
using archive::testing::EndMarker;
using archive::testing::Entry;
using archive::testing::Raw;
using archive::testing::ReadFile;
using archive::testing::SampleData;
using archive::testing::Sh;
using archive::testing::TempDir;
using archive::testing::WriteFile;

// Every entry below `dir`, sorted: "d/" for a directory, "d/f: MODE DATA" for a
// regular file (its size and a hash for a long one), "d/l -> TARGET" for a link.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code none;
  for (const auto& e : fs::recursive_directory_iterator(dir, none)) {
    const std::string rel = fs::relative(e.path(), dir);
    const fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st)) {
      out.push_back(rel + " -> " + fs::read_symlink(e.path()).string());
    } else if (fs::is_directory(st)) {
      out.push_back(rel + "/");
    } else if (fs::is_regular_file(st)) {
      const std::string data = ReadFile(e.path());
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.permissions()));
      out.push_back(rel + ": " + mode + " " +
                    (data.size() <= 64 ? data : std::to_string(data.size()) + " bytes, hash " +
                                                    std::to_string(std::hash<std::string>{}(data))));
    } else {
      out.push_back(rel + ": neither a file, a directory nor a link");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

class UnTarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(022);
    dest_ = tmp_ / "dest";
    fs::create_directory(dest_);
    fs::create_directory(tmp_ / "outside");
    WriteFile(tmp_ / "outside/file", "secret");
  }
  void TearDown() override { ::umask(old_umask_); }

  // Writes the bytes as an archive file and returns its path.
  std::string Archive(const std::string& name, const std::string& bytes) {
    std::string path = tmp_ / name;
    WriteFile(path, bytes);
    return path;
  }

  // A release tree in tmp/src: teleport/teleport (executable, a few MiB),
  // teleport/README (0644), teleport/bin/tctl -> ../teleport.
  void MakeRelease() {
    Sh("mkdir -p " + (tmp_ / "src/teleport/bin"));
    WriteFile(tmp_ / "src/teleport/teleport", teleport_);
    WriteFile(tmp_ / "src/teleport/README", "read me\n");
    Sh("cd " + (tmp_ / "src/teleport") + " && chmod 0755 teleport && chmod 0644 README && ln -s ../teleport bin/tctl");
  }

  void ExpectRelease() {
    EXPECT_TRUE(ReadFile(dest_ + "/teleport/teleport") == teleport_);
    EXPECT_EQ(ReadFile(dest_ + "/teleport/README"), "read me\n");
    EXPECT_EQ(fs::read_symlink(dest_ + "/teleport/bin/tctl"), "../teleport");
    EXPECT_EQ(fs::status(dest_ + "/teleport/README").permissions(), fs::perms(0755));
  }

  std::vector<std::string> DestListing() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dest_)) out.push_back(fs::relative(e.path(), dest_));
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir tmp_;
  std::string dest_;
  std::string teleport_ = SampleData(3 << 20, 7);
  mode_t old_umask_ = 0;
};

TEST_F(UnTarTest, UnpacksReleaseArchivesMadeByGnuTar) {
  MakeRelease();
  const std::string src = tmp_ / "src";
  struct Case {
    const char* name;
    std::string make;  // shell commands run in tmp/src
  } cases[] = {
      {"plain.tar", "tar -cf ../plain.tar teleport"},
      {"release.tar.gz", "tar -cf - teleport | gzip -6 > ../release.tar.gz"},
      {"posix.tar", "tar --format=posix -cf ../posix.tar teleport"},
      // Two gzip members, split in the middle of the executable's data.
      {"members.tar.gz", "tar -cf ../m.tar teleport && head -c 1500000 ../m.tar | gzip > ../members.tar.gz &&"
                         " tail -c +1500001 ../m.tar | gzip >> ../members.tar.gz"},
      {"garbage.tar.gz", "tar -czf ../garbage.tar.gz teleport && printf 'trailing' >> ../garbage.tar.gz"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dest_);
    Sh("cd " + src + " && " + c.make);
    Error err = UnTar(tmp_ / c.name, dest_);
    EXPECT_TRUE(err.ok()) << c.name << ": " << err.message();
    ExpectRelease();
  }
}

TEST_F(UnTarTest, ChoosesTheStreamByTheExtensionAlone) {
  const std::string tar = Entry(Raw("f").Data("x")) + EndMarker();
  Sh("printf 'x' > " + (tmp_ / "f") + " && cd " + tmp_.path() + " && tar -czf gz-named.tar f && tar -cf tar-named.gz f");
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {Archive("a.tgz", tar), "Invalid file type: .tgz"},
      {Archive("a.TAR", tar), "Invalid file type: .TAR"},
      {Archive("a.zip", tar), "Invalid file type: .zip"},
      {Archive("archive", tar), "Invalid file type: "},
      {(fs::create_directory(tmp_ / "dir.d"), Archive("dir.d/archive", tar)), "Invalid file type: "},
      {tmp_ / "missing.zip", "open " + (tmp_ / "missing.zip") + ": no such file or directory"},
      {Archive("empty.tar", ""), ""},
      {Archive("empty.gz", ""), "gzip: empty input"},
      {tmp_ / "gz-named.tar", "tar: unexpected end of archive in the header at byte 0"},
      {tmp_ / "tar-named.gz", "gzip: invalid header"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnTar(c.path, dest_).message(), c.want) << c.path;
    EXPECT_TRUE(DestListing().empty()) << c.path;
  }
}

TEST_F(UnTarTest, StopsAtEntryKindsItDoesNotHandle) {
  for (char flag : {'1', '3', '4', '6', '7', 'S', 'V'}) {
    fs::remove_all(dest_);
    std::string path = Archive("kinds.tar", Entry(Raw("d/").Flag('5')) + Entry(Raw("d/f").Data("f")) +
                                                 Entry(Raw("d/x").Flag(flag).Link("f")) + EndMarker());
    EXPECT_EQ(UnTar(path, dest_).message(), std::string("UnTar: unknown type: ") + flag + " in d/x");
    EXPECT_EQ(ReadFile(dest_ + "/d/f"), "f") << flag;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ + "/d/x"))) << flag;
  }
  // A pax global header first, as some tools write: nothing is created.
  fs::remove_all(dest_);
  fs::create_directory(dest_);
  std::string global = Archive("g.tar", Entry(Raw("pax_global_header").Flag('g').Data("9 a=bc\n")) +
                                            Entry(Raw("f").Data("f")) + EndMarker());
  EXPECT_EQ(UnTar(global, dest_).message(), "UnTar: unknown type: g in pax_global_header");
  EXPECT_TRUE(DestListing().empty());
}

TEST_F(UnTarTest, UnpacksOverAnEarlierInstallAsIntoAnEmptyDirectory) {
  // What a re-run of a job or an upgrade in place meets: the tree of an
  // earlier install, with links where files are now and the reverse.
  MakeRelease();
  Sh("cd " + (tmp_ / "src") + " && tar -czf ../release.tar.gz teleport");
  const std::string release = ReadFile(tmp_ / "release.tar.gz");
  const std::string d = Entry(Raw("d/").Flag('5')) + Entry(Raw("d/sub/").Flag('5')) + Entry(Raw("d/f").Data("f"));
  const std::string file = Entry(Raw("d/x").Data("a file"));
  auto link = [](const char* name, const char* target) { return Entry(Raw(name).Flag('2').Link(target)); };
  const std::string links = link("d/x", "f") + link("d/y", "sub");
  struct Case {
    const char* what;
    std::string name;  // of both archives
    std::string first, second;
  } cases[] = {
      {"the same release twice", "r.tar.gz", release, release},
      {"the same links twice", "l.tar", d + links + EndMarker(), d + links + EndMarker()},
      {"a file replaced by a link", "fl.tar", d + file + EndMarker(), d + link("d/x", "f") + EndMarker()},
      {"a link replaced by a file", "lf.tar", d + link("d/x", "f") + EndMarker(), d + file + EndMarker()},
      {"a link to a directory replaced by a file", "df.tar", d + link("d/x", "sub") + EndMarker(),
       d + file + EndMarker()},
  };
  const std::string fresh = tmp_ / "fresh";
  for (const Case& c : cases) {
    fs::remove_all(dest_);
    fs::remove_all(fresh);
    const std::string second = Archive(c.name, c.second);
    Error err = UnTar(Archive("first-" + c.name, c.first), dest_);
    if (err.ok()) err = UnTar(second, dest_);
    EXPECT_TRUE(err.ok()) << c.what << ": " << err.message();
    EXPECT_TRUE(UnTar(second, fresh).ok()) << c.what;
    EXPECT_EQ(Tree(dest_), Tree(fresh)) << c.what;
  }
}

TEST_F(UnTarTest, EachEntryLandsInTheDirectoryItNames) {
  // Entries reach their directory from the previous entry's: a name that
  // begins with the previous directory's name is not below it.
  auto dir = [](const char* name) { return Entry(Raw(name).Flag('5')); };
  auto file = [](const char* name) { return Entry(Raw(name).Data(name)); };
  struct Case {
    const char* what;
    std::string archive;
    std::vector<std::string> want;
  } cases[] = {
      {"a sibling whose name the previous one begins", dir("a/") + file("a/x") + dir("ab/") + file("ab/y"),
       {"a/", "a/x: 0755 a/x", "ab/", "ab/y: 0755 ab/y"}},
      {"a sibling that begins the previous one's name", dir("ab/") + file("ab/y") + dir("a/") + file("a/x"),
       {"a/", "a/x: 0755 a/x", "ab/", "ab/y: 0755 ab/y"}},
      {"up and across", dir("a/b/c/") + file("a/b/c/f") + file("a/b/i") + dir("a/bc/") + file("a/bc/h") + file("a/g"),
       {"a/", "a/b/", "a/b/c/", "a/b/c/f: 0755 a/b/c/f", "a/b/i: 0755 a/b/i", "a/bc/", "a/bc/h: 0755 a/bc/h",
        "a/g: 0755 a/g"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dest_);
    Error err = UnTar(Archive("order.tar", c.archive + EndMarker()), dest_);
    EXPECT_TRUE(err.ok()) << c.what << ": " << err.message();
    EXPECT_EQ(Tree(dest_), c.want) << c.what;
  }
}

TEST_F(UnTarTest, ReportsFileSystemFailuresInItsOwnWords) {
  const std::string dest = dest_;
  ASSERT_TRUE(UnTar(Archive("d.tar", Entry(Raw("d/").Flag('5')) + Entry(Raw("d/f").Data("f")) + EndMarker()), dest).ok());
  struct Case {
    const char* what;
    std::string archive;
    std::string dir;
    std::string want;
  } cases[] = {
      {"a file before its directory", Entry(Raw("teleport/teleport").Data("t")) + EndMarker(), dest,
       "failed to create file: open " + dest + "/teleport/teleport: no such file or directory"},
      {"a file over a directory", Entry(Raw("d").Data("t")) + EndMarker(), dest,
       "failed to create file: open " + dest + "/d: is a directory"},
      {"a directory through a file", Entry(Raw("d/f/sub/").Flag('5')) + EndMarker(), dest,
       "failed to create directory: mkdir " + dest + "/d/f: not a directory"},
      {"a link into a missing directory", Entry(Raw("none/l").Flag('2').Link("x")) + EndMarker(), dest,
       "failed to create symlink: symlink x " + dest + "/none/l: no such file or directory"},
      {"a file into a missing target", Entry(Raw("f").Data("t")) + EndMarker(), dest + "/new",
       "failed to create file: open " + dest + "/new/f: no such file or directory"},
      {"a directory into a missing target", Entry(Raw("./teleport/").Flag('5')) + EndMarker(), dest + "/new/deeper", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnTar(Archive("case.tar", c.archive), c.dir).message(), c.want) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(dest_ + "/new/deeper/teleport"));
}

TEST_F(UnTarTest, CreatesFilesRunnableAndCutToTheirNewLength) {
  WriteFile(dest_ + "/long", std::string(10000, 'o'));
  ::chmod((dest_ + "/long").c_str(), 0600);
  std::string path = Archive("m.tar", Entry(Raw("new").Data("fresh")) + Entry(Raw("long").Data("short")) + EndMarker());
  ASSERT_TRUE(UnTar(path, dest_).ok());
  EXPECT_EQ(ReadFile(dest_ + "/long"), "short");
  EXPECT_EQ(fs::status(dest_ + "/long").permissions(), fs::perms(0600));  // an existing file keeps its permission
  EXPECT_EQ(fs::status(dest_ + "/new").permissions(), fs::perms(0755));
}

TEST_F(UnTarTest, RefusesNamesAndLinkTargetsThatLeadOutside) {
  const std::string out = "its path leads outside the target directory";
  struct Case {
    std::string archive;
    std::string want;
  } cases[] = {
      {Entry(Raw("../x").Data("x")), "UnTar: refusing entry \"../x\": " + out},
      {Entry(Raw("a/../../x").Flag('5')), "UnTar: refusing entry \"a/../../x\": " + out},
      {Entry(Raw("/etc/x").Data("x")), "UnTar: refusing entry \"/etc/x\": " + out},
      {Entry(Raw("/etc/x").Flag('3')), "UnTar: refusing entry \"/etc/x\": " + out},
      {Entry(Raw("l").Flag('2').Link("/usr/bin")),
       "UnTar: refusing entry \"l\": its link target \"/usr/bin\" leads outside the target directory"},
      {Entry(Raw("l").Flag('2').Link("../x")),
       "UnTar: refusing entry \"l\": its link target \"../x\" leads outside the target directory"},
      {Entry(Raw("l").Flag('2').Link("..")),
       "UnTar: refusing entry \"l\": its link target \"..\" leads outside the target directory"},
      {Entry(Raw("a/l").Flag('2').Link("../../x")),
       "UnTar: refusing entry \"a/l\": its link target \"../../x\" leads outside the target directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnTar(Archive("bad.tar", c.archive + EndMarker()), dest_).message(), c.want);
    EXPECT_TRUE(DestListing().empty()) << c.want;
  }
  EXPECT_FALSE(fs::exists(tmp_ / "x"));
  // Inside after all: accepted.
  std::string fine = Archive("fine.tar", Entry(Raw("./").Flag('5')) + Entry(Raw("./teleport/").Flag('5')) +
                                             Entry(Raw("teleport/up").Flag('2').Link("../teleport")) + EndMarker());
  EXPECT_TRUE(UnTar(fine, dest_).ok());
  EXPECT_TRUE(fs::is_directory(dest_ + "/teleport"));
}

TEST_F(UnTarTest, KeepsEveryPathBeneathTheTargetWhateverTheLinks) {
  const std::string via = "it resolves through a symbolic link to outside the target directory";
  // Already in the target: links pointing out of it.
  fs::create_symlink(tmp_ / "outside", dest_ + "/lib");
  fs::create_symlink(tmp_ / "outside/file", dest_ + "/exe");
  struct Case {
    const char* what;
    std::string archive;
    std::string want;
  } cases[] = {
      {"a chain of links", Entry(Raw("p").Flag('2').Link(".")) + Entry(Raw("p/q").Flag('2').Link("../outside")) +
                               Entry(Raw("q/file").Data("pwned")),
       "UnTar: refusing entry \"q/file\": " + via},
      {"the same chain, walked", Entry(Raw("p2").Flag('2').Link(".")) + Entry(Raw("p2/q2").Flag('2').Link("../outside")) +
                                     Entry(Raw("p2/q2/").Flag('5')) ,
       "UnTar: refusing entry \"p2/q2/\": " + via},
      {"a directory up a link", Entry(Raw("d/").Flag('5')) + Entry(Raw("d/up").Flag('2').Link("..")) +
                                    Entry(Raw("d/up/up2").Flag('2').Link("..")) + Entry(Raw("d/up/up2/outside/new").Data("x")),
       "UnTar: refusing entry \"d/up/up2/outside/new\": " + via},
      {"a file through an existing link", Entry(Raw("lib/new").Data("x")), "UnTar: refusing entry \"lib/new\": " + via},
      {"a directory through an existing link", Entry(Raw("lib/sub/").Flag('5')),
       "UnTar: refusing entry \"lib/sub/\": " + via},
      {"a link through an existing link", Entry(Raw("lib/l").Flag('2').Link("x")), "UnTar: refusing entry \"lib/l\": " + via},
      // A file entry replaces the link itself and never writes through it.
      {"a file over an existing link", Entry(Raw("exe").Data("x")), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnTar(Archive("evil.tar", c.archive + EndMarker()), dest_).message(), c.want) << c.what;
  }
  EXPECT_EQ(ReadFile(tmp_ / "outside/file"), "secret");
  EXPECT_EQ(ReadFile(dest_ + "/exe"), "x");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_ + "/exe")));
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(tmp_ / "outside")) outside.push_back(e.path().filename());
  EXPECT_EQ(outside, std::vector<std::string>{"file"});

  // Links that stay inside are followed: a directory reached through one gets the entries.
  std::string alias = Archive("alias.tar", Entry(Raw("real/").Flag('5')) + Entry(Raw("alias").Flag('2').Link("real")) +
                                               Entry(Raw("alias/f").Data("via alias")) + Entry(Raw("alias/sub/").Flag('5')) +
                                               EndMarker());
  ASSERT_TRUE(UnTar(alias, dest_).ok());
  EXPECT_EQ(ReadFile(dest_ + "/real/f"), "via alias");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dest_ + "/real/sub")));
}

TEST_F(UnTarTest, ACorruptOrShortDownloadNeverPassesAsSuccess) {
  MakeRelease();
  Sh("cd " + (tmp_ / "src") + " && tar -czf ../ok.tar.gz teleport && tar -cf ../ok.tar teleport");
  const std::string gz = ReadFile(tmp_ / "ok.tar.gz");
  const std::string tar = ReadFile(tmp_ / "ok.tar");
  std::string bad_crc = gz;
  bad_crc[bad_crc.size() - 8] ^= 1;  // the tar end marker was read long before
  struct Case {
    const char* what;
    std::string path;
    std::string want;
  } cases[] = {
      {"CRC-32 wrong", Archive("crc.tar.gz", bad_crc), "gzip: checksum mismatch in member 1"},
      {"gzip cut short", Archive("cut.tar.gz", gz.substr(0, gz.size() / 2)),
       "failed to copy file: gzip: unexpected end of stream"},
      {"gzip cut in the trailer", Archive("trailer.tar.gz", gz.substr(0, gz.size() - 2)), "gzip: unexpected end of stream"},
      {"tar cut short", Archive("cut.tar", tar.substr(0, 2 << 20)),
       "failed to copy file: tar: unexpected end of archive in the data of \"teleport/teleport\""},
      {"garbage", Archive("garbage.tar", SampleData(4096)), "tar: invalid header checksum at byte 0"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dest_);
    EXPECT_EQ(UnTar(c.path, dest_).message(), c.want) << c.what;
  }
}

TEST_F(UnTarTest, WritesSparseFilesWithHolesThatReadAsZeros) {
  Sh("cd " + tmp_.path() + " && truncate -s 3M sp && printf data | dd of=sp bs=1 seek=1048576 conv=notrunc 2>/dev/null" +
     " && tar --format=posix --sparse -cf sparse.tar sp");
  // Over an older, longer file whose bytes must not show through the holes.
  WriteFile(dest_ + "/sp", std::string(4 << 20, 'o'));
  ASSERT_TRUE(UnTar(tmp_ / "sparse.tar", dest_).ok());
  EXPECT_TRUE(ReadFile(dest_ + "/sp") == ReadFile(tmp_ / "sp"));
  struct stat st;
  ASSERT_EQ(::stat((dest_ + "/sp").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);

  // A declared size no file system holds fails at once rather than writing zeros for ever.
  std::string absurd = Archive("absurd.tar", Entry(Raw("x").Flag('x').Data(archive::testing::PaxData(
                                                 {{"GNU.sparse.major", "0"}, {"GNU.sparse.minor", "1"},
                                                  {"GNU.sparse.size", "4611686018427387904"}, {"GNU.sparse.map", ""}}))) +
                                                 Entry(Raw("huge")) + EndMarker());
  EXPECT_EQ(UnTar(absurd, dest_).message(), "failed to copy file: write " + dest_ + "/huge: file too large");
}

TEST_F(UnTarTest, AnEmptyTargetMeansTheWorkingDirectory) {
  std::string path = Archive("wd.tar", Entry(Raw("teleport/").Flag('5')) + Entry(Raw("teleport/teleport").Data("t")) +
                                           EndMarker());
  std::string before = fs::current_path();
  fs::current_path(dest_);
  Error err = UnTar(path, "");
  fs::current_path(before);
  EXPECT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(ReadFile(dest_ + "/teleport/teleport"), "t");
}

TEST_F(UnTarTest, CreateFileWithReaderCopiesFromAnyStream) {
  // From a pipe the kernel copy is refused, and the bytes go through the buffer.
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  platform::UniqueFd read_end(p[0]);
  {
    platform::UniqueFd write_end(p[1]);
    ASSERT_EQ(::write(write_end.get(), "from a pipe", 11), 11);
  }
  WriteFile(dest_ + "/f", std::string(100, 'o'));
  archive::FdReader pipe(read_end.get(), "pipe");
  EXPECT_TRUE(createFileWithReader(dest_ + "/f", pipe).ok());
  EXPECT_EQ(ReadFile(dest_ + "/f"), "from a pipe");

  archive::testing::StringStream none("");
  EXPECT_EQ(createFileWithReader(dest_ + "/no/f", none).message(),
            "failed to create file: open " + dest_ + "/no/f: no such file or directory");
}

}  // namespace
}  // namespace tpa::sdk
