// Z_IO over TCP and UDP against a minimal hand-written client doing the same
// steps (socket, bind to the reader's port, connect, send, receive to FE,
// close), and the CPU an exchange costs while the reader takes a second.
// The reader runs in a network namespace of its own, which needs root.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "exchange_loops.h"
#include "library.h"
#include "network_namespace.h"
#include "simulator.h"
#include "transports.h"

namespace {

constexpr std::uint16_t kPort = 5001;

testing_support::ReaderNamespace& Namespace() {
  static testing_support::ReaderNamespace ns;
  return ns;
}

std::unique_ptr<testing_support::Simulator> Reader(int proto, std::vector<std::string> faults) {
  std::vector<std::string> args{"--quiet", proto == SOCK_STREAM ? "--tcp" : "--udp",
                                std::to_string(kPort)};
  for (auto& f : faults) args.insert(args.end(), {"--fault", f});
  return std::make_unique<testing_support::Simulator>(
      args, std::vector<std::string>{"ip", "netns", "exec", Namespace().Name()});
}

sockaddr_in Remote() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  inet_pton(AF_INET, Namespace().Reader().c_str(), &a.sin_addr);
  return a;
}

std::unique_ptr<ostrel::Library> Library(int proto, std::uint32_t totalTimeout) {
  auto lib = std::make_unique<ostrel::Library>(ostrel::MakeSerialTransport(),
                                               ostrel::MakeNetworkTransport(), 0);
  TPortParams p{sizeof p, 0, {}, 9600, 100, totalTimeout, 100};
  lib->SetPortParams(&p);
  const sockaddr_in remote = Remote();
  TSockAddrIn addr;
  static_assert(sizeof addr == sizeof remote);
  std::memcpy(&addr, &remote, sizeof addr);
  lib->SetIPParams(proto, addr);
  return lib;
}

bool Ready(benchmark::State& state) {
  if (Namespace().Available()) return true;
  state.SkipWithError(Namespace().Why().c_str());
  return false;
}

void BM_NetworkZIO(benchmark::State& state) {
  if (!Ready(state)) return;
  const int proto = static_cast<int>(state.range(0));
  auto reader = Reader(proto, {});
  auto lib = Library(proto, 1500);
  bench_support::TimeExchanges(state, *lib);
}

void BM_NetworkMinimalClient(benchmark::State& state) {
  if (!Ready(state)) return;
  const int proto = static_cast<int>(state.range(0));
  auto reader = Reader(proto, {});
  const sockaddr_in remote = Remote();
  std::uint8_t sequence = 0;
  for (auto _ : state) {
    const int fd = socket(AF_INET, proto, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = remote.sin_port;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
      state.SkipWithError("cannot connect");
      close(fd);
      break;
    }
    sequence = static_cast<std::uint8_t>((sequence + 1) % 200);
    const std::uint8_t sum = static_cast<std::uint8_t>(0x01 + sequence + 0x10);
    const std::uint8_t frame[] = {0xFD, 0x01, sequence, 0x10, sum, 0xFE};
    send(fd, frame, sizeof frame, MSG_NOSIGNAL);
    std::uint8_t buf[256];
    bool done = false;
    while (!done) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      done = buf[n - 1] == 0xFE;
    }
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close(fd);
    if (!done) {
      state.SkipWithError("no answer");
      break;
    }
  }
}

void BM_NetworkCpuWhileReaderTakesOneSecond(benchmark::State& state) {
  if (!Ready(state)) return;
  const int proto = static_cast<int>(state.range(0));
  auto reader = Reader(proto, {"delay=1000"});
  auto lib = Library(proto, 3000);
  bench_support::TimeWaitCpu(state, *lib);
}

void Protocols(benchmark::internal::Benchmark* b) {
  b->ArgName("proto")->Arg(SOCK_STREAM)->Arg(SOCK_DGRAM);
}

BENCHMARK(BM_NetworkZIO)->Apply(Protocols)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_NetworkMinimalClient)->Apply(Protocols)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_NetworkCpuWhileReaderTakesOneSecond)
    ->Apply(Protocols)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
