/* A stand-in Teleport for the process-edge tests, steered by its environment:
     TPA_STUB_PROBE      a file to write, first thing, the signals it was started
                         with ignored and blocked: "ignored: 1 17\nblocked: 10 28\n"
     TPA_STUB_EVENTS     a FIFO to write "ready PID\n" to once set up, and what
                         it caught
     TPA_STUB_RELEASE    a FIFO: it waits until a writer has come and gone
     TPA_STUB_CATCH      catches every signal it was not started ignoring (but
                         SIGKILL, SIGSTOP and its own faults); on the first it
                         writes "got SIG from PID\n" (PID 0: the kernel) and
                         exits with SIG
     TPA_STUB_OWN_GROUP  leaves its parent's process group for one of its own
     TPA_STUB_EXIT       its exit code otherwise (default 0) */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <unistd.h>

static void probe(const char* to) {
  FILE* f = fopen(to, "w");
  if (!f) exit(99);
  sigset_t mask;
  sigprocmask(SIG_SETMASK, NULL, &mask);
  fputs("ignored:", f);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action;
    if (sigaction(sig, NULL, &action) == 0 && action.sa_handler == SIG_IGN) fprintf(f, " %d", sig);
  }
  fputs("\nblocked:", f);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&mask, sig) == 1) fprintf(f, " %d", sig);
  }
  fputs("\n", f);
  fclose(f);
}

/* A descriptor that reads the signals caught; they are blocked from now on. */
static int catch_signals(void) {
  static const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
  sigset_t set;
  sigemptyset(&set);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action;
    if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, NULL, &action) != 0 || action.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&set, sig);
  }
  for (size_t i = 0; i < sizeof faults / sizeof faults[0]; ++i) sigdelset(&set, faults[i]);
  sigprocmask(SIG_BLOCK, &set, NULL);
  return signalfd(-1, &set, SFD_CLOEXEC);
}

int main(void) {
  const char* to = getenv("TPA_STUB_PROBE");
  if (to) probe(to);
  const char* release_path = getenv("TPA_STUB_RELEASE");
  /* Opened before "ready", so the test can come and go as a writer at once. */
  int release = release_path ? open(release_path, O_RDONLY | O_NONBLOCK) : -1;
  if (release_path && release < 0) return 97;
  const int caught = getenv("TPA_STUB_CATCH") ? catch_signals() : -1;
  if (getenv("TPA_STUB_CATCH") && caught < 0) return 95;
  if (getenv("TPA_STUB_OWN_GROUP") && setpgid(0, 0) != 0) return 94;
  const char* events_path = getenv("TPA_STUB_EVENTS");
  int events = -1;
  if (events_path) {
    events = open(events_path, O_WRONLY);
    char line[32];
    int n = snprintf(line, sizeof line, "ready %d\n", (int)getpid());
    if (events < 0 || write(events, line, (size_t)n) != n) return 96;
  }
  /* A FIFO no writer has opened yet polls as not ready; a writer that has
     come and gone leaves it hung up. */
  struct pollfd p[2] = {{release, POLLIN, 0}, {caught, POLLIN, 0}};
  while (release >= 0 || caught >= 0) {
    if (poll(p, 2, -1) < 0) continue;
    struct signalfd_siginfo info;
    if ((p[1].revents & POLLIN) && read(caught, &info, sizeof info) == (ssize_t)sizeof info) {
      char line[48];
      int n = snprintf(line, sizeof line, "got %d from %d\n", (int)info.ssi_signo, (int)info.ssi_pid);
      if (events >= 0 && write(events, line, (size_t)n) != n) return 98;
      return (int)info.ssi_signo;
    }
    if (p[0].revents & POLLHUP) break;
  }
  const char* code = getenv("TPA_STUB_EXIT");
  return code ? atoi(code) : 0;
}
