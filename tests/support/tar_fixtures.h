// Helpers for the archive and extraction tests: sample data, in-memory
// streams and hand-made tar headers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tpa/archive/byte_stream.h"
#include "tpa/archive/ustar.h"

namespace tpa::test {

// Bytes that compress somewhat, as executables do.
inline std::string SampleData(std::size_t size, std::uint32_t seed = 1) {
  std::string out(size, '\0');
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>((x >> 16) % 7 == 0 ? (x >> 8) : 'a' + (x >> 24) % 4);
  }
  return out;
}

// An in-memory stream over its own copy of the bytes, at most `chunk` per read.
struct OwnedBytes {
  std::string data;
};
class StringStream : private OwnedBytes, public archive::MemoryReader {
 public:
  explicit StringStream(std::string bytes, std::size_t chunk = SIZE_MAX)
      : OwnedBytes{std::move(bytes)}, archive::MemoryReader(data, chunk) {}
};

inline Result<std::string> ReadAll(archive::ByteStream& in) {
  std::string out;
  char buf[70000];
  for (;;) {
    TPA_ASSIGN_OR_RETURN(std::size_t n, in.Read(buf));
    if (n == 0) return out;
    out.append(buf, n);
  }
}

// A hand-made tar entry: a ustar header, then its data padded to a block.
//   Raw("f").Data("abc").Flag('2').Link("t")
struct RawEntry {
  std::string name;
  char flag = '0';
  std::string data;
  std::string link;
  std::string size_field;  // raw bytes for the size field instead of octal data.size()
  std::string magic{archive::ustar::kMagic};
  std::string version{archive::ustar::kVersion};
  std::string prefix;
  bool bad_checksum = false;
  int extra_blocks = 0;  // blocks between header and data: old GNU sparse extensions, the
                         // header's "extended" byte set

  RawEntry& Flag(char f) {
    flag = f;
    return *this;
  }
  RawEntry& Data(std::string d) {
    data = std::move(d);
    return *this;
  }
  RawEntry& Link(std::string l) {
    link = std::move(l);
    return *this;
  }
  RawEntry& SizeField(std::string f) {
    size_field = std::move(f);
    return *this;
  }
  RawEntry& Gnu() {
    magic = archive::ustar::kGnuMagic;
    version = archive::ustar::kGnuVersion;
    return *this;
  }
  RawEntry& Prefix(std::string p) {
    prefix = std::move(p);
    return *this;
  }
  RawEntry& BadChecksum() {
    bad_checksum = true;
    return *this;
  }
  RawEntry& ExtraBlocks(int n) {
    extra_blocks = n;
    return *this;
  }
};

inline RawEntry Raw(std::string name) {
  RawEntry e;
  e.name = std::move(name);
  return e;
}

inline std::string Octal(std::uint64_t v, std::size_t width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(v));
  return std::string(buf, width - 1) + '\0';
}

inline std::string Padded(std::string s) {
  constexpr std::size_t block = archive::ustar::kBlockSize;
  s.resize((s.size() + block - 1) / block * block, '\0');
  return s;
}

inline std::string Header(const RawEntry& e) {
  namespace ustar = archive::ustar;
  ustar::Header h{};
  auto put = [](auto& field, std::string_view v) { std::copy_n(v.data(), std::min(v.size(), sizeof field), field); };
  put(h.name, e.name);
  put(h.mode, "0000644");
  put(h.uid, Octal(0, 8));
  put(h.gid, Octal(0, 8));
  put(h.size, e.size_field.empty() ? Octal(e.data.size(), 12) : e.size_field);
  put(h.mtime, Octal(0, 12));
  h.typeflag = e.flag;
  put(h.linkname, e.link);
  put(h.magic, e.magic);
  put(h.version, e.version);
  put(h.prefix, e.prefix);
  char* const raw = reinterpret_cast<char*>(&h);
  if (e.extra_blocks > 0) raw[ustar::kGnuIsExtended] = 1;
  ustar::PutChecksum(h, static_cast<std::uint32_t>(ustar::Checksum(h) + (e.bad_checksum ? 1 : 0)));
  return std::string(raw, sizeof h);
}

inline std::string Entry(const RawEntry& e) {
  return Header(e) + std::string(archive::ustar::kBlockSize * static_cast<std::size_t>(e.extra_blocks), '\0') +
         Padded(e.data);
}

inline std::string EndMarker() { return std::string(2 * archive::ustar::kBlockSize, '\0'); }

// The data of a pax extended header holding these records.
inline std::string PaxData(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string out;
  for (const auto& [k, v] : records) {
    std::string body = " " + k + "=" + v + "\n";
    std::size_t len = body.size() + 1;
    while (std::to_string(len).size() + body.size() != len) ++len;
    out += std::to_string(len) + body;
  }
  return out;
}

}  // namespace tpa::test
