#include "tpa/log/formatter.h"

#include <cctype>
#include <vector>

#include "tpa/base/format.h"
#include "tpa/json/internal/writer.h"
#include "tpa/log/internal/line_text.h"

namespace tpa::log {
namespace {

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kReset = "\x1b[0m";

::tpa::Error WriteJson(json::Writer& w, const Value& value) {
  // The overloads for lists and maps recurse through WriteJson. Only w.Double brings in an error
  // of its own; containers pass it up at once and leave their bracket open, so the caller must
  // discard the output on error.
  struct Visitor {
    json::Writer& w;
    ::tpa::Error operator()(std::monostate) const {
      w.Null();
      return {};
    }
    ::tpa::Error operator()(const std::string& s) const {
      w.String(s);
      return {};
    }
    ::tpa::Error operator()(std::int64_t i) const {
      w.Int(i);
      return {};
    }
    ::tpa::Error operator()(std::uint64_t u) const {
      w.Uint(u);
      return {};
    }
    ::tpa::Error operator()(double d) const { return w.Double(d); }
    ::tpa::Error operator()(bool b) const {
      w.Bool(b);
      return {};
    }
    ::tpa::Error operator()(const ::tpa::Error& e) const {
      if (e.ok()) {
        w.Null();
      } else {
        w.String(e.message());
      }
      return {};
    }
    ::tpa::Error operator()(const std::shared_ptr<const Value::List>& list) const {
      w.BeginArray();
      for (const Value& v : *list) TPA_RETURN_IF_ERROR(WriteJson(w, v));
      w.EndArray();
      return {};
    }
    ::tpa::Error operator()(const std::shared_ptr<const Value::Map>& map) const {
      w.BeginObject();
      for (const auto& [key, v] : *map) {
        w.Key(key);
        TPA_RETURN_IF_ERROR(WriteJson(w, v));
      }
      w.EndObject();
      return {};
    }
  };
  return std::visit(Visitor{w}, value.storage());
}

}  // namespace

std::string colorfulLevel(bool color, Level level) {
  std::string text(LevelText(level));
  // toupper is defined only for unsigned char values and EOF, so a negative char has to be cast
  // first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Larger numbers are less severe, so info and beyond, including unnamed levels such as 9, stay
  // plain.
  if (!color || level > Level::kWarning) return text;
  const std::string_view start = level == Level::kWarning ? kYellow : kRed;
  std::string out;
  out.reserve(start.size() + text.size() + kReset.size());
  out += start;
  out += text;
  out += kReset;
  return out;
}

std::string getExtraLoggerNamesInfo(const Fields& fields) {
  const auto it = fields.find("extras");
  if (it == fields.end()) return {};
  // The views point into the field's own strings, so they hold only while `fields` is unchanged.
  std::vector<std::string_view> names;
  if (const std::string* text = it->second.text()) {
    std::string_view rest = *text;
    // Each name ends at a comma and the remainder is added after the loop, so "a, b," yields "a",
    // " b" and "", and an empty text yields one empty name.
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1)) {
      names.push_back(rest.substr(0, comma));
    }
    names.push_back(rest);
  } else if (const Value::List* list = it->second.list()) {
    for (const Value& v : *list) {
      if (const std::string* name = v.text()) names.push_back(*name);
    }
  }
  if (names.empty()) return {};
  std::string out;
  for (std::string_view name : names) {
    out += " [";
    out += name;
    out += ']';
  }
  return out;
}

Result<std::string> ConsoleFormatter::Format(const Entry& entry) const {
  std::string line = time_layout(entry.time());
  line.reserve(line.size() + entry.message().size() + 32);
  line += " [";
  const auto logger = entry.fields().find("logger");
  if (logger == entry.fields().end()) {
    line += "unknown";
  } else {
    logger->second.AppendText(line);
  }
  line += ']';
  line += getExtraLoggerNamesInfo(entry.fields());
  line += ' ';
  line += colorfulLevel(Color, entry.level());
  line += ": ";
  std::string scratch;
  line += LineText(entry.message(), scratch);
  if (line.back() != '\n') line += '\n';
  return line;
}

Result<std::string> JSONFormatter::Format(const Entry& entry) const {
  // The map below stores addresses, so these three values must live until the last WriteJson call.
  const Value time(time_layout(entry.time()));
  const Value msg(entry.message());
  const Value level(LevelText(entry.level()));
  // Keys in byte order; the entry's own members win over fields of the same name.
  std::map<std::string, const Value*, std::less<>> members;
  for (const auto& [key, value] : entry.fields()) {
    if (key == "time" || key == "msg" || key == "level") {
      members["fields." + key] = &value;
    } else {
      members[key] = &value;
    }
  }
  members["time"] = &time;
  members["msg"] = &msg;
  members["level"] = &level;

  std::string out;
  json::Writer w(out, /*indent=*/false);
  w.BeginObject();
  for (const auto& [key, value] : members) {
    w.Key(key);
    const ::tpa::Error err = WriteJson(w, *value);
    // `out` is dropped here with its half-written object; %w keeps err as the cause of the new
    // error.
    if (!err.ok()) return ::tpa::Errorf("failed to marshal fields to JSON, %w", err);
  }
  w.EndObject();
  out += '\n';
  return out;
}

}  // namespace tpa::log
