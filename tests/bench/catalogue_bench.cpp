// The full catalogue in the store: loading the store file, parsing its
// text alone, enumerating every command, and every function of one command.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "full_catalogue.h"
#include "reg_helpers.h"
#include "registry.h"

namespace {

using bench_support::TheFullCatalogue;

void BM_ParseStoreFile(benchmark::State& state) {
  const std::string& text = TheFullCatalogue().Text();
  std::string error;
  for (auto _ : state)
    benchmark::DoNotOptimize(zterm::ParseRegFile(text, "HKEY_LOCAL_MACHINE", &error));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

// What a user waits for when the terminal first reads the catalogue: the
// file opened, read, decoded and parsed. Each time the store is another file
// (two copies take turns, linked into its place), so no reader can take it
// for the one it has already read.
void BM_StoreLoad(benchmark::State& state) {
  const auto& catalogue = TheFullCatalogue();
  const std::string store = catalogue.StorePath();
  const std::string copies[2] = {catalogue.Folder() + "/copy0", catalogue.Folder() + "/copy1"};
  for (const auto& c : copies) std::filesystem::copy_file(store, c);
  const std::string linked = store + ".next";
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    turn ^= 1;
    if (::link(copies[turn].c_str(), linked.c_str()) != 0 ||
        ::rename(linked.c_str(), store.c_str()) != 0) {
      state.SkipWithError("cannot replace the store");
      break;
    }
    state.ResumeTiming();
    if (!zterm::SystemRegistry().KeyExists(zterm::RootKey::LocalMachine, zterm::kCatalogueRoot)) {
      state.SkipWithError("the catalogue is not in the store");
      break;
    }
  }
  for (const auto& c : copies) std::filesystem::remove(c);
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

// A value read while the store is the full catalogue with one broken line
// at its end: the store keeps its verdict on the file until it changes, so
// only the first read pays for the parse.
void BM_ReadOverBrokenStore(benchmark::State& state) {
  const auto& catalogue = TheFullCatalogue();
  const std::string broken = catalogue.Folder() + "/broken.reg";
  std::ofstream(broken, std::ios::binary) << catalogue.Text() << "\"ParamLen\"=dword:1\r\n";
  setenv("ZORVAN_MACHINE_STORE", broken.c_str(), 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zterm::ReadRegInt(zterm::RootKey::LocalMachine, "Software\\Zorvan\\Port", "ComPort", 1));
  }
  setenv("ZORVAN_MACHINE_STORE", catalogue.StorePath().c_str(), 1);
  std::filesystem::remove(broken);
}

BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOverBrokenStore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseStoreFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumAllCommands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnumFunctionsOfOneCommand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
