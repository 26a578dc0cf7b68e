// Running a program the way `teleport-adapter execute` runs Teleport: found
// on PATH, standard input the null device, standard output and error shared
// with this process, no other open file, the signal state this process
// inherited, and the signals that would end this process passed on to the
// program while it runs. The call waits for the program to end.
//
//   #include "tpa/sdk/process.h"
//
//   int RunTool(const ToolState& tool) {
//     const tpa::Error err = tpa::sdk::RunProcess({.Program = tool.Path, .Args = {"run", tool.Config}});
//     if (err.ok()) return 0;  // exit code 0
//     tpa::log::Errorf("error running the tool: %s", err.message());
//     const auto* ending = err.As<tpa::sdk::ExitCoder>();
//     return ending != nullptr ? ending->ExitCode() : 1;  // else it never started
//   }
//
// The user's guide (its `execute` and Signals sections) says the same for
// the adapter's own run; the notes here say what happens at the edges. Made
// for a process with one thread, as an adapter is: the held signals are
// blocked on the calling thread alone.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/platform/internal/signal_state.h"

namespace tpa::sdk {

// A signal state: the signals ignored (`ignored`; all others at their default
// action, as a program starts) and the signal mask (`blocked`).
using platform::SignalState;

// The signal state this process inherited from its parent, recorded before
// New changed anything (it ignores SIGPIPE and puts SIGCHLD back to its
// default for itself), or at the first call when that comes before New.
using platform::InheritedSignals;

// A program to run.
struct Process {
  // A path (a relative one is taken from Dir), or a name without "/" looked
  // up on PATH (see LookPath). The program gets it unchanged as argument zero.
  std::string Program;
  // The arguments after argument zero.
  std::vector<std::string> Args{};
  // The working directory; this process's when empty.
  std::string Dir{};
  // The dispositions and the mask the program starts with: by default what
  // this process inherited, so nothing of the runtime's own settings. The
  // signals the C library keeps for itself (from 32 up to SIGRTMIN) keep this
  // process's dispositions, which it neither reports nor sets.
  SignalState Signals = InheritedSignals();
};

// Offered by the error of a program that started and ended other than with
// exit code 0 (found with err.As<ExitCoder>()); not by a start failure.
class ExitCoder {
 public:
  virtual ~ExitCoder() = default;
  // The exit code (1 to 255), or -1 when a signal ended the program.
  virtual int ExitCode() const = 0;
};

// Runs `process` and waits until it has ended and been reaped. Ok for exit
// code 0; an ExitCoder error for any other ending, its message "exit status
// 3", "signal: terminated" or "signal: segmentation fault (core dumped)"; an
// error without ExitCoder when the program could not be started, and then
// nothing ran:
//   cannot start /opt/tool: no such file or directory        (or any reason exec gives)
//   cannot start tool: not found in PATH                     (LookPath's errors)
//   cannot start /opt/tool: working directory /srv: not a directory
//   cannot start /opt/tool with argument a\x00b: invalid argument
// A text that holds a NUL byte (the system would read it only up to there)
// is refused before anything starts, shown with \x00. A file not in an
// executable format is not handed to a shell.
//
// Signals. From just before the start until the reap, these do not end this
// process: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGWINCH and SIGRTMIN to
// SIGRTMAX, each unless this process inherited it ignored (it then stays
// ignored by both). Each is held and passed on to the program, and the call
// returns the program's ending as for any other. Other signals act as usual.
// - A terminal's ^C, ^\ and resize go from the kernel to the whole foreground
//   process group, the program included, and are not sent again: ^C pressed
//   twice reaches it twice. A program that moves to a group of its own gets
//   none of them. The hangup of a terminal goes to the session's leader alone,
//   and is passed on when this process leads its session; an alarm of this
//   process's own interval timers is passed on too. A signal that another
//   process sends to the whole group reaches the program from that process,
//   and may reach it again from this one.
// - One pending when the start begins (this process had it blocked, by the
//   inherited mask or its own) is passed on right after the start. The
//   program starts with Signals' mask, so one blocked there stays pending in
//   the program until it unblocks it.
// - Once the program is reaped, held signals still pending are dropped (the
//   program they were for has ended) and the calling thread's mask is as it
//   was; one that comes after that takes its usual action, SIGTERM ending
//   this process, as one a moment later would.
// Descriptors. The program's standard input is the null device, also when
// this process was started with descriptor 0 closed; its standard output and
// error are this process's 1 and 2 as they are (closed ones stay closed). No
// other descriptor reaches it, close-on-exec or not.
// Kernels. Where an emulator (qemu-user) or a sandboxing kernel refuses a
// flag of clone, or a seccomp profile refuses the calls added after Linux
// 4.18 (pidfd_open, pidfd_send_signal, faccessat2, close_range, ...), the
// start, the search and the signals take fallbacks, with the same results.
[[nodiscard]] Error RunProcess(const Process& process);

// The file that running `program` starts: a program with a "/" as it is;
// else the first executable regular file named `program` in the directories
// of PATH, in order (an empty entry is "."). A match found through a relative
// entry is refused, so nothing runs from the working directory by accident.
// With PATH unset or empty nothing is found: no default list is assumed.
// Errors: "cannot start tool: not found in PATH", "cannot start tool: found
// through a relative PATH entry".
Result<std::string> LookPath(std::string_view program);

// The ending that RunProcess gives for a wait status as waitpid reports it:
// ok for exit code 0, else an ExitCoder error. A program ended by a real-time
// signal reads "signal: real-time signal N", N counted from SIGRTMIN as the C
// library counts it at run time (it keeps the lowest few for itself). For a
// test's stand-in for RunProcess: WaitStatusError(3 << 8) is "exit status 3".
Error WaitStatusError(int status);

}  // namespace tpa::sdk
