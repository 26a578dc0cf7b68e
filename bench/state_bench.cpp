// Load and save throughput of a large state file (10,000 adapter values and
// stages), written to FILE and left there for further measurements. The save
// is the whole of it: the text built, written to a new file and renamed over
// the old one.
#include <chrono>
#include <cstdio>
#include <string>

#include "tpa/internal/executor/executor.h"
#include "tpa/platform/args.h"
#include "tpa/platform/internal/files.h"
#include "tpa/sdk/internal/state_file.h"
#include "tpa/sdk/sdk.h"

namespace {

std::string Generate() {
  std::string text = "{\"data\":{\"teleport\":{\"execution\":{\"path\":\"/opt/teleport/teleport\"},"
                     "\"config\":{\"file\":\"/etc/teleport.yaml\"}}},\"adapters\":[";
  for (int i = 0; i < 10000; ++i) {
    if (i) text += ",";
    text += "{\"name\": \"adapter-" + std::to_string(i) + "\", \"image\": \"registry.example/adapters/a" +
            std::to_string(i) +
            ":1.2.3\", \"inputs\": {\"url\": \"https://example.com/x?a=1&b=<2>\", \"retries\": [1, 2, 3],"
            " \"nested\": {\"deep\": {\"deeper\": [true, false, null, 1.5e3]}}}, \"notes\": \"" +
            std::string(120, 'n') + "\"}";
  }
  text += "],\"stages\":[";
  for (int i = 0; i < 10000; ++i) text += (i ? ",\"stage-" : "\"stage-") + std::to_string(i) + "\"";
  text += "],\"schema\":{\"a\":{\"description\":\"d\",\"type\":\"string\"}}}";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string path = argv[1];
  tpa::platform::SetArgs({"state_bench", path});
  // The file as a pipeline hands it over: written once by the adapter itself.
  if (!tpa::platform::WriteFile(path, Generate(), 0644).ok()) return 1;
  {
    tpa::sdk::stateFile<tpa::executor::State> state;
    if (!tpa::sdk::Load(state).ok() || !tpa::sdk::Save(state).ok()) return 1;
  }
  const std::string text = tpa::platform::ReadFile(path, 1 << 30).value();
  const int rounds = 20;
  double load_s = 0, save_s = 0;
  std::size_t saved_size = 0;
  for (int i = 0; i < rounds; ++i) {
    tpa::sdk::stateFile<tpa::executor::State> state;
    auto t0 = std::chrono::steady_clock::now();
    if (!tpa::sdk::Load(state).ok()) return 1;
    auto t1 = std::chrono::steady_clock::now();
    if (!tpa::sdk::Save(state).ok()) return 1;
    auto t2 = std::chrono::steady_clock::now();
    load_s += std::chrono::duration<double>(t1 - t0).count();
    save_s += std::chrono::duration<double>(t2 - t1).count();
    saved_size = tpa::platform::ReadFile(path, 1 << 30).value().size();
    if (!tpa::platform::WriteFile(path, text, 0644).ok()) return 1;
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("state file: %.2f MB, 10,000 adapter values and stages (read %.2f MB, wrote %.2f MB per round)\n", mb, mb,
              static_cast<double>(saved_size) / 1e6);
  std::printf(
      "  load: %.0f MB/s   save: %.0f MB/s   load+save: %.0f MB/s   (mean of %d rounds; aim: at least 200 MB/s)\n",
      mb * rounds / load_s, static_cast<double>(saved_size) / 1e6 * rounds / save_s, mb * rounds / (load_s + save_s),
      rounds);
  return 0;
}
