/* A stand-in Teleport for tests: writes its argument vector, argv[0] first,
   one "|"-terminated entry each, to the file named by $PRINT_ARGS_TO. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const char* to = getenv("PRINT_ARGS_TO");
  FILE* f = to ? fopen(to, "w") : stdout;
  if (!f) return 99;
  for (int i = 0; i < argc; ++i) fprintf(f, "%s|", argv[i]);
  return 0;
}
