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
  std::string magic = std::string("ustar\0", 6);
  std::string version = "00";
  std::string prefix;
  bool bad_checksum = false;
  int extra_blocks = 0;  // blocks between header and data: old GNU sparse extensions, the
                         // header's "extended" byte set

  RawEntry& Flag(char f) { flag = f; return *this; }
  RawEntry& Data(std::string d) { data = std::move(d); return *this; }
  RawEntry& Link(std::string l) { link = std::move(l); return *this; }
  RawEntry& SizeField(std::string f) { size_field = std::move(f); return *this; }
  RawEntry& Gnu() { magic = "ustar "; version = std::string(" \0", 2); return *this; }
  RawEntry& Prefix(std::string p) { prefix = std::move(p); return *this; }
  RawEntry& BadChecksum() { bad_checksum = true; return *this; }
  RawEntry& ExtraBlocks(int n) { extra_blocks = n; return *this; }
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
  s.resize((s.size() + 511) / 512 * 512, '\0');
  return s;
}

inline std::string Header(const RawEntry& e) {
  std::string h(512, '\0');
  auto put = [&](std::size_t at, std::string_view v, std::size_t width) {
    std::copy_n(v.data(), std::min(v.size(), width), h.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0, e.name, 100);
  put(100, "0000644", 8);
  put(108, Octal(0, 8), 8);
  put(116, Octal(0, 8), 8);
  put(124, e.size_field.empty() ? Octal(e.data.size(), 12) : e.size_field, 12);
  put(136, Octal(0, 12), 12);
  h[156] = e.flag;
  put(157, e.link, 100);
  put(257, e.magic, 6);
  put(263, e.version, 2);
  put(345, e.prefix, 155);
  if (e.extra_blocks > 0) h[482] = 1;
  put(148, "        ", 8);
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  if (e.bad_checksum) ++sum;
  put(148, Octal(sum, 7) + " ", 8);
  return h;
}

inline std::string Entry(const RawEntry& e) {
  return Header(e) + std::string(512 * static_cast<std::size_t>(e.extra_blocks), '\0') + Padded(e.data);
}

inline std::string EndMarker() { return std::string(1024, '\0'); }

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
