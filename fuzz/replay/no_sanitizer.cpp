// Without a sanitizer runtime the allocator hooks are never called: untar_fuzz
// then checks all it checks but the bound on the extraction's heap, which only
// the ASan build and the fuzzer measure.
#include <sanitizer/allocator_interface.h>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                              void (*)(const volatile void*)) {
  return 0;
}
int __sanitizer_get_ownership(const volatile void*) { return 0; }
std::size_t __sanitizer_get_allocated_size(const volatile void*) { return 0; }
}
