/* The least an adapter can do around Teleport: read the state file, posix_spawn
   Teleport with "start --config /dev/null", wait, and write the file back.
     bench_state_spawn_wait TELEPORT STATE.json */
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int fd = open(argv[2], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  char* text = malloc((size_t)st.st_size + 1);
  ssize_t n = read(fd, text, (size_t)st.st_size);
  close(fd);
  if (n != st.st_size) return 1;

  char* child_argv[] = {argv[1], "start", "--config", "/dev/null", 0};
  pid_t pid;
  if (posix_spawn(&pid, argv[1], 0, 0, child_argv, environ) != 0) return 127;
  int status;
  waitpid(pid, &status, 0);

  fd = open(argv[2], O_WRONLY | O_TRUNC);
  if (fd < 0 || write(fd, text, (size_t)n) != n || close(fd) != 0) return 1;
  free(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}
