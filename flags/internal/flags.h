// Command-line options: a set of named switches and text options bound to
// variables, parsed from the arguments after the program name.
//
//   bool debug;
//   tpa::Error err = tpa::flags::CommandLine().Bool("debug", &debug, false, "Set the logging level to DEBUG.");
//   err = tpa::flags::CommandLine().Parse(args);  // ends the process on a bad option
//
// An option is written "-name" or "--name", a value after "=" or (for a text
// option) as the next argument. Parsing stops at the first argument that is not
// an option; "--" stops it and is consumed. After a bad option the set writes the
// message and its usage text to its output and exits with 2; "-h" / "-help" (when
// not defined) write the usage text alone and exit with 0.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/internal/writer.h"

namespace tpa::flags {

class FlagSet {
 public:
  // What ends the process: called with 2 after a bad option, 0 after a help
  // request. When it returns, Parse returns the error.
  using ExitAction = std::function<void(int code)>;

  // `program` names the set in the "Usage of %s:" header.
  explicit FlagSet(std::string program);

  // Registers a switch; sets *target to `def` at once. A name that is already
  // defined, empty, begins with "-" or holds "=" is refused.
  Error Bool(std::string name, bool* target, bool def, std::string usage);
  // Registers a text option; sets *target to `def` at once. Refused like Bool.
  Error String(std::string name, std::string* target, std::string def, std::string usage);

  // Parses the arguments after the program name. On a bad option or a help
  // request it writes to the output and calls the exit action; the error comes
  // back only when that action returns (IsHelpRequest tells a help request).
  Error Parse(std::span<const std::string> args);
  // The arguments left after parsing, starting at the first non-option.
  const std::vector<std::string>& Args() const { return args_; }

  // Where usage and complaints go; null means standard error. The writer must
  // outlive the set's use of it.
  void SetOutput(Writer* out) { out_ = out; }
  Writer& Output() const;
  void SetProgram(std::string program) { program_ = std::move(program); }
  const std::string& Program() const { return program_; }
  // Null restores the default, process exit.
  void SetExitAction(ExitAction exit);

  // Writes the usage text: the header, then one write per option by name.
  void PrintUsage() const;

  // Forgets every option and the parse result; output, program name and exit
  // action stay. For tests that register options on the process-wide set again.
  void Reset();

 private:
  struct Option {
    bool* bool_target = nullptr;           // set for a switch
    std::string* string_target = nullptr;  // set for a text option
    std::string def;                       // the default in text form
    std::string usage;
  };

  Error Define(std::string name, Option option);
  Error ParseOne(std::span<const std::string>& rest, bool& done);
  Error Fail(std::string message);

  std::string program_;
  Writer* out_ = nullptr;
  ExitAction exit_;
  std::map<std::string, Option> options_;  // ordered by the bytes of the names
  std::vector<std::string> args_;
};

// Whether `err` is the result of "-h" or "-help".
bool IsHelpRequest(const Error& err);

// The process-wide option set. Its program name is argument zero of the
// command line, its output standard error until SetOutput replaces it.
FlagSet& CommandLine();

}  // namespace tpa::flags
