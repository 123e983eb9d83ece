// The CPU a serial exchange costs while the reader is slow. (How fast an
// exchange is, beside a minimal client, is exchange_bench's.)
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "exchange_loops.h"
#include "library.h"
#include "simulator.h"
#include "temp_dir.h"
#include "transports.h"

namespace {

constexpr int kPort = 9;

class Bench {
 public:
  Bench() {
    mkdir(dir_.File("ports").c_str(), 0755);
    setenv("ZORVAN_PORTS_DIR", dir_.File("ports").c_str(), 1);
    setenv("ZORVAN_LOCK_DIR", dir_.Path().c_str(), 1);
  }

  std::unique_ptr<testing_support::Simulator> Reader(std::vector<std::string> faults = {}) {
    std::vector<std::string> args{"--quiet", "--com", std::to_string(kPort), "--link-dir",
                                  dir_.File("ports")};
    for (auto& f : faults) args.insert(args.end(), {"--fault", f});
    return std::make_unique<testing_support::Simulator>(args);
  }

  std::unique_ptr<ostrel::Library> Library(std::uint32_t totalTimeout = 1500) const {
    auto lib = std::make_unique<ostrel::Library>(ostrel::MakeSerialTransport(),
                                                 ostrel::MakeNetworkTransport(), 0);
    TPortParams p{sizeof p, kPort, {}, 115200, 100, totalTimeout, 100};
    lib->SetPortParams(&p);
    return lib;
  }

 private:
  testing_support::TempDir dir_;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// One exchange whose reader answers after a second: the CPU it costs is the
// price of waiting.
void BM_SerialCpuWhileReaderTakesOneSecond(benchmark::State& state) {
  auto reader = TheBench().Reader({"delay=1000"});
  auto lib = TheBench().Library(3000);
  bench_support::TimeWaitCpu(state, *lib);
}

BENCHMARK(BM_SerialCpuWhileReaderTakesOneSecond)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
