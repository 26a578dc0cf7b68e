/* The least any extraction of an archive must do: create its directories and
 * files and write their bytes, here from memory (no archive read, nothing
 * checked). Reads a manifest of "d PATH" and "f SIZE PATH" lines, in archive
 * order, relative to the directory it is given:
 *   bench_create_files MANIFEST DIR */
#define _GNU_SOURCE /* O_PATH */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MANIFEST DIR\n", argv[0]);
    return 2;
  }
  FILE* manifest = fopen(argv[1], "r");
  int dir = open(argv[2], O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (manifest == NULL || dir < 0) {
    perror("open");
    return 1;
  }
  static char data[1 << 20];
  memset(data, 'x', sizeof data);
  char line[8192];
  while (fgets(line, sizeof line, manifest) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == 'd') {
      if (mkdirat(dir, line + 2, 0755) != 0 && errno != EEXIST) {
        perror(line + 2);
        return 1;
      }
      continue;
    }
    char* path;
    size_t size = strtoul(line + 2, &path, 10);
    int fd = openat(dir, path + 1, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (fd < 0) {
      perror(path + 1);
      return 1;
    }
    for (size_t done = 0; done < size;) {
      size_t n = size - done < sizeof data ? size - done : sizeof data;
      ssize_t w = write(fd, data, n);
      if (w <= 0) {
        perror(path + 1);
        return 1;
      }
      done += (size_t)w;
    }
    close(fd);
  }
  return 0;
}
