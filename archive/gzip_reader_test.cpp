#include "tpa/archive/gzip_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tpa/archive/inflate.h"
#include "tpa/tests/support/status.h"
#include "tpa/tests/support/tar_fixtures.h"
#include "tpa/tests/support/temp_dir.h"

namespace tpa::archive {
namespace {

using test::ReadFile;
using test::SampleData;
using test::Sh;
using test::StringStream;
using test::TempDir;

// The decompressed text, or the error that ended it.
struct Outcome {
  std::string data;
  std::string error;
};

Outcome Decompress(const std::string& input, std::size_t chunk) {
  StringStream in(input, chunk);
  Result<std::unique_ptr<GzipReader>> gz = GzipReader::Open(in);
  if (!gz.ok()) return {"", gz.error().message()};
  Result<std::string> data = test::ReadAll(**gz);
  if (!data.ok()) return {"", data.error().message()};
  return {*data, ""};
}

// Each test runs twice: with the inflater New picks on this machine (ISA-L
// where it loads), and as where ISA-L cannot be loaded, through zlib.
class GzipReaderTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetIsalUnavailableForTesting(GetParam());
    a_ = SampleData(50000, 1);
    b_ = SampleData(5000, 2);
    test::WriteFile(tmp_ / "a", a_);
    test::WriteFile(tmp_ / "b", b_);
    ASSERT_TRUE(Sh("cd " + tmp_.path() +
                   " && gzip -6 -n -c a > a.gz && gzip -1 -n -c b > b.gz && : > e && gzip -n -c e > e.gz"));
    a_gz_ = ReadFile(tmp_ / "a.gz");
    b_gz_ = ReadFile(tmp_ / "b.gz");
    empty_gz_ = ReadFile(tmp_ / "e.gz");
  }
  void TearDown() override { SetIsalUnavailableForTesting(false); }

  // A member of `a` whose header carries the optional fields the flags name.
  std::string WithHeader(unsigned char flags, bool good_hcrc = true) {
    // Three bytes, the flags and six zeros make up the fixed ten. Lengths are passed explicitly
    // here and below because the literals contain zero bytes that must be kept.
    std::string h = std::string("\x1f\x8b\x08", 3) + static_cast<char>(flags) + std::string(6, '\0');
    // A two-byte length of 3, low byte first, then three bytes of data.
    if (flags & 0x04) h += std::string("\x03\x00xyz", 5);
    if (flags & 0x08) h += std::string("name.tar\0", 9);
    if (flags & 0x10) h += std::string("a comment\0", 10);
    if (flags & 0x02) {
      // Covers every header byte so far; only the low 16 bits are stored, low byte first.
      std::uint32_t crc = Inflater::New().value().Crc32(0, h);
      if (!good_hcrc) ++crc;
      h += static_cast<char>(crc & 0xff);
      h += static_cast<char>((crc >> 8) & 0xff);
    }
    return h + a_gz_.substr(10);
  }

  // A negative `at` counts from the end: -8 is the first byte of the trailer's CRC and -1 the last
  // byte of its length. The XOR always changes the byte.
  static std::string Flip(std::string s, std::ptrdiff_t at) {
    s[static_cast<std::size_t>(at < 0 ? static_cast<std::ptrdiff_t>(s.size()) + at : at)] ^= 0x55;
    return s;
  }

  TempDir tmp_;
  std::string a_, b_, a_gz_, b_gz_, empty_gz_;
};

TEST_P(GzipReaderTest, ReadsMembersAndRejectsDamage) {
  const std::string cut = "gzip: unexpected end of stream";
  struct Case {
    const char* what;
    std::string input;
    Outcome want;
  } cases[] = {
      {"one member", a_gz_, {a_, ""}},
      {"members one after another", a_gz_ + empty_gz_ + b_gz_, {a_ + b_, ""}},
      {"trailing zeros ignored", a_gz_ + std::string(100, '\0'), {a_, ""}},
      {"trailing garbage ignored", a_gz_ + "garbage", {a_, ""}},
      {"half a magic number ignored", a_gz_ + "\x1f", {a_, ""}},
      {"all optional header fields", WithHeader(0x1e), {a_, ""}},
      {"empty input", "", {"", "gzip: empty input"}},
      {"not gzip", "hello, world", {"", "gzip: invalid header"}},
      {"cut in the header", a_gz_.substr(0, 5), {"", cut}},
      {"cut in a header's name", WithHeader(0x08).substr(0, 14), {"", cut}},
      {"cut in the deflate data", a_gz_.substr(0, a_gz_.size() / 2), {"", cut}},
      {"cut in the trailer", a_gz_.substr(0, a_gz_.size() - 3), {"", cut}},
      {"cut in a second member", a_gz_ + b_gz_.substr(0, 20), {"", cut}},
      {"wrong CRC-32", Flip(a_gz_, -8), {"", "gzip: checksum mismatch in member 1"}},
      {"wrong length", Flip(a_gz_, -1), {"", "gzip: length mismatch in member 1"}},
      {"wrong CRC-32 in a second member", a_gz_ + Flip(b_gz_, -6), {"", "gzip: checksum mismatch in member 2"}},
      {"wrong header checksum", WithHeader(0x02, false), {"", "gzip: header checksum mismatch"}},
      {"reserved header flags", WithHeader(0x20), {"", "gzip: invalid header flags"}},
      {"second member not deflate",
       a_gz_ + std::string("\x1f\x8b\x09\0\0\0\0\0\0\0", 10),
       {"", "gzip: unsupported compression method 9"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{13}, std::size_t{4096}, SIZE_MAX}) {
      Outcome got = Decompress(c.input, chunk);
      EXPECT_EQ(got.error, c.want.error) << c.what << " (chunk " << chunk << ")";
      EXPECT_TRUE(got.data == c.want.data) << c.what << " (chunk " << chunk << "): " << got.data.size() << " bytes";
    }
  }
}

TEST_P(GzipReaderTest, CorruptDeflateDataEndsInAnErrorNotACrash) {
  // The offsets lie past the ten-byte header and must stay below the size of a_gz_, as Flip checks
  // no bounds. Only the prefix is compared, since the message depends on what the changed byte
  // breaks: the decoding, or just the checksum.
  for (std::ptrdiff_t at : {12, 40, 200, 1000, 5000}) {
    Outcome got = Decompress(Flip(a_gz_, at), SIZE_MAX);
    EXPECT_TRUE(got.error.starts_with("gzip: ")) << at << ": " << got.error;
  }
}

TEST_P(GzipReaderTest, DrainChecksTheMembersLeftUnread) {
  for (const auto& [second, want] : {std::pair{b_gz_, std::string()},
                                     std::pair{Flip(b_gz_, -6), std::string("gzip: checksum mismatch in member 2")}}) {
    StringStream in(a_gz_ + second);
    Result<std::unique_ptr<GzipReader>> gz = GzipReader::Open(in);
    ASSERT_OK(gz);
    char some[100];
    ASSERT_OK((*gz)->Read(some));
    EXPECT_EQ((*gz)->Drain().message(), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Inflaters, GzipReaderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "WithoutIsal" : "AsLoaded"; });

TEST(Inflater, IsZlibsWhereIsalCannotBeLoaded) {
  SetIsalUnavailableForTesting(true);
  Result<Inflater> inflater = Inflater::New();
  SetIsalUnavailableForTesting(false);
  ASSERT_OK(inflater);
  EXPECT_EQ(inflater->backend(), "zlib");
}

}  // namespace
}  // namespace tpa::archive
