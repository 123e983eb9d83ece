// A catalogue of 256 commands with 256 functions each (65,792 entries):
// reading the store file, enumerating every command, and every function of
// one command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#include "command_catalogue.h"
#include "reg_helpers.h"
#include "reg_tree.h"
#include "temp_dir.h"

namespace {

std::string Code(int c) {
  char t[4];
  std::snprintf(t, sizeof t, "%02X", c);
  return t;
}

void Describe(zterm::RegKeyNode& key, const std::string& name) {
  key.SetValue(zterm::StringValue("Name", name));
  key.SetValue(zterm::RegValue{"Desc", zterm::kRegBinary, zterm::Bytes(40, 0xE0)});
  key.SetValue(zterm::DwordValue("ParamLen", 4));
}

struct Catalogue {
  Catalogue() {
    zterm::RegKeyNode root;
    zterm::RegKeyNode& commands = root.Make(zterm::kCatalogueRoot);
    for (int c = 0; c < 256; ++c) {
      zterm::RegKeyNode& cmd = commands.AddSubkey(Code(c));
      Describe(cmd, "Команда " + Code(c));
      for (int f = 0; f < 256; ++f) Describe(cmd.AddSubkey(Code(f)), "Функция " + Code(f));
    }
    text = zterm::WriteRegFile(root, "HKEY_LOCAL_MACHINE");
    std::ofstream(dir.File("HKEY_LOCAL_MACHINE.reg"), std::ios::binary) << text;
    setenv("ZORVAN_MACHINE_STORE", dir.File("HKEY_LOCAL_MACHINE.reg").c_str(), 1);
  }
  testing_support::TempDir dir;
  std::string text;
};

Catalogue& TheCatalogue() {
  static Catalogue catalogue;
  return catalogue;
}

void BM_ParseStoreFile(benchmark::State& state) {
  const std::string& text = TheCatalogue().text;
  std::string error;
  for (auto _ : state)
    benchmark::DoNotOptimize(zterm::ParseRegFile(text, "HKEY_LOCAL_MACHINE", &error));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

void BM_EnumAllCommands(benchmark::State& state) {
  TheCatalogue();
  std::size_t n = 0;
  for (auto _ : state) {
    n = 0;
    zterm::EnumCmds([&](std::unique_ptr<zterm::TCmd>) { ++n; });
  }
  state.counters["entries"] = static_cast<double>(n);
}

void BM_EnumFunctionsOfOneCommand(benchmark::State& state) {
  TheCatalogue();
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
