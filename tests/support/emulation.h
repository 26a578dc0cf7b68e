// Whether a test runs under a user-mode emulator (qemu-user), which cannot
// give every kernel service: it installs no seccomp filter, for one, since
// the filter would judge the emulator's own system calls.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace tpa::test {

// The kernel describes its processors in /proc/cpuinfo, which qemu-user
// passes through unchanged: where they are not of the architecture this
// program was built for, something between the two emulates one for it.
inline bool RunsEmulated() {
#if defined(__aarch64__)
  constexpr const char* kOwnMark = "CPU architecture";  // "CPU architecture: 8"
#elif defined(__x86_64__)
  constexpr const char* kOwnMark = "vendor_id";
#else
  constexpr const char* kOwnMark = nullptr;  // not known here: taken as not emulated
#endif
  static const bool emulated = [&] {
    if (kOwnMark == nullptr) return false;
    std::ifstream in("/proc/cpuinfo");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return !text.empty() && text.find(kOwnMark) == std::string::npos;
  }();
  return emulated;
}

}  // namespace tpa::test
