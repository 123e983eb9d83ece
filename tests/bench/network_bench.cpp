// The CPU an exchange over TCP and UDP costs while the reader takes a
// second. (How fast an exchange is, beside a minimal client, is
// exchange_bench's.)
// The reader runs in a network namespace of its own, which needs root.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "exchange_loops.h"
#include "library.h"
#include "network_namespace.h"
#include "shipped_transports.h"
#include "simulator.h"

namespace {

constexpr std::uint16_t kPort = 5001;

// Built on the first call and shared from then on by the readiness check, the simulator's command
// prefix and the remote address.
testing_support::ReaderNamespace& Namespace() {
  static testing_support::ReaderNamespace ns;
  return ns;
}

std::unique_ptr<testing_support::Simulator> Reader(int proto, std::vector<std::string> faults) {
  std::vector<std::string> args{"--quiet", proto == SOCK_STREAM ? "--tcp" : "--udp",
                                std::to_string(kPort)};
  // Each fault becomes its own pair of arguments, so {"delay=1000"} adds --fault delay=1000.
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
  // The bytes are copied as they stand, so both types must agree in layout as well; the assertion
  // checks only the size.
  static_assert(sizeof addr == sizeof remote);
  std::memcpy(&addr, &remote, sizeof addr);
  lib->SetIPParams(proto, addr);
  return lib;
}

bool Ready(benchmark::State& state) {
  if (Namespace().Available()) return true;
  // SkipWithError does not leave the benchmark function, so the caller must return on false,
  // before it starts a reader.
  state.SkipWithError(Namespace().Why().c_str());
  return false;
}

void BM_NetworkCpuWhileReaderTakesOneSecond(benchmark::State& state) {
  if (!Ready(state)) return;
  const int proto = static_cast<int>(state.range(0));
  auto reader = Reader(proto, {"delay=1000"});
  // The total timeout of 3000 is three times the reader's delay, so the delayed answer can still
  // arrive. Declared after the reader, the library is destroyed before it.
  auto lib = Library(proto, 3000);
  bench_support::TimeWaitCpu(state, *lib);
}

void Protocols(benchmark::internal::Benchmark* b) {
  b->ArgName("proto")->Arg(SOCK_STREAM)->Arg(SOCK_DGRAM);
}

// Three fixed iterations plus the untimed first exchange make about four seconds of waiting per
// protocol. Real time shows that wait; the CPU cost is in the counter.
BENCHMARK(BM_NetworkCpuWhileReaderTakesOneSecond)
    ->Apply(Protocols)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
