#include "tpa/archive/isal.h"

#include "tpa/platform/dynamic_library.h"

#ifndef TPA_ISAL_SONAME
#define TPA_ISAL_SONAME "libisal.so.2"
#endif

namespace tpa::archive {

Result<const IsalApi*> Isal() {
  return platform::LoadOnce<IsalApi>(TPA_ISAL_SONAME, platform::Entry(&IsalApi::inflate_init, "isal_inflate_init"),
                                     platform::Entry(&IsalApi::inflate, "isal_inflate"),
                                     platform::Entry(&IsalApi::crc32_gzip_refl, "crc32_gzip_refl"));
}

}  // namespace tpa::archive
