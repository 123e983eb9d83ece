// The CPU a serial exchange costs while it waits: for a slow reader, for
// the port lock, for a line another program has; and how soon a waiter has
// the port lock once its holder lets go. (How fast an exchange is, beside a
// minimal client, is exchange_bench's.)
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <memory>

#include "exchange_loops.h"
#include "library.h"
#include "other_program.h"
#include "port_lock.h"
#include "shipped_transports.h"
#include "simulator.h"
#include "temp_dir.h"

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

  std::string Device() const { return dir_.File("ports/com" + std::to_string(kPort)); }

  std::unique_ptr<ostrel::Library> Library(std::uint32_t totalTimeout = 1500,
                                           std::uint32_t waitPort = 100) const {
    auto lib = std::make_unique<ostrel::Library>(ostrel::MakeSerialTransport(),
                                                 ostrel::MakeNetworkTransport(), 0);
    TPortParams p{sizeof p, kPort, {}, 115200, waitPort, totalTimeout, 100};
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

// An exchange that waits a second for the port lock, which another
// process holds, and gives up with 251.
void BM_SerialCpuWhilePortLockHeldOneSecond(benchmark::State& state) {
  auto reader = TheBench().Reader();
  const pid_t holder = testing_support::StartProcess(false, [] {
    ostrel::PortLock lock;
    if (lock.Acquire(kPort, 0) != ostrel::PortLock::Outcome::Acquired) return 1;
    ::pause();
    return 0;
  });
  ::usleep(100 * 1000);
  auto lib = TheBench().Library(1500, 1000);
  bench_support::TimeWaitCpu(state, *lib);
  ::kill(holder, SIGKILL);
  testing_support::ExitCode(holder);
}

// An exchange that waits a second for a line another program holds with
// flock, and gives up with 251.
void BM_SerialCpuWhileLineHeldOneSecond(benchmark::State& state) {
  auto reader = TheBench().Reader();
  testing_support::OtherProgram other(TheBench().Device(), testing_support::Hold::Flock);
  auto lib = TheBench().Library(1500, 1000);
  bench_support::TimeWaitCpu(state, *lib);
}

double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// From the moment another process lets go of the port lock to the moment
// this one, waiting for it, has it.
void BM_PortLockHandover(benchmark::State& state) {
  TheBench();  // the lock folder
  int command[2], report[2];
  if (::pipe(command) != 0 || ::pipe(report) != 0) state.SkipWithError("pipe");
  const pid_t holder = testing_support::StartProcess(false, [&] {
    ::close(command[1]);
    ::close(report[0]);
    for (char c; ::read(command[0], &c, 1) == 1;) {
      ostrel::PortLock lock;
      if (lock.Acquire(kPort, 1000) != ostrel::PortLock::Outcome::Acquired) return 1;
      if (::write(report[1], "h", 1) != 1) return 1;
      ::usleep(20 * 1000);  // long enough for the other side to be waiting
      const double released = MonotonicSeconds();
      lock.Release();
      if (::write(report[1], &released, sizeof released) != sizeof released) return 1;
    }
    return 0;
  });
  for (auto _ : state) {
    char held;
    if (::write(command[1], "g", 1) != 1 || ::read(report[0], &held, 1) != 1) {
      state.SkipWithError("the holder did not take the lock");
      break;
    }
    ostrel::PortLock lock;
    if (lock.Acquire(kPort, 5000) != ostrel::PortLock::Outcome::Acquired) {
      state.SkipWithError("the lock was not had");
      break;
    }
    const double had = MonotonicSeconds();
    lock.Release();
    double released = 0;
    if (::read(report[0], &released, sizeof released) != sizeof released) break;
    state.SetIterationTime(had - released);
  }
  ::close(command[0]);
  ::close(report[1]);
  ::close(command[1]);
  testing_support::ExitCode(holder);
  ::close(report[0]);
}

BENCHMARK(BM_SerialCpuWhileReaderTakesOneSecond)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_SerialCpuWhilePortLockHeldOneSecond)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_SerialCpuWhileLineHeldOneSecond)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_PortLockHandover)->Unit(benchmark::kMicrosecond)->Iterations(50)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
