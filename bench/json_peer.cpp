// The peer of the state file's round trip: RapidJSON's DOM parse of FILE, then
// its PrettyWriter (indent 2) into a new file renamed over the old one.
//   json_peer FILE
#include <cstdio>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace {

bool ReadAll(const char* path, std::string& text) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  text.resize(static_cast<std::size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  const bool ok = std::fread(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  return ok;
}

bool WriteAll(const std::string& path, const char* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string text;
  if (!ReadAll(argv[1], text)) return 1;
  rapidjson::Document doc;
  if (doc.Parse(text.data(), text.size()).HasParseError()) return 1;
  rapidjson::StringBuffer out;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
  writer.SetIndent(' ', 2);
  if (!doc.Accept(writer)) return 1;
  const std::string temp = std::string(argv[1]) + ".new";
  if (!WriteAll(temp, out.GetString(), out.GetSize())) return 1;
  return std::rename(temp.c_str(), argv[1]) == 0 ? 0 : 1;
}
