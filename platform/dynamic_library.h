// Shared libraries opened at run time by their soname, for the few that only
// some runs of a program use: linked in, each would cost every start its
// loading and symbol relocation.
//
// The rule for such a library: a static program links it in and uses its
// functions as they are (it cannot open libraries); any other opens it on
// first use and fills a table of its entry points, once for the process:
//
//   struct ZlibApi {
//     decltype(&::inflate) inflate;  // typed by the library's own header
//     decltype(&::crc32) crc32;
//   };
//   Result<const ZlibApi*> Zlib() {
//     return platform::LoadOnce<ZlibApi>("libz.so.1", platform::Entry(&ZlibApi::inflate, "inflate"),
//                                        platform::Entry(&ZlibApi::crc32, "crc32"));
//   }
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
  // Laid out by hand: clang-format 14 joins a requires clause onto the
  // declaration, and one indented deeper shifts the lines after it.
  // clang-format off
  template <typename Fn>
  requires std::is_function_v<Fn>
  Error Find(Fn*& fn, const char* name) const {
    TPA_ASSIGN_OR_RETURN(void* symbol, Symbol(name));
    fn = reinterpret_cast<Fn*>(symbol);
    return Error();
  }
  // clang-format on

 private:
  DynamicLibrary(const char* soname, void* handle) : soname_(soname), handle_(handle) {}
  Result<void*> Symbol(const char* name) const;

  const char* soname_;
  void* handle_;
};

// One entry of a table of entry points: its member and the symbol's name.
template <typename Api, typename Fn>
struct EntryPoint {
  Fn* Api::*member;
  const char* name;
};
// Laid out by hand: clang-format 14 joins a requires clause onto the
// declaration, and one indented deeper shifts the lines after it.
// clang-format off
template <typename Api, typename Fn>
requires std::is_function_v<Fn>
EntryPoint<Api, Fn> Entry(Fn* Api::*member, const char* name) {
  return {member, name};
}
// clang-format on

// Opens `soname` and fills an Api with the entry points named; an error
// "cannot load SONAME: WHY" names the first that fails.
template <typename Api, typename... Fn>
Result<Api> LoadTable(const char* soname, EntryPoint<Api, Fn>... entries) {
  TPA_ASSIGN_OR_RETURN(const DynamicLibrary lib, DynamicLibrary::Open(soname));
  Api api{};
  Error error;
  (void)((error = lib.Find(api.*entries.member, entries.name), error.ok()) && ...);
  if (!error.ok()) return error;
  return api;
}

// LoadTable on the first call for this Api; every call hands out what that
// one got, the table or its error.
template <typename Api, typename... Fn>
Result<const Api*> LoadOnce(const char* soname, EntryPoint<Api, Fn>... entries) {
  static const Result<Api> api = LoadTable(soname, entries...);
  if (!api.ok()) return api.error();
  return &api.value();
}

}  // namespace tpa::platform
