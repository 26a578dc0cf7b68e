#include "tpa/flags/internal/flags.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "tpa/base/format.h"
#include "tpa/platform/internal/fd_writer.h"

namespace tpa::flags {
namespace {

// A distinct type, so that IsHelpRequest recognises a help request by type and not by comparing
// message text.
class HelpRep : public ErrorRep {
 public:
  HelpRep() : ErrorRep("flag: help requested", nullptr) {}
};

// The boolean literals a switch accepts after "=".
bool ParseBool(std::string_view s, bool& value) {
  // Only these exact spellings count: "yes", "tRUE" and the empty text all return false and leave
  // `value` untouched.
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") {
    value = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    value = false;
    return true;
  }
  return false;
}

// The help text with every line feed followed by four blanks and a tab.
std::string IndentUsage(std::string_view usage) {
  std::string out;
  for (char c : usage) {
    out += c;
    if (c == '\n') out += "    \t";
  }
  return out;
}

}  // namespace

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {}

Error FlagSet::Bool(std::string name, bool* target, bool def, std::string usage) {
  if (target == nullptr) return Errorf("flag %s: no variable to set", name);
  Option option;
  option.bool_target = target;
  option.def = def ? "true" : "false";
  option.usage = std::move(usage);
  // Define runs before the target is written, so a refused registration leaves the caller's
  // variable as it was.
  TPA_RETURN_IF_ERROR(Define(std::move(name), std::move(option)));
  *target = def;
  return {};
}

Error FlagSet::String(std::string name, std::string* target, std::string def, std::string usage) {
  if (target == nullptr) return Errorf("flag %s: no variable to set", name);
  Option option;
  option.string_target = target;
  // Copied, not moved, because the same text is still needed for the target below.
  option.def = def;
  option.usage = std::move(usage);
  TPA_RETURN_IF_ERROR(Define(std::move(name), std::move(option)));
  *target = std::move(def);
  return {};
}

Error FlagSet::Define(std::string name, Option option) {
  // Such names could never be given on a command line.
  if (name.empty()) return Error::New("flag with empty name");
  if (name[0] == '-') return Errorf("flag %q begins with -", name);
  if (name.find('=') != std::string::npos) return Errorf("flag %q contains =", name);
  if (options_.contains(name)) {
    return program_.empty() ? Errorf("flag redefined: %s", name) : Errorf("%s flag redefined: %s", program_, name);
  }
  options_.emplace(std::move(name), std::move(option));
  return {};
}

Writer& FlagSet::Output() const { return out_ != nullptr ? *out_ : platform::Stderr(); }

void FlagSet::SetExitAction(ExitAction exit) { exit_ = std::move(exit); }

void FlagSet::PrintUsage() const {
  Writer& out = Output();
  // Nothing useful can be done about a failed write to the usage output.
  out.Write(program_.empty() ? std::string("Usage:\n") : Format("Usage of %s:\n", program_)).IgnoreError();
  for (const auto& [name, option] : options_) {
    const bool is_text = option.string_target != nullptr;
    std::string line = "  -" + name;
    if (is_text) line += " string";
    // A one-letter switch keeps its help on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += IndentUsage(option.usage);
    if (is_text && !option.def.empty()) {
      line += Format(" (default %q)", option.def);
    } else if (!is_text && option.def != "false") {
      line += Format(" (default %v)", option.def);
    }
    line += '\n';
    out.Write(line).IgnoreError();
  }
}

void FlagSet::Reset() {
  options_.clear();
  args_.clear();
}

Error FlagSet::Fail(std::string message) {
  Output().Write(message + "\n").IgnoreError();
  PrintUsage();
  // A custom action may return, so callers of Fail must still pass its error on.
  if (exit_) {
    exit_(2);
  } else {
    std::exit(2);
  }
  return Error::New(std::move(message));
}

Error FlagSet::Parse(std::span<const std::string> args) {
  std::span<const std::string> rest = args;
  bool done = false;
  Error err;
  while (!done && err.ok()) err = ParseOne(rest, done);
  args_.assign(rest.begin(), rest.end());
  return err;
}

// Takes one option off the front of `rest`; sets `done` at the end of the options.
Error FlagSet::ParseOne(std::span<const std::string>& rest, bool& done) {
  if (rest.empty()) {
    done = true;
    return {};
  }
  const std::string& arg = rest.front();
  // A lone "-" counts as an ordinary argument and, like any non-option, stays in `rest`.
  if (arg.size() < 2 || arg[0] != '-') {
    done = true;
    return {};
  }
  std::size_t dashes = 1;
  if (arg[1] == '-') {
    dashes = 2;
    if (arg.size() == 2) {  // "--" ends the options
      rest = rest.subspan(1);
      done = true;
      return {};
    }
  }
  std::string_view name = std::string_view(arg).substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Fail(Format("bad flag syntax: %s", arg));
  }
  rest = rest.subspan(1);

  bool has_value = false;
  std::string_view value;
  // Splits at the first "=" only, so "--name=a=b" gives the name "name" and the value "a=b".
  if (std::size_t eq = name.find('=', 1); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    has_value = true;
  }

  auto it = options_.find(std::string(name));
  if (it == options_.end()) {
    // Checked only after the lookup fails, so a registered "h" or "help" takes precedence.
    if (name == "help" || name == "h") {
      PrintUsage();
      if (exit_) {
        exit_(0);
      } else {
        std::exit(0);
      }
      return Error(std::make_shared<const HelpRep>());
    }
    return Fail(Format("flag provided but not defined: -%s", name));
  }
  Option& option = it->second;

  if (option.bool_target != nullptr) {
    // A bare switch means true and never takes the next argument: in "-debug false", "false" ends
    // the options.
    bool b = true;
    if (has_value && !ParseBool(value, b)) {
      return Fail(Format("invalid boolean value %q for -%s: %v", value, name, "parse error"));
    }
    *option.bool_target = b;
    return {};
  }

  if (!has_value) {
    if (rest.empty()) return Fail(Format("flag needs an argument: -%s", name));
    // The next argument is taken whatever it looks like, so "-name -stage" sets the name to
    // "-stage".
    value = rest.front();
    rest = rest.subspan(1);
  }
  *option.string_target = std::string(value);
  return {};
}

bool IsHelpRequest(const Error& err) { return err.As<HelpRep>() != nullptr; }

// The set is built on the first call and shared by all later ones.
FlagSet& CommandLine() {
  // The C library keeps argument zero of the command line for us.
  static FlagSet set(program_invocation_name != nullptr ? program_invocation_name : "");
  return set;
}

}  // namespace tpa::flags
