/*
 * Opens libraries and looks up symbols from a table, covering success, a missing symbol and a
 * missing library. Both failures must give the same form of message, beginning with the soname
 * that was asked for.
 */
#include "tpa/platform/dynamic_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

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
    // decltype does not evaluate its operand: it takes the function type from zlib's header
    // without calling crc32.
    decltype(&::crc32) fn = nullptr;
    if (lib.ok()) err = lib->Find(fn, c.symbol);
    if (c.error.empty()) {
      EXPECT_TRUE(err.ok()) << c.soname << " " << c.symbol << ": " << err.message();
      ASSERT_NE(fn, nullptr);
      // Calling the function with a known checksum shows that the pointer really leads to crc32.
      EXPECT_EQ(fn(0, reinterpret_cast<const Bytef*>("abc"), 3), 0x352441c2u) << "crc32 of abc";
    } else {
      EXPECT_TRUE(err.message().starts_with(c.error) && err.message().find(c.soname) != std::string::npos)
          << c.soname << " " << c.symbol << ": " << err.message();
    }
  }
}

}  // namespace
}  // namespace tpa::platform
