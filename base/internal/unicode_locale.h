// The C library's Unicode character classes and case mappings, through one
// C.UTF-8 locale object of the program's own, so that the process-wide
// locale is never changed.
#pragma once

#include <locale.h>

namespace tpa::utf8 {

// Made on first use and kept for the process; locale_t{} when the system has
// no C.UTF-8, where callers fall back to ASCII.
locale_t UnicodeLocale();

}  // namespace tpa::utf8
