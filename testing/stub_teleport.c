/* A stand-in Teleport for the process-edge tests, steered by its environment:
     TPA_STUB_PROBE    a file to write, first thing, the signals it was started
                       with ignored and blocked: "ignored: 1 17\nblocked: 10 28\n"
     TPA_STUB_EVENTS   a FIFO to write "ready PID\n" to once set up, and "int\n"
                       for each SIGINT when counting them
     TPA_STUB_RELEASE  a FIFO: it waits until a writer has come and gone
     TPA_STUB_COUNT_INT  counts SIGINTs; a SIGTERM then ends it with 40 + count
     TPA_STUB_EXIT     its exit code otherwise (default 0) */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int events = -1;
static volatile sig_atomic_t ints = 0;

static void on_int(int sig) {
  (void)sig;
  ++ints;
  if (write(events, "int\n", 4) < 0) _exit(98);
}

static void on_term(int sig) {
  (void)sig;
  _exit(40 + ints);
}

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

int main(void) {
  const char* to = getenv("TPA_STUB_PROBE");
  if (to) probe(to);
  const char* release_path = getenv("TPA_STUB_RELEASE");
  /* Opened before "ready", so the test can come and go as a writer at once. */
  int release = release_path ? open(release_path, O_RDONLY | O_NONBLOCK) : -1;
  if (release_path && release < 0) return 97;
  if (getenv("TPA_STUB_COUNT_INT")) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_int;
    sigaction(SIGINT, &action, NULL);
    action.sa_handler = on_term;
    sigaction(SIGTERM, &action, NULL);
  }
  const char* events_path = getenv("TPA_STUB_EVENTS");
  if (events_path) {
    events = open(events_path, O_WRONLY);
    char line[32];
    int n = snprintf(line, sizeof line, "ready %d\n", (int)getpid());
    if (events < 0 || write(events, line, (size_t)n) != n) return 96;
  }
  if (release >= 0) {
    /* A FIFO no writer has opened yet polls as not ready; a writer that has
       come and gone leaves it hung up. */
    struct pollfd p = {release, POLLIN, 0};
    while (!(p.revents & POLLHUP)) {
      if (poll(&p, 1, -1) < 0) p.revents = 0;
    }
  }
  const char* code = getenv("TPA_STUB_EXIT");
  return code ? atoi(code) : 0;
}
