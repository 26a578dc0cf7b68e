/*
 * Works on paths purely as text, so a ".." after a symbolic link is resolved by spelling, not by
 * where the link leads. Clean scans its input once, growing one output string and cutting it back
 * at each ".." that has something to remove. Join and Dir only assemble or cut text and leave the
 * normalising to Clean, while Base trims its own view.
 */
#include "tpa/platform/path.h"

namespace tpa::platform {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out.push_back('/');
  // `floor` is where ".." can no longer back up: after the root, or after
  // leading ".." elements of a relative path.
  std::size_t floor = out.size();
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view element = path.substr(i, end - i);
    i = end;
    if (element == ".") continue;
    if (element == "..") {
      if (out.size() > floor) {
        // From "a/b" the cut falls at 1, leaving "a"; from "/a" the slash at 0 is below the floor
        // of 1, so the root stays.
        std::size_t cut = out.rfind('/');
        if (cut == std::string::npos || cut < floor) cut = floor;
        out.resize(cut);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        floor = out.size();
      }
      continue;
    }
    if (out.size() > (rooted ? 1u : 0u)) out.push_back('/');
    out += element;
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> elements) {
  std::string joined;
  std::size_t size = 0;
  for (std::string_view e : elements) size += e.size() + 1;
  joined.reserve(size);  // paths from archives can be long: no copy grows by doubling
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined += e;
  }
  if (joined.empty()) return "";
  return Clean(joined);
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string Dir(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so that "/x" gives "/", not an empty string that Clean would turn into ".".
  return Clean(path.substr(0, slash + 1));
}

}  // namespace tpa::platform
