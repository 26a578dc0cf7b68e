// Replays fuzz inputs without libFuzzer, so that a fuzz target's corpus runs
// as an ordinary test: each argument is a file or a folder of files, and each
// file is handed once to the target's LLVMFuzzerTestOneInput. A target that
// finds a fault aborts (or a sanitizer ends the process), which fails the run;
// the input's name is printed first, so that the failure names it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files of each argument, a folder's in name order.
bool CollectInputs(const fs::path& arg, std::vector<fs::path>& inputs) {
  std::error_code ec;
  if (!fs::is_directory(arg, ec)) {
    if (!fs::is_regular_file(arg, ec)) return false;
    inputs.push_back(arg);
    return true;
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(arg, ec)) {
    if (e.is_regular_file(ec)) files.push_back(e.path());
  }
  if (ec) return false;
  std::sort(files.begin(), files.end());
  inputs.insert(inputs.end(), files.begin(), files.end());
  return true;
}

// The file's bytes in a buffer of exactly their size, as libFuzzer passes
// them, so that a read past the end lands in the sanitizer's red zone.
bool ReadInput(const fs::path& path, std::unique_ptr<std::uint8_t[]>& data, std::size_t& size) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  size = bytes.size();
  data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::copy(bytes.begin(), bytes.end(), data.get());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!CollectInputs(argv[i], inputs)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
      return 1;
    }
  }
  // An empty or missing corpus must not pass as replayed.
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER... (at least one input)\n", argv[0]);
    return 1;
  }
  for (const fs::path& path : inputs) {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    if (!ReadInput(path, data, size)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), size);
    std::fflush(stderr);
    LLVMFuzzerTestOneInput(data.get(), size);
  }
  std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
  return 0;
}
