#include "tpa/internal/installer/sha256.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "tpa/platform/internal/fd.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::installer {
namespace {

Result<std::string> HashFile(const std::string& path, off_t from = 0) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Error::New("cannot open " + path);
  ::lseek(fd.get(), from, SEEK_SET);
  return Sha256Hex(fd.get(), path);
}

TEST(Sha256Hex, KnownDigestsWhateverTheSize) {
  test::TempDir dir;
  // Bytes that are not one letter repeated, past two reads' worth.
  std::string mixed(2 * (1 << 20) + 12345, '\0');
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<char>(i * 7919 % 251);
  test::WriteFile(dir / "mixed", mixed);
  ASSERT_TRUE(test::Sh("sha256sum " + (dir / "mixed") + " | cut -c1-64 > " + (dir / "mixed.sum")));
  std::string mixed_sum = test::ReadFile(dir / "mixed.sum");
  mixed_sum.pop_back();  // the line feed

  struct Case {
    const char* what;
    std::string data;
    std::string want;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"over two reads, as sha256sum has it", mixed, mixed_sum},
  };
  for (const Case& c : cases) {
    test::WriteFile(dir / "f", c.data);
    Result<std::string> got = HashFile(dir / "f");
    ASSERT_OK(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST(Sha256Hex, HashesWhatIsLeftToRead) {
  test::TempDir dir;
  test::WriteFile(dir / "f", "xyzabc");
  Result<std::string> got = HashFile(dir / "f", 3);
  ASSERT_OK(got);
  EXPECT_EQ(*got, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Hex, AReadErrorNamesThePath) {
  test::TempDir dir;
  Result<std::string> got = HashFile(dir.path());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "read " + dir.path() + ": is a directory");
}

}  // namespace
}  // namespace tpa::installer
