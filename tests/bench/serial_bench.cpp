// Z_IO over a pseudo-terminal against a minimal hand-written client doing
// the same exchange, and the CPU an exchange costs while the reader is slow.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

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

  std::string Device() const { return dir_.File("ports") + "/com" + std::to_string(kPort); }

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

void BM_SerialZIO(benchmark::State& state) {
  auto reader = TheBench().Reader();
  auto lib = TheBench().Library();
  bench_support::TimeExchanges(state, *lib);
}

// The same exchange written by hand: open, raw 8N1, write, read to FE, close.
void BM_SerialMinimalClient(benchmark::State& state) {
  auto reader = TheBench().Reader();
  const std::string device = TheBench().Device();
  std::uint8_t sequence = 0;
  for (auto _ : state) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    sequence = static_cast<std::uint8_t>((sequence + 1) % 200);
    const std::uint8_t sum = static_cast<std::uint8_t>(0x01 + sequence + 0x10);
    const std::uint8_t frame[] = {0xFD, 0x01, sequence, 0x10, sum, 0xFE};
    if (write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) {
      state.SkipWithError("write failed");
    }
    std::uint8_t buf[256];
    bool done = false;
    while (!done) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      const ssize_t n = read(fd, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) done = done || buf[i] == 0xFE;
    }
    close(fd);
    if (!done) state.SkipWithError("no answer");
  }
}

// One exchange whose reader answers after a second: the CPU it costs is the
// price of waiting.
void BM_SerialCpuWhileReaderTakesOneSecond(benchmark::State& state) {
  auto reader = TheBench().Reader({"delay=1000"});
  auto lib = TheBench().Library(3000);
  bench_support::TimeWaitCpu(state, *lib);
}

BENCHMARK(BM_SerialZIO)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_SerialMinimalClient)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_SerialCpuWhileReaderTakesOneSecond)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
