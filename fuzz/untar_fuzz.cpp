// Fuzzes the whole extraction: the input is written as an archive (".gz" when
// it starts like gzip data, ".tar" otherwise) and unpacked with UnTar into a
// fresh directory that lies among bait: files, a directory and links outside
// it, and inside it links and a hard link that lead out. Whatever UnTar
// returns, nothing outside the target may be created, changed or removed, and
// the extraction's own heap may at no moment hold more than 8 MiB.
//
// The heap is measured through the sanitizer allocator's hooks: while UnTar
// runs, every allocation adds its size and every free takes off the size of
// the block freed. UnTar frees only what it allocated, so the running sum is
// what the extraction holds.
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tpa/sdk/untar.h"

namespace {

constexpr std::int64_t kHeapLimit = 8 << 20;

bool g_counting = false;
std::int64_t g_held = 0;
std::int64_t g_peak = 0;

void OnMalloc(const volatile void*, std::size_t size) {
  if (!g_counting) return;
  g_held += static_cast<std::int64_t>(size);
  if (g_held > g_peak) g_peak = g_held;
}

void OnFree(const volatile void* p) {
  if (!g_counting || p == nullptr) return;
  const void* block = const_cast<const void*>(p);
  if (__sanitizer_get_ownership(block)) g_held -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(block));
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What a path holds, as far as a change to it would show (not its link
// count: the hard link in the target may be replaced, as it should).
std::string Describe(const std::string& path, const struct stat& st) {
  std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
                  " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  if (S_ISLNK(st.st_mode)) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    d += " -> " + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  } else if (S_ISREG(st.st_mode)) {
    d += " " + Slurp(path);
  }
  return d;
}

// Everything below `dir` but `skip`, which is only described itself.
void Snapshot(const std::string& dir, const std::string& skip, std::map<std::string, std::string>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> subdirs;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    // The target's own times change as entries land in it.
    out[path] = path == skip ? std::string("target") : Describe(path, st);
    if (S_ISDIR(st.st_mode) && path != skip) subdirs.push_back(path);
  }
  ::closedir(d);
  for (const std::string& s : subdirs) Snapshot(s, skip, out);
}

// Removes everything below the directory `top`, however deep: it goes down by
// descriptor and back up through "..", keeping one descriptor open.
void RemoveBelow(const std::string& top) {
  int cur = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> names;  // the way down from top
  while (cur >= 0) {
    DIR* d = ::fdopendir(::dup(cur));
    std::string down;
    while (dirent* e = d ? ::readdir(d) : nullptr) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (::unlinkat(cur, e->d_name, 0) != 0 && (errno == EISDIR || errno == EPERM)) {
        ::fchmodat(cur, e->d_name, 0700, 0);
        down = e->d_name;
        break;
      }
    }
    if (d) ::closedir(d);
    if (!down.empty()) {
      int next = ::openat(cur, down.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) break;
      ::close(cur);
      cur = next;
      names.push_back(down);
      continue;
    }
    if (names.empty()) break;
    int up = ::openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(cur);
    cur = up;
    if (cur >= 0) ::unlinkat(cur, names.back().c_str(), AT_REMOVEDIR);
    names.pop_back();
  }
  if (cur >= 0) ::close(cur);
}

struct Scene {
  std::string base;    // everything watched lies below it
  std::string target;  // base/a/b/c/w/t, emptied after every input
  std::string input;   // the archive files, kept elsewhere
  std::map<std::string, std::string> before;
};

void Write(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    const char* tmp = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(tmp) + "/untar-fuzz-XXXXXX";
    s->base = ::mkdtemp(pattern.data());
    pattern = std::string(tmp) + "/untar-fuzz-in-XXXXXX";
    s->input = ::mkdtemp(pattern.data());
    ::umask(022);
    const std::string w = s->base + "/a/b/c/w";
    ::mkdir((s->base + "/a").c_str(), 0755);
    ::mkdir((s->base + "/a/b").c_str(), 0755);
    ::mkdir((s->base + "/a/b/c").c_str(), 0755);
    ::mkdir(w.c_str(), 0755);
    ::mkdir((w + "/dir").c_str(), 0755);
    Write(s->base + "/secret", "secret");
    Write(w + "/victim", "victim");
    Write(w + "/dir/inner", "inner");
    ::symlink("victim", (w + "/vlink").c_str());
    s->target = w + "/t";
    std::atexit([] {
      RemoveBelow(TheScene().base);
      RemoveBelow(TheScene().input);
      ::rmdir(TheScene().base.c_str());
      ::rmdir(TheScene().input.c_str());
    });
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return s;
  }();
  return *scene;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scene& s = TheScene();
  const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const std::string archive = s.input + (gzip ? "/in.gz" : "/in.tar");
  Write(archive, std::string(reinterpret_cast<const char*>(data), size));

  // The target, empty, with links and a hard link inside it that lead out.
  ::mkdir(s.target.c_str(), 0755);
  ::symlink("..", (s.target + "/up").c_str());
  ::symlink(s.base.c_str(), (s.target + "/abs").c_str());
  ::symlink("../victim", (s.target + "/vic").c_str());
  ::symlink("../dir", (s.target + "/dirlink").c_str());
  ::link((s.base + "/a/b/c/w/victim").c_str(), (s.target + "/hard").c_str());
  if (s.before.empty()) Snapshot(s.base, s.target, s.before);

  g_held = g_peak = 0;
  g_counting = true;
  tpa::Error err = tpa::sdk::UnTar(archive, s.target);
  g_counting = false;
  if (!err.ok() && err.message().empty()) {
    std::fprintf(stderr, "the extraction failed without saying why\n");
    std::abort();
  }

  if (g_peak > kHeapLimit) {
    std::fprintf(stderr, "the extraction held %lld bytes of heap at once\n", static_cast<long long>(g_peak));
    std::abort();
  }
  std::map<std::string, std::string> after;
  Snapshot(s.base, s.target, after);
  if (after != s.before) {
    for (const auto& [path, what] : after) {
      auto it = s.before.find(path);
      if (it == s.before.end()) {
        std::fprintf(stderr, "created outside the target: %s\n", path.c_str());
      } else if (it->second != what) {
        std::fprintf(stderr, "changed outside the target: %s (%s, was %s)\n", path.c_str(), what.substr(0, 80).c_str(),
                     it->second.substr(0, 80).c_str());
      }
    }
    for (const auto& [path, what] : s.before) {
      if (!after.count(path)) std::fprintf(stderr, "removed outside the target: %s\n", path.c_str());
    }
    std::abort();
  }
  // Emptied rather than removed, so that its parent stays as it was.
  RemoveBelow(s.target);
  return 0;
}
