#include "archive/tar_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "archive/test_support.h"
#include "platform/fd.h"

// The test binary counts the heap bytes it holds, so that a test can see the
// most that reading an archive held at once. The tests run on one thread.
namespace heap {
std::size_t live = 0;
std::size_t peak = 0;
}  // namespace heap

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  heap::live += malloc_usable_size(p);
  heap::peak = std::max(heap::peak, heap::live);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heap::live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace tpa::archive {
namespace {

using testing::EndMarker;
using testing::Entry;
using testing::PaxData;
using testing::Raw;
using testing::Sh;
using testing::StringStream;
using testing::TempDir;

struct Seen {
  char flag;
  std::string name;
  std::string link;
  std::string data;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{'" << (s.flag ? s.flag : '?') << "' " << s.name << " -> " << s.link << " ("
            << s.data.size() << " bytes)}";
}

// Every entry of the archive, or the reader's error text after those read.
struct Listing {
  std::vector<Seen> entries;
  std::string error;
};

Listing List(ByteStream& in) {
  Listing out;
  TarReader tar(in);
  for (;;) {
    Result<bool> next = tar.Next();
    if (!next.ok()) {
      out.error = next.error().message();
      return out;
    }
    if (!*next) return out;
    Result<std::string> data = testing::ReadAll(tar.data());
    if (!data.ok()) {
      out.error = data.error().message();
      return out;
    }
    const TarHeader& h = tar.header();
    EXPECT_EQ(static_cast<std::int64_t>(data->size()), h.size) << h.name;
    out.entries.push_back({h.type_flag, h.name, h.link_name, *data});
  }
}

Listing ListFile(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  FdReader in(fd.get(), path);
  return List(in);
}

// Each archive is read from streams that hand out a few bytes at a time, and
// from a file, read ahead at offsets.
void ExpectListing(const std::string& bytes, const Listing& want, const std::string& label) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{512}, SIZE_MAX}) {
    StringStream in(bytes, chunk);
    Listing got = List(in);
    EXPECT_EQ(got.entries, want.entries) << label << " (chunk " << chunk << ")";
    EXPECT_EQ(got.error, want.error) << label << " (chunk " << chunk << ")";
  }
  TempDir tmp;
  testing::WriteFile(tmp / "a.tar", bytes);
  Listing got = ListFile(tmp / "a.tar");
  EXPECT_EQ(got.entries, want.entries) << label << " (file)";
  EXPECT_EQ(got.error, want.error) << label << " (file)";
}

const std::string kDeep = "d/" + std::string(60, 'x') + "/" + std::string(60, 'y');

TEST(TarReader, ReadsWhatGnuTarWritesInEachFormat) {
  TempDir tmp;
  Sh("cd " + tmp.path() + " && mkdir -p src/d/" + std::string(60, 'x') + " && printf hello > src/d/f" +
     " && ln -s f src/d/l && printf deep > src/" + kDeep + " && ln -s " + std::string(60, 'x') + "/" +
     std::string(60, 'y') + " src/d/k");
  struct Case {
    const char* format;
    bool long_names;  // names over 100 bytes
    bool long_links;  // link targets over 100 bytes
  } cases[] = {{"gnu", true, true},
               {"oldgnu", true, true},
               {"posix", true, true},
               {"ustar", true, false},
               {"v7", false, false}};
  for (const Case& c : cases) {
    std::string members = "d d/f d/l";
    std::vector<Seen> want = {{'5', "d/", "", ""}, {'0', "d/f", "", "hello"}, {'2', "d/l", "f", ""}};
    if (c.long_names) {
      members += " d/" + std::string(60, 'x') + " " + kDeep;
      want.push_back({'5', "d/" + std::string(60, 'x') + "/", "", ""});
      want.push_back({'0', kDeep, "", "deep"});
    }
    if (c.long_links) {
      members += " d/k";
      want.push_back({'2', "d/k", std::string(60, 'x') + "/" + std::string(60, 'y'), ""});
    }
    std::string out = tmp / (std::string(c.format) + ".tar");
    Sh("cd " + tmp.path() + "/src && tar --format=" + c.format + " --no-recursion -cf " + out + " " + members);
    Listing got = ListFile(out);
    EXPECT_EQ(got.entries, want) << c.format;
    EXPECT_EQ(got.error, "") << c.format;
    ExpectListing(testing::ReadFile(out), {want, ""}, c.format);
  }
}

TEST(TarReader, ReadsWhatPythonTarfileWrites) {
  TempDir tmp;
  const std::string long_name = "p/" + std::string(150, 'n') + "/\xc3\xa9t\xc3\xa9";
  const std::string long_link = std::string(120, 'l');
  for (const char* format : {"GNU_FORMAT", "PAX_FORMAT"}) {
    std::string out = tmp / (std::string(format) + ".tar");
    Sh("python3 - <<'PY'\n"
       "import io, tarfile\n"
       "t = tarfile.open('" + out + "', 'w', format=tarfile." + format + ")\n"
       "i = tarfile.TarInfo('" + long_name + "'); i.size = 3; i.uid = 10**9\n"
       "t.addfile(i, io.BytesIO(b'abc'))\n"
       "i = tarfile.TarInfo('p/link'); i.type = tarfile.SYMTYPE; i.linkname = '" + long_link + "'\n"
       "t.addfile(i)\n"
       "t.close()\n"
       "PY");
    std::vector<Seen> want = {{'0', long_name, "", "abc"}, {'2', "p/link", long_link, ""}};
    EXPECT_EQ(ListFile(out).entries, want) << format;
  }
}

TEST(TarReader, HandsOverAPaxGlobalHeaderAsAnEntryOfItsOwn) {
  TempDir tmp;
  std::string out = tmp / "g.tar";
  Sh("python3 - <<'PY'\n"
     "import io, tarfile\n"
     "t = tarfile.open('" + out + "', 'w', format=tarfile.PAX_FORMAT, pax_headers={'comment': 'release'})\n"
     "i = tarfile.TarInfo('f'); i.size = 1\n"
     "t.addfile(i, io.BytesIO(b'x'))\n"
     "t.close()\n"
     "PY");
  Listing got = ListFile(out);
  ASSERT_EQ(got.entries.size(), 2u);
  EXPECT_EQ(got.entries[0].flag, 'g');
  EXPECT_EQ(got.entries[0].name, "././@PaxHeader");
  EXPECT_EQ(got.entries[1], (Seen{'0', "f", "", "x"}));
}

TEST(TarReader, ReadsPaxSparseFilesWithTheirHolesAsZeros) {
  TempDir tmp;
  // Data at 1 MiB and 2 MiB of a 4 MiB file, holes elsewhere.
  Sh("cd " + tmp.path() + " && truncate -s 4M sp && printf middle | dd of=sp bs=1 seek=1048576 conv=notrunc" +
     " 2>/dev/null && printf tail | dd of=sp bs=1 seek=2097152 conv=notrunc 2>/dev/null");
  const std::string want = testing::ReadFile(tmp / "sp");
  for (const char* version : {"0.0", "0.1", "1.0"}) {
    std::string out = tmp / ("sp" + std::string(version) + ".tar");
    Sh("cd " + tmp.path() + " && tar --format=posix --sparse --sparse-version=" + version + " -cf " + out + " sp");
    Listing got = ListFile(out);
    ASSERT_EQ(got.entries.size(), 1u) << version << got.error;
    EXPECT_EQ(got.entries[0].flag, '0') << version;
    EXPECT_EQ(got.entries[0].name, "sp") << version;
    EXPECT_TRUE(got.entries[0].data == want) << version;
  }
  // The old GNU form keeps its own flag, and what follows it is still found.
  Sh("cd " + tmp.path() + " && printf z > z && tar --format=gnu --sparse -cf S.tar sp z");
  Listing got = ListFile(tmp / "S.tar");
  ASSERT_EQ(got.entries.size(), 2u) << got.error;
  EXPECT_EQ(got.entries[0].flag, 'S');
  EXPECT_EQ(got.entries[1], (Seen{'0', "z", "", "z"}));
}

std::string Base256(std::int64_t v) {
  std::string f(12, '\0');
  for (int i = 11; i >= 1; --i, v >>= 8) f[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xff);
  f[0] = static_cast<char>(v < 0 ? 0xff : 0x80);  // v is now 0 or -1: the sign
  return f;
}

TEST(TarReader, HandMadeHeaders) {
  const std::string file = Entry(Raw("f").Data("data"));
  struct Case {
    const char* what;
    std::string archive;
    Listing want;
  } cases[] = {
      {"base-256 size", Entry(Raw("b").Data("12345").SizeField(Base256(5))) + EndMarker(),
       {{{'0', "b", "", "12345"}}, ""}},
      {"negative base-256 size", Entry(Raw("b").SizeField(Base256(-1))),
       {{}, "tar: negative size in the header at byte 0"}},
      {"bad checksum", file + Entry(Raw("g").BadChecksum()),
       {{{'0', "f", "", "data"}}, "tar: invalid header checksum at byte 1024"}},
      {"octal garbage in size", Entry(Raw("b").SizeField("12x")),
       {{}, "tar: invalid size field in the header at byte 0"}},
      {"no end marker", file, {{{'0', "f", "", "data"}}, ""}},
      {"one zero block, then the end", file + std::string(512, '\0'), {{{'0', "f", "", "data"}}, ""}},
      {"a zero block, then a header", file + std::string(512, '\0') + file,
       {{{'0', "f", "", "data"}}, "tar: invalid header at byte 1536: a zero block is followed by data"}},
      {"cut inside a header", file + file.substr(0, 300),
       {{{'0', "f", "", "data"}}, "tar: unexpected end of archive in the header at byte 1024"}},
      {"cut inside the data", file.substr(0, 514), {{}, "tar: unexpected end of archive in the data of \"f\""}},
      {"cut inside the padding", file.substr(0, 600), {{{'0', "f", "", "data"}}, "tar: unexpected end of archive in the data of \"f\""}},
      {"old-style flags", Entry(Raw("a").Flag('\0').Data("A")) + Entry(Raw("b/").Flag('\0')),
       {{{'0', "a", "", "A"}, {'5', "b/", "", ""}}, ""}},
      {"ustar prefix", Entry(Raw("n").Prefix("p/q")), {{{'0', "p/q/n", "", ""}}, ""}},
      {"links and devices carry no data",
       Entry(Raw("h").Flag('1').Link("f").SizeField(testing::Octal(3, 12))) + file,
       {{{'1', "h", "f", ""}, {'0', "f", "", "data"}}, ""}},
      {"pax records", Entry(Raw("x").Flag('x').Data(PaxData({{"path", "long/name"}, {"linkpath", "t"}}))) +
                          Entry(Raw("short").Flag('2')),
       {{{'2', "long/name", "t", ""}}, ""}},
      {"pax size over the header's", Entry(Raw("x").Flag('x').Data(PaxData({{"size", "3"}}))) +
                                         Entry(Raw("f").Data("abc").SizeField(testing::Octal(0, 12))),
       {{{'0', "f", "", "abc"}}, ""}},
      {"GNU long name and link", Entry(Raw("././@LongLink").Flag('L').Data(std::string("N", 1) + '\0')) +
                                     Entry(Raw("././@LongLink").Flag('K').Data("T")) +
                                     Entry(Raw("n").Flag('2').Link("t")),
       {{{'2', "N", "T", ""}}, ""}},
      {"GNU long name filling whole blocks",
       Entry(Raw("././@LongLink").Flag('L').Data(std::string(511, 'n') + '\0')) + Entry(Raw("n").Data("x")) + file,
       {{{'0', std::string(511, 'n'), "", "x"}, {'0', "f", "", "data"}}, ""}},
      {"global header first", Entry(Raw("pax_global_header").Flag('g').Data(PaxData({{"comment", "c"}}))) + file,
       {{{'g', "pax_global_header", "", PaxData({{"comment", "c"}})}, {'0', "f", "", "data"}}, ""}},
      {"extended header, then the end", file + Entry(Raw("x").Flag('x').Data(PaxData({{"path", "p"}}))) + EndMarker(),
       {{{'0', "f", "", "data"}}, "tar: archive ends after an extended header"}},
      {"malformed pax record", Entry(Raw("x").Flag('x').Data("99 path=p\n")) + file,
       {{}, "tar: invalid pax record in the extended header at byte 0"}},
      {"NUL inside a pax path", Entry(Raw("x").Flag('x').Data(PaxData({{"path", std::string("a\0b", 3)}}))) + file,
       {{}, "tar: invalid pax record in the extended header at byte 0"}},
      {"a long name larger than any path",
       Entry(Raw("././@LongLink").Flag('L').SizeField(Base256(std::int64_t{1} << 40))),
       {{}, "tar: GNU long name header of 1099511627776 bytes at byte 0 is larger than 1048576 bytes"}},
      {"a declared size far past the input", Entry(Raw("huge").SizeField(Base256(std::int64_t{1} << 60))),
       {{}, "tar: unexpected end of archive in the data of \"huge\""}},
      {"sparse map that does not match the data",
       Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.major", "0"}, {"GNU.sparse.minor", "1"}, {"GNU.sparse.size", "10"},
                               {"GNU.sparse.map", "0,2,5,2"}}))) +
           Entry(Raw("s").Data("abc")),
       {{}, "tar: sparse map of \"s\" does not match its data"}},
      {"sparse regions out of order",
       Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.size", "10"}, {"GNU.sparse.map", "5,1,0,2"}}))) +
           Entry(Raw("s").Data("abc")),
       {{}, "tar: invalid sparse map in \"s\""}},
      {"sparse 0.1 by hand", Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.major", "0"}, {"GNU.sparse.minor", "1"},
                                                     {"GNU.sparse.name", "real"}, {"GNU.sparse.size", "8"},
                                                     {"GNU.sparse.map", "1,2,6,1"}}))) +
                                 Entry(Raw("GNUSparseFile.1/real").Data("abc")),
       {{{'0', "real", "", std::string("\0ab\0\0\0c\0", 8)}}, ""}},
      {"old GNU sparse with an extension block",
       Entry(Raw("s").Flag('S').Data("xy").Gnu().ExtraBlocks(1)) + file,
       {{{'S', "s", "", "xy"}, {'0', "f", "", "data"}}, ""}},
  };
  for (const Case& c : cases) ExpectListing(c.archive, c.want, c.what);
}

TEST(TarReader, ReadsSparse1MapsSpanningSeveralBlocks) {
  // 300 one-byte regions: the map needs more than one block.
  std::string map = "300\n";
  std::string stored;
  std::string want(3000, '\0');
  for (int i = 0; i < 300; ++i) {
    map += std::to_string(i * 10) + "\n1\n";
    stored += static_cast<char>('a' + i % 26);
    want[static_cast<std::size_t>(i * 10)] = static_cast<char>('a' + i % 26);
  }
  std::string data = testing::Padded(map) + stored;
  std::string archive =
      Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.major", "1"}, {"GNU.sparse.minor", "0"}, {"GNU.sparse.name", "s"},
                              {"GNU.sparse.realsize", "3000"}}))) +
      Entry(Raw("GNUSparseFile.0/s").Data(data)) + EndMarker();
  ExpectListing(archive, {{{'0', "s", "", want}}, ""}, "sparse 1.0");
}

}  // namespace
}  // namespace tpa::archive
