#pragma once

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench_support {

// The two CPUs a timed exchange runs on: the client (this process) on one,
// the reader and the echo peers on the other. Where the scheduler puts the
// two sides moved exchange times by up to three times on a busy machine,
// which is more than any difference worth measuring; pinned, both variants
// of a pair always meet the same placement.
struct CpuPair {
  int client = 0;
  int reader = 0;
};

inline std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (std::size_t c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(static_cast<int>(c));
  return cpus;
}

// $ZORVAN_BENCH_CPUS ("client,reader") when set; otherwise the last two CPUs
// this process may use (the first ones take most of the kernel's own work).
inline CpuPair ChooseCpus() {
  CpuPair pair;
  if (const char* env = std::getenv("ZORVAN_BENCH_CPUS");
      env && std::sscanf(env, "%d,%d", &pair.client, &pair.reader) == 2)
    return pair;
  const std::vector<int> cpus = AllowedCpus();
  if (cpus.empty()) return pair;
  pair.reader = cpus.back();
  pair.client = cpus.size() > 1 ? cpus[cpus.size() - 2] : cpus.back();
  return pair;
}

// Pins this process, and every process it starts from now on, to one CPU.
inline bool PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Lets this process, and every process it starts from now on, run on any
// CPU it may use but one.
inline bool PinToAllBut(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : AllowedCpus())
    if (c != cpu) CPU_SET(static_cast<std::size_t>(c), &set);
  return CPU_COUNT(&set) > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace bench_support
