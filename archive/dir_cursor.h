// DirCursor: the directories of an extraction's target reached one entry
// after the other. The directory of the previous entry stays open, and the
// next entry's directory is reached from it one element at a time, so the
// cost of an entry grows with the part of its path that is new, the open
// descriptors stay at two (the target and the held directory) however deep
// the tree, and paths longer than PATH_MAX work.
#pragma once

#include <string>
#include <string_view>

#include "tpa/platform/internal/fd.h"

namespace tpa::archive {

struct DirAt {
  int fd = -1;         // borrowed: valid until the next Open
  int err = 0;         // the errno value when fd is -1; EXDEV: a link leads outside the target
  std::string failed;  // the path that failed, as shown in messages
};

class DirCursor {
 public:
  // `dir` as the caller named it (empty for the working directory); it is
  // opened when first needed.
  explicit DirCursor(std::string_view dir);

  // The directory at `rel` below the target: a cleaned relative path, "." or
  // empty for the target itself. With `create`, missing directories (the
  // target's own parents included) are made with permission 0755. Elements
  // are opened without following links; at a symbolic link the path is
  // resolved beneath the target instead, so links that stay inside it are
  // followed and those that leave it fail with EXDEV.
  DirAt Open(std::string_view rel, bool create);

 private:
  int OpenRoot(bool create, std::string& failed);
  std::string Shown(std::string_view prefix) const;

  std::string dir_;
  std::string root_path_;
  platform::UniqueFd root_;
  platform::UniqueFd held_;  // invalid while the held directory is the target itself
  std::string held_path_;
  bool holding_ = false;
};

}  // namespace tpa::archive
