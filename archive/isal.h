// ISA-L's inflate and CRC-32, loaded when a gzip stream is first opened.
//
// Linking the library in directly costs every start of the program its
// symbol relocation (about 0.6 ms here), though only an install of a .tar.gz
// ever uses it; a pipeline stage that runs Teleport pays nothing this way.
#pragma once

#include <isa-l/igzip_lib.h>

#include <cstdint>

#include "base/result.h"

namespace tpa::archive {

struct IsalApi {
  void (*inflate_init)(inflate_state* state);
  int (*inflate)(inflate_state* state);
  std::uint32_t (*crc32_gzip_refl)(std::uint32_t crc, const unsigned char* data, std::uint64_t len);
};

// The library's entry points, loaded once; an error names the library when it
// cannot be loaded.
Result<const IsalApi*> Isal();

}  // namespace tpa::archive
