#pragma once

#include <benchmark/benchmark.h>

#include <array>

#include "cpu_time.h"
#include "library.h"

namespace bench_support {

// Command 10 to reader 01 with a reader that takes a second: the CPU it
// costs is the price of waiting, reported as cpu_ms_per_exchange.
inline void TimeWaitCpu(benchmark::State& state, ostrel::Library& lib) {
  std::array<std::uint8_t, Z_MAX_ANSWER_DATA> answer;
  std::int32_t length;
  // A library's first exchange on a line asks whether the device is some
  // session's terminal, a look at every process's /proc entry: milliseconds
  // on a busy machine, paid once, and no part of waiting.
  lib.IO(1, 0x10, 0, nullptr, &length, answer.data());
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    lib.IO(1, 0x10, 0, nullptr, &length, answer.data());
    cpu += CpuSeconds() - before;
  }
  state.counters["cpu_ms_per_exchange"] =
      benchmark::Counter(cpu * 1000.0 / static_cast<double>(state.iterations()));
}

}  // namespace bench_support
