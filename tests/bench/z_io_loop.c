/* A C loop of Z_IO: the reference the Python module's io() is measured
 * against. z_io_loop COM reads a count from each line of standard input,
 * makes that many exchanges (command 10 to address 01 on COM<COM>) and
 * answers with the microseconds per exchange, the CPU microseconds per
 * exchange and how many succeeded, so
 * that the benchmark can take turns with Python without starting a process
 * each round. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "ostrel232.h"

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
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    const long count = atol(line);
    uint8_t answer[Z_MAX_ANSWER_DATA];
    int32_t length = 0;
    long ok = 0;
    const double start = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    for (long i = 0; i < count; ++i) ok += Z_IO(0x01, 0x10, 0, NULL, &length, answer) == Z_OK;
    const double took = Now(CLOCK_MONOTONIC) - start, used = Now(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    const double n = count > 0 ? (double)count : 1.0;
    printf("%.3f %.3f %ld\n", took / n, used / n, ok);
    fflush(stdout);
  }
  return 0;
}
