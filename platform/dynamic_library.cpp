/*
 * Wraps dlopen and dlsym: Open puts the handle into a DynamicLibrary, Symbol looks names up
 * through it, and a null result from either becomes a LoadError.
 */
#include "tpa/platform/dynamic_library.h"

#include <dlfcn.h>

#include "tpa/base/format.h"

namespace tpa::platform {
namespace {

Error LoadError(const char* soname) {
  // dlerror clears its text when read, so it is called once and kept.
  const char* why = ::dlerror();
  return Errorf("cannot load %s: %s", soname, why != nullptr ? why : "unknown error");
}

}  // namespace

Result<DynamicLibrary> DynamicLibrary::Open(const char* soname) {
  // Local: the library's symbols never stand in for those of another.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return LoadError(soname);
  // Only the pointer to the name is kept, so the text must outlive the object.
  return DynamicLibrary(soname, handle);
}

Result<void*> DynamicLibrary::Symbol(const char* name) const {
  void* symbol = ::dlsym(handle_, name);
  if (symbol == nullptr) return LoadError(soname_);
  return symbol;
}

}  // namespace tpa::platform
