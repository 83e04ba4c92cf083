/* The CLI as core_bench needs it: "--version" prints a version and nothing else runs, so a
   child run costs little more than starting a process. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    puts("0.0.0-bench");
    return 0;
  }
  fputs("velune stand-in: only --version\n", stderr);
  return 1;
}
