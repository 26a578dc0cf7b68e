#include "tpa/platform/dynamic_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "tpa/tests/support/status.h"

namespace tpa::platform {
namespace {

TEST(DynamicLibrary, AnErrorNamesTheLibraryThatCannotBeLoaded) {
  struct Case {
    const char* soname;
    const char* symbol;  // looked up when the library opens
    std::string error;   // the start of the message; "" for success
  } cases[] = {
      {"libz.so.1", "crc32", ""},
      {"libz.so.1", "tpa_no_such_entry_point", "cannot load libz.so.1: "},
      {"libtpa-no-such-library.so.7", "crc32", "cannot load libtpa-no-such-library.so.7: "},
  };
  for (const Case& c : cases) {
    Result<DynamicLibrary> lib = DynamicLibrary::Open(c.soname);
    Error err = lib.ok() ? Error() : lib.error();
    decltype(&::crc32) fn = nullptr;
    if (lib.ok()) err = lib->Find(fn, c.symbol);
    if (c.error.empty()) {
      EXPECT_OK(err) << c.soname << " " << c.symbol;
      ASSERT_NE(fn, nullptr);
      EXPECT_EQ(fn(0, reinterpret_cast<const Bytef*>("abc"), 3), 0x352441c2u) << "crc32 of abc";
    } else {
      EXPECT_TRUE(err.message().starts_with(c.error) && err.message().find(c.soname) != std::string::npos)
          << c.soname << " " << c.symbol << ": " << err.message();
    }
  }
}

struct ZlibCrc {
  decltype(&::crc32) crc32;
  decltype(&::adler32) adler32;
};

TEST(DynamicLibrary, LoadTableFillsEveryEntryOrNamesTheLibrary) {
  Result<ZlibCrc> table = LoadTable<ZlibCrc>("libz.so.1", Entry(&ZlibCrc::crc32, "crc32"),
                                             Entry(&ZlibCrc::adler32, "adler32"));
  ASSERT_OK(table);
  EXPECT_EQ(table->crc32(0, reinterpret_cast<const Bytef*>("abc"), 3), 0x352441c2u);
  EXPECT_EQ(table->adler32(1, reinterpret_cast<const Bytef*>("abc"), 3), 0x024d0127u);

  Result<ZlibCrc> missing = LoadTable<ZlibCrc>("libz.so.1", Entry(&ZlibCrc::crc32, "crc32"),
                                               Entry(&ZlibCrc::adler32, "tpa_no_such_entry_point"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message().starts_with("cannot load libz.so.1: ")) << missing.error().message();
  EXPECT_NE(missing.error().message().find("tpa_no_such_entry_point"), std::string::npos) << missing.error().message();
}

TEST(DynamicLibrary, LoadOnceKeepsWhatTheFirstCallGot) {
  struct Missing {
    decltype(&::crc32) crc32;
  };
  auto load = [](const char* soname) { return LoadOnce<Missing>(soname, Entry(&Missing::crc32, "crc32")); };
  Result<const Missing*> first = load("libtpa-no-such-library.so.7");
  ASSERT_FALSE(first.ok());
  Result<const Missing*> again = load("libz.so.1");  // the first outcome stands
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), first.error().message());

  Result<const ZlibCrc*> a = LoadOnce<ZlibCrc>("libz.so.1", Entry(&ZlibCrc::crc32, "crc32"),
                                               Entry(&ZlibCrc::adler32, "adler32"));
  Result<const ZlibCrc*> b = LoadOnce<ZlibCrc>("libz.so.1", Entry(&ZlibCrc::crc32, "crc32"),
                                               Entry(&ZlibCrc::adler32, "adler32"));
  ASSERT_OK(a);
  ASSERT_OK(b);
  EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace tpa::platform
