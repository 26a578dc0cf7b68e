#include "archive/isal.h"

#include <dlfcn.h>

#include "base/format.h"

#ifndef TPA_ISAL_SONAME
#define TPA_ISAL_SONAME "libisal.so.2"
#endif

namespace tpa::archive {
namespace {

Result<IsalApi> Load() {
  void* lib = ::dlopen(TPA_ISAL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return Errorf("gzip: cannot load %s: %s", TPA_ISAL_SONAME, ::dlerror());
  IsalApi api{};
  auto find = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
    return fn != nullptr;
  };
  if (!find(api.inflate_init, "isal_inflate_init") || !find(api.inflate, "isal_inflate") ||
      !find(api.crc32_gzip_refl, "crc32_gzip_refl")) {
    return Errorf("gzip: %s lacks an entry point: %s", TPA_ISAL_SONAME, ::dlerror());
  }
  return api;  // the library stays loaded for the life of the process
}

}  // namespace

Result<const IsalApi*> Isal() {
  static const Result<IsalApi> api = Load();
  if (!api.ok()) return api.error();
  return &api.value();
}

}  // namespace tpa::archive
