/* The least a parent can do: posix_spawn the program and wait for it. */
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  (void)argc;
  pid_t pid;
  if (posix_spawn(&pid, argv[1], 0, 0, argv + 1, environ) != 0) return 127;
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}
