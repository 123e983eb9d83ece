/* A C loop of Z_IO: the reference the Python module's io() is measured
 * against. z_io_loop COM reads a count from each line of standard input,
 * makes that many exchanges (command 10 to address 01 on COM<COM>) and
 * answers with one line: the CPU microseconds per exchange, how many
 * succeeded, and each exchange's own time in microseconds. It waits for its
 * next count between the lines, so that the benchmark can take turns with
 * Python in short blocks without starting a process for each; each exchange
 * is timed as the Python side times its own, from the end of the one before
 * to its own end. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "ostrel232.h"

enum { kMaxCount = 10000 };

static double Now(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: z_io_loop COM\n");
    return 2;
  }
  TPortParams port = {0};
  port.Size = sizeof port;
  port.ComPort = (uint8_t)atoi(argv[1]);
  port.BaudRate = 115200;
  port.WaitPortTimeout = 1000;
  port.ReadTotalTimeout = 400;
  port.ReadNextByteTimeout = 100;
  Z_SetPortParams(&port);
  static double took[kMaxCount];
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    long count = atol(line);
    if (count < 1 || count > kMaxCount) {
      fprintf(stderr, "z_io_loop: a count of 1 to %d, not %s", kMaxCount, line);
      return 2;
    }
    uint8_t answer[Z_MAX_ANSWER_DATA];
    int32_t length = 0;
    long ok = 0;
    const double cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    double before = Now(CLOCK_MONOTONIC);
    for (long i = 0; i < count; ++i) {
      ok += Z_IO(0x01, 0x10, 0, NULL, &length, answer) == Z_OK;
      const double after = Now(CLOCK_MONOTONIC);
      took[i] = after - before;
      before = after;
    }
    printf("%.3f %ld", (Now(CLOCK_PROCESS_CPUTIME_ID) - cpu) / (double)count, ok);
    for (long i = 0; i < count; ++i) printf(" %.3f", took[i]);
    printf("\n");
    fflush(stdout);
  }
  return 0;
}
