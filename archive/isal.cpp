/*
 * Resolves three ISA-L functions by name at run time; callers share one table of pointers, or get
 * the load's error.
 */
#include "tpa/archive/isal.h"

#include "tpa/platform/dynamic_library.h"

#ifndef TPA_ISAL_SONAME
#define TPA_ISAL_SONAME "libisal.so.2"
#endif

namespace tpa::archive {
namespace {

Result<IsalApi> Load() {
  Result<platform::DynamicLibrary> lib = platform::DynamicLibrary::Open(TPA_ISAL_SONAME);
  if (!lib.ok()) return lib.error();
  IsalApi api{};
  TPA_RETURN_IF_ERROR(lib->Find(api.inflate_init, "isal_inflate_init"));
  TPA_RETURN_IF_ERROR(lib->Find(api.inflate, "isal_inflate"));
  TPA_RETURN_IF_ERROR(lib->Find(api.crc32_gzip_refl, "crc32_gzip_refl"));
  return api;
}

}  // namespace

Result<const IsalApi*> Isal() {
  // The static keeps a failure too: later calls return the same error without trying again.
  static const Result<IsalApi> api = Load();
  if (!api.ok()) return api.error();
  return &api.value();
}

}  // namespace tpa::archive
