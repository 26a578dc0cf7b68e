#include "tpa/archive/tar_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tpa/platform/internal/fd.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/tar_fixtures.h"
#include "tpa/tests/support/temp_dir.h"

// The test binary counts the heap bytes it holds, so that a test can see the
// most that reading an archive held at once. The tests run on one thread.
namespace heap {
// Counted in usable sizes as malloc reports them, not in requested sizes, so that delete can take
// off exactly what new added without storing a size of its own.
std::size_t live = 0;
// The highest value `live` has reached since the last reset. Drain sets it back to `live` before
// it measures.
std::size_t peak = 0;
}  // namespace heap

// Replaces the global operator for the whole binary, so allocations inside the standard library
// and the reader count as well. A request for 0 bytes becomes 1, since malloc(0) may return null,
// which would be taken here for running out of memory.
void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  heap::live += malloc_usable_size(p);
  heap::peak = std::max(heap::peak, heap::live);
  return p;
}
// The array and sized forms all end in the two plain ones, so each allocation is added once and
// taken off once.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be asked for before the free; afterwards the pointer may no longer be passed
  // to malloc_usable_size.
  heap::live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The size the compiler passes is ignored: it is the requested size, which may be smaller than the
// usable size added in new, and `live` would drift upwards.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace tpa::archive {
namespace {

using test::EndMarker;
using test::Entry;
using test::PaxData;
using test::Raw;
using test::Sh;
using test::StringStream;
using test::TempDir;

struct Seen {
  char flag;
  std::string name;
  std::string link;
  std::string data;
  // Memberwise equality, which also lets EXPECT_EQ compare whole vectors of entries.
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{'" << (s.flag ? s.flag : '?') << "' " << s.name << " -> " << s.link << " (" << s.data.size()
            << " bytes)}";
}

// Every entry of the archive, or the reader's error text after those read.
struct Listing {
  std::vector<Seen> entries;
  // Empty when the archive was read to its end without an error.
  std::string error;
};

// With `read_data` false every entry's data is left for Next to pass over.
Listing List(ByteStream& in, bool read_data = true) {
  Listing out;
  TarReader tar(in);
  for (;;) {
    Result<bool> next = tar.Next();
    if (!next.ok()) {
      out.error = next.error().message();
      return out;
    }
    if (!*next) return out;
    if (!read_data) {
      out.entries.push_back({tar.header().type_flag, tar.header().name, tar.header().link_name, ""});
      continue;
    }
    Result<std::string> data = test::ReadAll(tar.data());
    if (!data.ok()) {
      out.error = data.error().message();
      return out;
    }
    const TarHeader& h = tar.header();
    EXPECT_EQ(static_cast<std::int64_t>(data->size()), h.size) << h.name;
    out.entries.push_back({h.type_flag, h.name, h.link_name, *data});
  }
}

Listing ListFile(const std::string& path, bool read_data = true) {
  // Declared before the FdReader, which is given just the descriptor number, so the file stays
  // open until the reader is gone.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  FdReader in(fd.get(), path);
  return List(in, read_data);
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
  test::WriteFile(tmp / "a.tar", bytes);
  Listing got = ListFile(tmp / "a.tar");
  EXPECT_EQ(got.entries, want.entries) << label << " (file)";
  EXPECT_EQ(got.error, want.error) << label << " (file)";
  // Passed over unread, a stream and a file (where data is jumped over) end alike.
  StringStream in(bytes, 512);
  const Listing streamed = List(in, false);
  const Listing jumped = ListFile(tmp / "a.tar", false);
  EXPECT_EQ(jumped.entries, streamed.entries) << label << " (passed over)";
  EXPECT_EQ(jumped.error, streamed.error) << label << " (passed over)";
}

// 123 bytes, too long for the 100-byte name field, but with a slash at which ustar can split it
// into a 62-byte prefix and a 60-byte name.
const std::string kDeep = "d/" + std::string(60, 'x') + "/" + std::string(60, 'y');

TEST(TarReader, ReadsWhatGnuTarWritesInEachFormat) {
  TempDir tmp;
  ASSERT_TRUE(Sh("cd " + tmp.path() + " && mkdir -p src/d/" + std::string(60, 'x') + " && printf hello > src/d/f" +
                 " && ln -s f src/d/l && printf deep > src/" + kDeep + " && ln -s " + std::string(60, 'x') + "/" +
                 std::string(60, 'y') + " src/d/k"));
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
    ASSERT_TRUE(
        Sh("cd " + tmp.path() + "/src && tar --format=" + c.format + " --no-recursion -cf " + out + " " + members));
    Listing got = ListFile(out);
    EXPECT_EQ(got.entries, want) << c.format;
    EXPECT_EQ(got.error, "") << c.format;
    ExpectListing(test::ReadFile(out), {want, ""}, c.format);
  }
}

TEST(TarReader, ReadsWhatPythonTarfileWrites) {
  TempDir tmp;
  const std::string long_name = "p/" + std::string(150, 'n') + "/\xc3\xa9t\xc3\xa9";
  const std::string long_link = std::string(120, 'l');
  for (const char* format : {"GNU_FORMAT", "PAX_FORMAT"}) {
    std::string out = tmp / (std::string(format) + ".tar");
    // One line of the script a line: clang-format 14 would break them at each +.
    // clang-format off
    ASSERT_TRUE(Sh("python3 - <<'PY'\n"
       "import io, tarfile\n"
       "t = tarfile.open('" + out + "', 'w', format=tarfile." + format + ")\n"
       "i = tarfile.TarInfo('" + long_name + "'); i.size = 3; i.uid = 10**9\n"
       "t.addfile(i, io.BytesIO(b'abc'))\n"
       "i = tarfile.TarInfo('p/link'); i.type = tarfile.SYMTYPE; i.linkname = '" + long_link + "'\n"
       "t.addfile(i)\n"
       "t.close()\n"
       "PY"));
    // clang-format on
    std::vector<Seen> want = {{'0', long_name, "", "abc"}, {'2', "p/link", long_link, ""}};
    EXPECT_EQ(ListFile(out).entries, want) << format;
  }
}

TEST(TarReader, HandsOverAPaxGlobalHeaderAsAnEntryOfItsOwn) {
  TempDir tmp;
  std::string out = tmp / "g.tar";
  // One line of the script a line: clang-format 14 would break them at each +.
  // clang-format off
  ASSERT_TRUE(Sh("python3 - <<'PY'\n"
     "import io, tarfile\n"
     "t = tarfile.open('" + out + "', 'w', format=tarfile.PAX_FORMAT, pax_headers={'comment': 'release'})\n"
     "i = tarfile.TarInfo('f'); i.size = 1\n"
     "t.addfile(i, io.BytesIO(b'x'))\n"
     "t.close()\n"
     "PY"));
  // clang-format on
  Listing got = ListFile(out);
  ASSERT_EQ(got.entries.size(), 2u);
  EXPECT_EQ(got.entries[0].flag, 'g');
  EXPECT_EQ(got.entries[0].name, "././@PaxHeader");
  EXPECT_EQ(got.entries[1], (Seen{'0', "f", "", "x"}));
}

TEST(TarReader, ReadsPaxSparseFilesWithTheirHolesAsZeros) {
  TempDir tmp;
  // Data at 1 MiB and 2 MiB of a 4 MiB file, holes elsewhere.
  ASSERT_TRUE(Sh("cd " + tmp.path() +
                 " && truncate -s 4M sp && printf middle | dd of=sp bs=1 seek=1048576 conv=notrunc" +
                 " 2>/dev/null && printf tail | dd of=sp bs=1 seek=2097152 conv=notrunc 2>/dev/null"));
  const std::string want = test::ReadFile(tmp / "sp");
  for (const char* version : {"0.0", "0.1", "1.0"}) {
    std::string out = tmp / ("sp" + std::string(version) + ".tar");
    ASSERT_TRUE(
        Sh("cd " + tmp.path() + " && tar --format=posix --sparse --sparse-version=" + version + " -cf " + out + " sp"));
    Listing got = ListFile(out);
    ASSERT_EQ(got.entries.size(), 1u) << version << got.error;
    EXPECT_EQ(got.entries[0].flag, '0') << version;
    EXPECT_EQ(got.entries[0].name, "sp") << version;
    EXPECT_TRUE(got.entries[0].data == want) << version;
  }
  // The old GNU form keeps its own flag, and what follows it is still found.
  ASSERT_TRUE(Sh("cd " + tmp.path() + " && printf z > z && tar --format=gnu --sparse -cf S.tar sp z"));
  Listing got = ListFile(tmp / "S.tar");
  ASSERT_EQ(got.entries.size(), 2u) << got.error;
  EXPECT_EQ(got.entries[0].flag, 'S');
  EXPECT_EQ(got.entries[1], (Seen{'0', "z", "", "z"}));
}

// Builds the 12-byte binary form of a size field: a marker byte, then 11 bytes with the highest
// first. 5 gives 0x80, ten zero bytes and 0x05, while -1 gives twelve 0xff bytes. 1 << 40 puts a 1
// in byte 6, five bytes from the end.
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
      {"base-256 size",
       Entry(Raw("b").Data("12345").SizeField(Base256(5))) + EndMarker(),
       {{{'0', "b", "", "12345"}}, ""}},
      {"negative base-256 size",
       Entry(Raw("b").SizeField(Base256(-1))),
       {{}, "tar: negative size in the header at byte 0"}},
      {"bad checksum",
       file + Entry(Raw("g").BadChecksum()),
       {{{'0', "f", "", "data"}}, "tar: invalid header checksum at byte 1024"}},
      {"octal garbage in size",
       Entry(Raw("b").SizeField("12x")),
       {{}, "tar: invalid size field in the header at byte 0"}},
      {"no end marker", file, {{{'0', "f", "", "data"}}, ""}},
      {"one zero block, then the end", file + std::string(512, '\0'), {{{'0', "f", "", "data"}}, ""}},
      {"a zero block, then a header",
       file + std::string(512, '\0') + file,
       {{{'0', "f", "", "data"}}, "tar: invalid header at byte 1536: a zero block is followed by data"}},
      {"cut inside a header",
       file + file.substr(0, 300),
       {{{'0', "f", "", "data"}}, "tar: unexpected end of archive in the header at byte 1024"}},
      {"cut inside the data", file.substr(0, 514), {{}, "tar: unexpected end of archive in the data of \"f\""}},
      {"cut inside the padding",
       file.substr(0, 600),
       {{{'0', "f", "", "data"}}, "tar: unexpected end of archive in the data of \"f\""}},
      {"old-style flags",
       Entry(Raw("a").Flag('\0').Data("A")) + Entry(Raw("b/").Flag('\0')),
       {{{'0', "a", "", "A"}, {'5', "b/", "", ""}}, ""}},
      {"ustar prefix", Entry(Raw("n").Prefix("p/q")), {{{'0', "p/q/n", "", ""}}, ""}},
      {"links and devices carry no data",
       Entry(Raw("h").Flag('1').Link("f").SizeField(test::Octal(3, 12))) + file,
       {{{'1', "h", "f", ""}, {'0', "f", "", "data"}}, ""}},
      {"pax records",
       Entry(Raw("x").Flag('x').Data(PaxData({{"path", "long/name"}, {"linkpath", "t"}}))) +
           Entry(Raw("short").Flag('2')),
       {{{'2', "long/name", "t", ""}}, ""}},
      {"pax size over the header's",
       Entry(Raw("x").Flag('x').Data(PaxData({{"size", "3"}}))) +
           Entry(Raw("f").Data("abc").SizeField(test::Octal(0, 12))),
       {{{'0', "f", "", "abc"}}, ""}},
      {"GNU long name and link",
       Entry(Raw("././@LongLink").Flag('L').Data(std::string("N", 1) + '\0')) +
           Entry(Raw("././@LongLink").Flag('K').Data("T")) + Entry(Raw("n").Flag('2').Link("t")),
       {{{'2', "N", "T", ""}}, ""}},
      {"GNU long name filling whole blocks",
       Entry(Raw("././@LongLink").Flag('L').Data(std::string(511, 'n') + '\0')) + Entry(Raw("n").Data("x")) + file,
       {{{'0', std::string(511, 'n'), "", "x"}, {'0', "f", "", "data"}}, ""}},
      {"global header first",
       Entry(Raw("pax_global_header").Flag('g').Data(PaxData({{"comment", "c"}}))) + file,
       {{{'g', "pax_global_header", "", PaxData({{"comment", "c"}})}, {'0', "f", "", "data"}}, ""}},
      {"extended header, then the end",
       file + Entry(Raw("x").Flag('x').Data(PaxData({{"path", "p"}}))) + EndMarker(),
       {{{'0', "f", "", "data"}}, "tar: archive ends after an extended header"}},
      {"malformed pax record",
       Entry(Raw("x").Flag('x').Data("99 path=p\n")) + file,
       {{}, "tar: invalid pax record in the extended header at byte 0"}},
      {"NUL inside a pax path",
       Entry(Raw("x").Flag('x').Data(PaxData({{"path", std::string("a\0b", 3)}}))) + file,
       {{}, "tar: invalid pax record in the extended header at byte 0"}},
      {"a long name larger than any path",
       Entry(Raw("././@LongLink").Flag('L').SizeField(Base256(std::int64_t{1} << 40))),
       {{}, "tar: GNU long name header of 1099511627776 bytes at byte 0 is larger than 1048576 bytes"}},
      {"a declared size far past the input",
       Entry(Raw("huge").SizeField(Base256(std::int64_t{1} << 60))),
       {{}, "tar: unexpected end of archive in the data of \"huge\""}},
      // Longer than the reader's read-ahead, so that a file's rest is jumped over.
      {"a nameless entry cut short",
       Entry(Raw("").SizeField(test::Octal(1 << 20, 12))) + std::string(300 << 10, 'z'),
       {{}, "tar: unexpected end of archive at byte 307712"}},
      {"sparse map that does not match the data",
       Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.major", "0"},
                                              {"GNU.sparse.minor", "1"},
                                              {"GNU.sparse.size", "10"},
                                              {"GNU.sparse.map", "0,2,5,2"}}))) +
           Entry(Raw("s").Data("abc")),
       {{}, "tar: sparse map of \"s\" does not match its data"}},
      {"sparse regions out of order",
       Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.size", "10"}, {"GNU.sparse.map", "5,1,0,2"}}))) +
           Entry(Raw("s").Data("abc")),
       {{}, "tar: invalid sparse map in \"s\""}},
      {"sparse 0.1 by hand",
       Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.major", "0"},
                                              {"GNU.sparse.minor", "1"},
                                              {"GNU.sparse.name", "real"},
                                              {"GNU.sparse.size", "8"},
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
  std::string data = test::Padded(map) + stored;
  std::string archive = Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.major", "1"},
                                                               {"GNU.sparse.minor", "0"},
                                                               {"GNU.sparse.name", "s"},
                                                               {"GNU.sparse.realsize", "3000"}}))) +
                        Entry(Raw("GNUSparseFile.0/s").Data(data)) + EndMarker();
  ExpectListing(archive, {{{'0', "s", "", want}}, ""}, "sparse 1.0");
}

// What reading an archive to its end came to, and the most heap it held at once.
struct Drained {
  // Counts each entry Next moved to, including one whose data then fails to read.
  int entries = 0;
  std::string error;
  // Measured above what was already allocated when Drain began, so the archive text held by the
  // test does not count.
  std::size_t peak_heap = 0;
};

Drained Drain(ByteStream& in) {
  // Static so that the buffer stays out of the heap figures.
  static char buf[1 << 16];
  Drained out;
  const std::size_t before = heap::live;
  // Without this reset, a peak left by building the archives or by an earlier case would be
  // charged to this run.
  heap::peak = before;
  {
    TarReader tar(in);
    for (;;) {
      Result<bool> next = tar.Next();
      if (!next.ok()) {
        out.error = next.error().message();
        break;
      }
      if (!*next) break;
      ++out.entries;
      // Starts at 1 just to enter the loop; a read of 0 bytes is the end of the data.
      Result<std::size_t> n = std::size_t{1};
      while (n.ok() && *n > 0) n = tar.data().Read(buf);
      if (!n.ok()) {
        out.error = n.error().message();
        break;
      }
    }
  }
  // Cannot wrap below zero: the peak was set to `before` and new only ever raises it.
  out.peak_heap = heap::peak - before;
  return out;
}

// A pax header whose data is exactly `size` bytes: one record of `key`, its value filled out.
std::string PaxOfSize(const std::string& key, std::size_t size) {
  // A record is its length in decimal, a space, the key, "=", the value and a newline, and the
  // length counts its own digits. The 10 is what a seven-digit length needs besides key and value,
  // so 1048576 comes out right at once. For shorter lengths the value is then widened by the
  // difference. `size` must be at least the key's length plus 10, or the subtraction wraps.
  std::string value(size - key.size() - 10, 'v');
  std::string data = PaxData({{key, value}});
  value.resize(value.size() + size - data.size(), 'v');
  data = PaxData({{key, value}});
  // Guards sizes where widening adds a digit to the length: for 1000 the first try gives 996 bytes
  // and the second 1001.
  EXPECT_EQ(data.size(), size);
  return data;
}

// A GNU 1.0 sparse entry with one byte stored, its map text `map_size` bytes long.
std::string Sparse1OfMapSize(std::size_t map_size) {
  std::string map = "1\n0\n";
  map += std::string(map_size - map.size() - 2, '0') + "1\n";
  return Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.major", "1"},
                                                {"GNU.sparse.minor", "0"},
                                                {"GNU.sparse.name", "s"},
                                                {"GNU.sparse.realsize", "1"}}))) +
         Entry(Raw("GNUSparseFile.0/s").Data(test::Padded(map) + "z"));
}

TEST(TarReader, MetadataIsBoundedPerHeaderAndPerEntry) {
  const std::int64_t kMax = TarReader::kMaxExtendedHeader;
  const auto max = static_cast<std::size_t>(kMax);
  const std::string file = Entry(Raw("f").Data("data"));
  const std::string long_name = Entry(Raw("././@LongLink").Flag('L').Data(std::string(max - 1, 'n') + '\0'));
  // Records the reader does not keep: many headers of them, and one header of many small ones.
  std::string dropped_headers;
  for (int i = 0; i < 5000; ++i) {
    dropped_headers += Entry(
        Raw("x").Flag('x').Data(PaxData({{"SCHILY.xattr.k" + std::to_string(i), std::string(1000, 'v')}})));
  }
  std::string small_records;
  for (int i = 0; small_records.size() < max - 20; ++i) small_records += PaxData({{"k" + std::to_string(i), ""}});
  // GNU.sparse.offset and numbytes pairs spread over many headers, the map growing past 1 MiB.
  std::string sparse00_headers;
  for (int h = 0; h < 200; ++h) {
    std::vector<std::pair<std::string, std::string>> records;
    for (int i = 0; i < 500; ++i) {
      records.push_back({"GNU.sparse.offset", std::to_string(1000000000 + h * 1000 + i)});
      records.push_back({"GNU.sparse.numbytes", "1"});
    }
    sparse00_headers += Entry(Raw("x").Flag('x').Data(PaxData(records)));
  }
  const std::string over_entry =
      "tar: the extended headers from byte 0 hold more than 1048576 bytes of metadata for one entry";
  struct Case {
    const char* what;
    std::string archive;
    int entries;
    std::string error;
  } cases[] = {
      {"pax header of 1 MiB", Entry(Raw("x").Flag('x').Data(PaxOfSize("comment", max))) + file + EndMarker(), 1, ""},
      {"pax header over 1 MiB", Entry(Raw("x").Flag('x').Data(PaxOfSize("comment", max + 1))) + file, 0,
       "tar: pax extended header of 1048577 bytes at byte 0 is larger than 1048576 bytes"},
      {"pax path of nearly 1 MiB", Entry(Raw("x").Flag('x').Data(PaxOfSize("path", max))) + file + EndMarker(), 1, ""},
      {"GNU long name of 1 MiB", long_name + file + EndMarker(), 1, ""},
      {"GNU long name over 1 MiB", Entry(Raw("././@LongLink").Flag('L').Data(std::string(max + 1, 'n'))) + file, 0,
       "tar: GNU long name header of 1048577 bytes at byte 0 is larger than 1048576 bytes"},
      {"GNU long link over 1 MiB", Entry(Raw("././@LongLink").Flag('K').Data(std::string(max + 1, 'n'))) + file, 0,
       "tar: GNU long link header of 1048577 bytes at byte 0 is larger than 1048576 bytes"},
      {"sparse map of 1 MiB", Sparse1OfMapSize(max) + EndMarker(), 1, ""},
      {"sparse map over 1 MiB", Sparse1OfMapSize(max + 1), 0, "tar: sparse map of \"s\" is larger than 1048576 bytes"},
      {"sparse map of more regions than kept",
       Entry(Raw("x").Flag('x').Data(PaxData({{"GNU.sparse.major", "1"}, {"GNU.sparse.minor", "0"}}))) +
           Entry(Raw("s").Data(test::Padded("65537\n"))),
       0, "tar: sparse map of \"s\" has more than 65536 regions"},
      {"long name and pax path over 1 MiB together",
       Entry(Raw("././@LongLink").Flag('L').Data(std::string(600000, 'n'))) +
           Entry(Raw("x").Flag('x').Data(PaxData({{"linkpath", std::string(600000, 'l')}}))) + file,
       0, over_entry},
      {"long name replaced by one as long", long_name + long_name + file + EndMarker(), 1, ""},
      {"sparse map pairs over many headers", sparse00_headers + file, 0, over_entry},
      {"many headers of records not kept", dropped_headers + file + EndMarker(), 1, ""},
      {"a header of many small records not kept", Entry(Raw("x").Flag('x').Data(small_records)) + file + EndMarker(), 1,
       ""},
      {"huge declared size, little data", Entry(Raw("huge").SizeField(test::Octal(std::uint64_t{1} << 32, 12))) + file,
       1, "tar: unexpected end of archive in the data of \"huge\""},
      {"huge pax size, little data", Entry(Raw("x").Flag('x').Data(PaxData({{"size", "9223372036854775807"}}))) + file,
       1, "tar: unexpected end of archive in the data of \"f\""},
  };
  // One header's data, what is kept of the headers (with room to grow), a
  // sparse map's regions and the read-ahead buffer.
  const std::size_t bound = 4 * max;
  TempDir tmp;
  for (const Case& c : cases) {
    StringStream memory(c.archive);
    test::WriteFile(tmp / "a.tar", c.archive);
    platform::UniqueFd fd(::open((tmp / "a.tar").c_str(), O_RDONLY | O_CLOEXEC));
    FdReader file_in(fd.get(), "a.tar");
    for (ByteStream* in : {static_cast<ByteStream*>(&memory), static_cast<ByteStream*>(&file_in)}) {
      const char* from = in == &memory ? " (memory)" : " (file)";
      Drained got = Drain(*in);
      EXPECT_EQ(got.entries, c.entries) << c.what << from;
      EXPECT_EQ(got.error, c.error) << c.what << from;
      EXPECT_LE(got.peak_heap, bound) << c.what << from;
    }
  }
}

// The entries of an archive that starts 1000 bytes into a file, copied out as
// the extraction does: small data from the read-ahead buffer, large data by
// the kernel from its offset, one large entry passed over unread.
TEST(TarReader, CopiesEntriesOutOfAFileAtTheirOffsets) {
  TempDir tmp;
  const std::size_t sizes[] = {0, 1, 511, 512, 513, 65535, 65536, 65537, 200000, 300000, 3 << 20, 1, 5000};
  std::string archive;
  std::vector<std::string> want;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    want.push_back(test::SampleData(sizes[i], static_cast<std::uint32_t>(i + 1)));
    archive += Entry(Raw(std::string("f").append(std::to_string(i))).Data(want.back()));
    if (i == 9) archive += Entry(Raw("unread").Data(std::string(2 << 20, 'u')));
  }
  test::WriteFile(tmp / "a.tar", std::string(1000, 'j') + archive + EndMarker());
  platform::UniqueFd fd(::open((tmp / "a.tar").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::lseek(fd.get(), 1000, SEEK_SET), 1000);
  FdReader in(fd.get(), "a.tar");
  TarReader tar(in);
  std::vector<char> buffer(kBlockSize);
  std::size_t i = 0;
  for (;;) {
    Result<bool> next = tar.Next();
    ASSERT_OK(next);
    if (!*next) break;
    if (tar.header().name == "unread") continue;
    ASSERT_LT(i, want.size());
    std::string out = tmp / tar.header().name;
    platform::UniqueFd to(::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    Result<std::uint64_t> copied = CopyToFd(tar.data(), to.get(), out, buffer);
    ASSERT_OK(copied);
    EXPECT_EQ(*copied, sizes[i]) << out;
    EXPECT_TRUE(test::ReadFile(out) == want[i]) << out;
    ++i;
  }
  EXPECT_EQ(i, want.size());
}

}  // namespace
}  // namespace tpa::archive
