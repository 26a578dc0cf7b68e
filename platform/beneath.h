// OpenBeneath: opening a path inside a directory so that nothing outside it can
// be reached, whatever symbolic links lie on the way.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "tpa/platform/internal/fd.h"

namespace tpa::platform {

enum class Resolve {
  kAuto,  // openat2(RESOLVE_BENEATH) where the kernel has it, else (and where
          // it keeps answering EAGAIN) kWalk
  kWalk,  // one element at a time, holding one directory descriptor
};

struct BeneathFd {
  UniqueFd fd;
  int err = 0;  // the errno value when fd is not valid
};

// Opens the relative `path` beneath the directory `root` with open(2) `flags`
// (O_CLOEXEC added) and, for O_CREAT, `mode`. Symbolic links are followed as
// long as they stay inside `root`; an absolute link, or ".." above `root`,
// fails with EXDEV, more than 40 links with ELOOP, and a path of PATH_MAX
// bytes or more with ENAMETOOLONG.
BeneathFd OpenBeneath(int root, std::string_view path, int flags, mode_t mode = 0, Resolve how = Resolve::kAuto);

}  // namespace tpa::platform
