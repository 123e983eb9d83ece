// The full catalogue in the store: reading the store file, enumerating
// every command, and every function of one command.
#include <benchmark/benchmark.h>

#include "full_catalogue.h"

namespace {

using bench_support::TheFullCatalogue;

void BM_ParseStoreFile(benchmark::State& state) {
  const std::string& text = TheFullCatalogue().Text();
  std::string error;
  for (auto _ : state)
    benchmark::DoNotOptimize(zterm::ParseRegFile(text, "HKEY_LOCAL_MACHINE", &error));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

void BM_EnumAllCommands(benchmark::State& state) {
  TheFullCatalogue();
  std::size_t n = 0;
  for (auto _ : state) {
    n = 0;
    zterm::EnumCmds([&](std::unique_ptr<zterm::TCmd>) { ++n; });
  }
  state.counters["entries"] = static_cast<double>(n);
}

void BM_EnumFunctionsOfOneCommand(benchmark::State& state) {
  TheFullCatalogue();
  std::size_t n = 0;
  for (auto _ : state) {
    n = 0;
    zterm::EnumFuncs(0x7F, [&](std::unique_ptr<zterm::TCmd>) { ++n; });
  }
  state.counters["entries"] = static_cast<double>(n);
}

BENCHMARK(BM_ParseStoreFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumAllCommands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnumFunctionsOfOneCommand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
