// ISA-L's inflate and CRC-32, loaded when a gzip stream is first opened.
//
// Linking the library in directly costs every start of the program its
// loading and symbol relocation (about 0.1 ms here), though only an install of a .tar.gz
// ever uses it; a pipeline stage that runs Teleport pays nothing this way.
#pragma once

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "tpa/base/result.h"

namespace tpa::archive {

// Typed by the library's own prototypes.
struct IsalApi {
  decltype(&::isal_inflate_init) inflate_init;
  decltype(&::isal_inflate) inflate;
  decltype(&::crc32_gzip_refl) crc32_gzip_refl;
};

// The library's entry points, loaded once; an error names the library when it
// cannot be loaded.
Result<const IsalApi*> Isal();

}  // namespace tpa::archive
