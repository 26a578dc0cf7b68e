// The sanitizer allocator's hooks that untar_fuzz counts its heap with. g++
// ships no such header; the ASan runtime defines the functions, and a build
// without it takes the stand-ins of no_sanitizer.cpp.
#pragma once

#include <cstddef>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* p);
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
