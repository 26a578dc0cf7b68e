// The testing aids' tar and tar.gz writer. A tar archive is a sequence of
// 512-byte blocks: a header per entry (the ustar layout, archive/ustar.h), the
// entry's data padded to whole blocks, and two zero blocks at the end. Names
// and link targets that do not fit the header come before it in a pax
// extended header ("path=..." and "linkpath=..." records). Gzip goes through
// zlib's deflate, opened at run time like the runtime's own inflate (linked
// in the static build).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tpa/archive/ustar.h"
#include "tpa/base/format.h"
#include "tpa/platform/internal/files.h"
#include "tpa/sdk/testing.h"

#ifndef TPA_ZLIB_LINKED
#include "tpa/platform/dynamic_library.h"
#ifndef TPA_ZLIB_SONAME
#define TPA_ZLIB_SONAME "libz.so.1"
#endif
#endif

namespace tpa::sdk::testing {
namespace {

constexpr std::size_t kBlock = archive::ustar::kBlockSize;

// Octal digits, NUL-terminated, right-aligned in a field.
template <std::size_t N>
void PutOctal(char (&field)[N], std::uint64_t value) {
  std::fill_n(field, N - 1, '0');
  field[N - 1] = '\0';
  for (std::size_t i = N - 1; i-- > 0 && value != 0; value >>= 3) field[i] = static_cast<char>('0' + (value & 7));
}

// As much of `text` as fits the field.
template <std::size_t N>
void PutText(char (&field)[N], std::string_view text) {
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

void PadToBlock(std::string& out) { out.append((kBlock - out.size() % kBlock) % kBlock, '\0'); }

// A pax record: its own length in decimal, a blank, key=value and a line feed.
std::string PaxRecord(std::string_view key, std::string_view value) {
  const std::size_t rest = key.size() + value.size() + 3;  // " ", "=", "\n"
  std::size_t length = rest + 1;
  while (std::to_string(length).size() + rest != length) ++length;
  return std::to_string(length) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

void AppendHeader(std::string& out, std::string_view name, char type, unsigned mode, std::size_t size,
                  std::string_view link) {
  namespace ustar = archive::ustar;
  ustar::Header h{};
  PutText(h.name, name);
  PutOctal(h.mode, mode);
  PutOctal(h.uid, 0);
  PutOctal(h.gid, 0);
  PutOctal(h.size, size);
  PutOctal(h.mtime, 0);
  h.typeflag = type;
  PutText(h.linkname, link);
  PutText(h.magic, ustar::kMagic);
  PutText(h.version, ustar::kVersion);
  ustar::PutChecksum(h, static_cast<std::uint32_t>(ustar::Checksum(h)));
  out.append(reinterpret_cast<const char*>(&h), sizeof h);
}

std::string TarText(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const TarEntry& e : entries) {
    std::string pax;
    if (e.name.size() > 100) pax += PaxRecord("path", e.name);
    if (e.link.size() > 100) pax += PaxRecord("linkpath", e.link);
    if (!pax.empty()) {
      AppendHeader(out, "PaxHeaders/entry", 'x', 0644, pax.size(), "");
      out += pax;
      PadToBlock(out);
    }
    const bool has_data = e.kind == TarEntry::Kind::kFile;
    AppendHeader(out, e.name, static_cast<char>(e.kind), e.mode, has_data ? e.data.size() : 0, e.link);
    if (has_data) {
      out += e.data;
      PadToBlock(out);
    }
  }
  out.append(2 * kBlock, '\0');
  return out;
}

struct DeflateApi {
  decltype(&::deflateInit2_) init2;
  decltype(&::deflate) deflate;
  decltype(&::deflateEnd) end;
};

// Linked in, or loaded once, by the same rule as the archive reader's inflate.
Result<const DeflateApi*> Deflate() {
#ifdef TPA_ZLIB_LINKED
  static constexpr DeflateApi api{::deflateInit2_, ::deflate, ::deflateEnd};
  return &api;
#else
  using platform::Entry;
  return platform::LoadOnce<DeflateApi>(TPA_ZLIB_SONAME, Entry(&DeflateApi::init2, "deflateInit2_"),
                                        Entry(&DeflateApi::deflate, "deflate"), Entry(&DeflateApi::end, "deflateEnd"));
#endif
}

// `data` as one gzip member.
Result<std::string> Gzip(std::string_view data) {
  TPA_ASSIGN_OR_RETURN(const DeflateApi* zlib, Deflate());
  const DeflateApi& api = *zlib;
  z_stream z{};
  // 15 + 16: the largest window, with the gzip header and trailer.
  if (api.init2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                static_cast<int>(sizeof(z_stream))) != Z_OK) {
    return Error::New("gzip: deflate does not start");
  }
  std::string out(data.size() + data.size() / 8 + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = api.deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  api.end(&z);
  if (status != Z_STREAM_END) return Error::New("gzip: the archive does not fit its buffer");
  return out;
}

}  // namespace

TarEntry TarEntry::File(std::string name, std::string data, unsigned mode) {
  return {Kind::kFile, std::move(name), std::move(data), {}, mode};
}
TarEntry TarEntry::Directory(std::string name, unsigned mode) {
  return {Kind::kDirectory, std::move(name), {}, {}, mode};
}
TarEntry TarEntry::Symlink(std::string name, std::string target) {
  return {Kind::kSymlink, std::move(name), {}, std::move(target), 0777};
}
TarEntry TarEntry::HardLink(std::string name, std::string target) {
  return {Kind::kHardLink, std::move(name), {}, std::move(target), 0644};
}

Error WriteTar(const std::string& path, const std::vector<TarEntry>& entries) {
  return platform::WriteFile(path, TarText(entries), 0644);
}

Error WriteTarGz(const std::string& path, const std::vector<TarEntry>& entries) {
  TPA_ASSIGN_OR_RETURN(const std::string gz, Gzip(TarText(entries)));
  return platform::WriteFile(path, gz, 0644);
}

}  // namespace tpa::sdk::testing
