// Wall time of fresh processes, the commands taking turns: on a shared machine whose load drifts,
// one command timed after another (as hyperfine does) sees a different machine than the next;
// run in turns they see the same one. Prints the median and the 10th percentile in ms of each.
//   cc -O2 -o /tmp/alternate bench/alternate.c
//   /tmp/alternate RUNS "/usr/bin/hcloud version" "build/vantrel --version" ...
// Each command is split on spaces and run with its output to /dev/null; a path must be absolute
// or relative to the working folder (no PATH search).
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxCommands = 32, kMaxWords = 64 };

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int ascending(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 0;
  const int count = argc - 2;
  if (runs <= 0 || count <= 0 || count > kMaxCommands) {
    fprintf(stderr, "usage: alternate RUNS COMMAND... (at most %d commands)\n", kMaxCommands);
    return 2;
  }
  char* words[kMaxCommands][kMaxWords + 1] = {{0}};
  for (int c = 0; c < count; ++c) {
    int n = 0;
    for (char* w = strtok(strdup(argv[c + 2]), " "); w != NULL && n < kMaxWords; w = strtok(NULL, " "))
      words[c][n++] = w;
  }
  double* times = calloc((size_t)runs * count, sizeof(double));
  for (int r = 0; r < runs; ++r) {
    for (int c = 0; c < count; ++c) {
      const double start = nowMs();
      const pid_t child = fork();
      if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(words[c][0], words[c]);
        _exit(127);
      }
      int status = 0;
      waitpid(child, &status, 0);
      times[c * runs + r] = nowMs() - start;
      if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        fprintf(stderr, "cannot run: %s\n", argv[c + 2]);
        return 1;
      }
    }
  }
  printf("%10s %10s  (ms over %d runs each, in turns)\n", "median", "p10", runs);
  for (int c = 0; c < count; ++c) {
    qsort(times + c * runs, runs, sizeof(double), ascending);
    printf("%10.2f %10.2f  %s\n", times[c * runs + runs / 2], times[c * runs + runs / 10], argv[c + 2]);
  }
  return 0;
}
