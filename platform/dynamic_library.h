// Shared libraries opened at run time by their soname, for the few that only
// some runs of a program use: linked in, each would cost every start its
// loading and symbol relocation.
//
//   Result<DynamicLibrary> lib = DynamicLibrary::Open("libz.so.1");
//   if (!lib.ok()) return lib.error();
//   TPA_RETURN_IF_ERROR(lib->Find(api.inflate, "inflate"));
#pragma once

#include <type_traits>

#include "tpa/base/error.h"
#include "tpa/base/result.h"

namespace tpa::platform {

class DynamicLibrary {
 public:
  // Loads the library, resolving all its symbols now. It is never closed: the
  // entry points found in it are kept for the life of the process. An error
  // "cannot load SONAME: WHY" when it is not found or does not load.
  static Result<DynamicLibrary> Open(const char* soname);

  // Sets `fn` to the library's entry point `name`. The function type comes
  // from the library's own header, so calls through `fn` are type-checked;
  // an error "cannot load SONAME: WHY" when the library lacks it.
  template <typename Fn>
    requires std::is_function_v<Fn>
  Error Find(Fn*& fn, const char* name) const {
    Result<void*> symbol = Symbol(name);
    if (!symbol.ok()) return symbol.error();
    fn = reinterpret_cast<Fn*>(*symbol);
    return Error();
  }

 private:
  DynamicLibrary(const char* soname, void* handle) : soname_(soname), handle_(handle) {}
  Result<void*> Symbol(const char* name) const;

  const char* soname_;
  void* handle_;
};

}  // namespace tpa::platform
