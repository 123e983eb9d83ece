// Z_IO side by side with a minimal hand-written client doing the same
// exchange, with Z_IO writing the exchange log, with Z_IO between two bare
// appends to a file (what any log with one write per entry costs), and with
// the limit of the line (one byte to an echo peer and back), over a
// pseudo-terminal, TCP and UDP. The variants of one line take turns
// exchange by exchange in rounds (paired_rounds.h); client and readers are
// pinned to two CPUs.
//
//   exchange_bench OUT.json [ROUNDS] [serial] [tcp] [udp]
//
// Writes, per line, every variant's median exchange time of each round.
// TCP and UDP need root (the reader's network namespace); without it those
// lines carry the reason instead of figures.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bare_appends.h"
#include "echo_peers.h"
#include "library.h"
#include "minimal_clients.h"
#include "network_namespace.h"
#include "paired_rounds.h"
#include "pinned_cpus.h"
#include "shipped_transports.h"
#include "simulator.h"
#include "temp_dir.h"

namespace {

using bench_support::Variant;

constexpr int kSerialPort = 9;
constexpr std::uint16_t kReaderPort = 5001;
constexpr std::uint16_t kEchoPort = 5002;

struct LineResult {
  std::string name;
  int slots = 0;
  bench_support::RoundTimes times;
};

std::unique_ptr<ostrel::Library> NewLibrary() {
  return std::make_unique<ostrel::Library>(ostrel::MakeSerialTransport(),
                                           ostrel::MakeNetworkTransport(), 0);
}

// Requests, answers, dates and marks: the log as a user would have it on.
bool LogEverything(ostrel::Library& lib, const std::string& file) {
  TLogParams log{};
  log.Size = sizeof log;
  lib.GetLogParams(&log);
  std::snprintf(log.FileName, sizeof log.FileName, "%s", file.c_str());
  log.Flags = lfRequests | lfAnswers | lfDateTime | lfMarks;
  lib.SetLogParams(&log);
  return lib.EnableLog();
}

bool Exchange(ostrel::Library& lib) {
  std::array<std::uint8_t, Z_MAX_ANSWER_DATA> answer;
  std::int32_t length;
  return lib.IO(1, 0x10, 0, nullptr, &length, answer.data()) == 0x01;
}

// Z_IO with the log off, with it on, and with the log off but two bare
// appends around it. Each has a library of its own, so that none finds
// another's state in the caches.
std::vector<Variant> LibraryVariants(ostrel::Library& plain, ostrel::Library& logging,
                                     ostrel::Library& appending,
                                     bench_support::BareAppends& appends) {
  return {{"zio", [&] { return Exchange(plain); }},
          {"zio_log", [&] { return Exchange(logging); }},
          {"zio_appends", [&] { return appends.Around([&] { return Exchange(appending); }); }}};
}

LineResult MeasureSerial(const bench_support::CpuPair& cpus, int rounds) {
  LineResult line{"serial", 200, {}};
  testing_support::TempDir dir;
  const std::string ports = dir.File("ports");
  mkdir(ports.c_str(), 0755);
  setenv("ZORVAN_PORTS_DIR", ports.c_str(), 1);
  setenv("ZORVAN_LOCK_DIR", dir.Path().c_str(), 1);

  bench_support::PinTo(cpus.reader);
  testing_support::Simulator reader(
      {"--quiet", "--com", std::to_string(kSerialPort), "--link-dir", ports});
  bench_support::PtyEcho echo;
  bench_support::PinTo(cpus.client);
  if (!echo.Ready()) {
    line.times.error = "no echoing pseudo-terminal";
    return line;
  }

  auto plain = NewLibrary();
  auto logging = NewLibrary();
  auto appending = NewLibrary();
  for (auto* lib : {plain.get(), logging.get(), appending.get()}) {
    TPortParams p{sizeof p, kSerialPort, {}, 115200, 100, 1500, 100};
    lib->SetPortParams(&p);
  }
  if (!LogEverything(*logging, dir.File("exchange.log"))) {
    line.times.error = "cannot open the exchange log";
    return line;
  }
  bench_support::BareAppends appends(dir.File("appends.log"));
  if (!appends.Ready()) {
    line.times.error = "cannot open the file of bare appends";
    return line;
  }
  const std::string device = ports + "/com" + std::to_string(kSerialPort);
  bench_support::MinimalRequest request;
  std::vector<Variant> variants = LibraryVariants(*plain, *logging, *appending, appends);
  variants.push_back(
      {"minimal", [&] { return bench_support::MinimalSerialExchange(device, request); }});
  variants.push_back({"limit", [&] { return echo.Once(); }});
  // The port lock file as the library leaves it after its first exchange.
  const std::string lockFile = dir.File("OstrelCOM" + std::to_string(kSerialPort));
  ::close(::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
  bench_support::SharingSerialClient sharing(lockFile, device);
  variants.push_back({"sharing", [&] { return sharing.Exchange(request); }});
  line.times = bench_support::RunPairedRounds(variants, rounds, line.slots, 18);
  return line;
}

sockaddr_in At(const std::string& address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  return a;
}

LineResult MeasureNetwork(const bench_support::CpuPair& cpus, int rounds, int type,
                          testing_support::ReaderNamespace& ns) {
  LineResult line{type == SOCK_STREAM ? "tcp" : "udp", type == SOCK_STREAM ? 60 : 200, {}};
  if (!ns.Available()) {
    line.times.error = ns.Why();
    return line;
  }
  testing_support::TempDir dir;
  const sockaddr_in remote = At(ns.Reader(), kReaderPort);

  bench_support::PinTo(cpus.reader);
  testing_support::Simulator reader(
      {"--quiet", type == SOCK_STREAM ? "--tcp" : "--udp", std::to_string(kReaderPort)},
      {"ip", "netns", "exec", ns.Name()});
  bench_support::SocketEcho echo(type, ns.Name(), At(ns.Reader(), kEchoPort));
  bench_support::PinTo(cpus.client);
  if (!echo.Ready()) {
    line.times.error = "no echo peer in the reader's namespace";
    return line;
  }

  auto plain = NewLibrary();
  auto logging = NewLibrary();
  auto appending = NewLibrary();
  for (auto* lib : {plain.get(), logging.get(), appending.get()}) {
    TPortParams p{sizeof p, 0, {}, 9600, 100, 1500, 100};
    lib->SetPortParams(&p);
    TSockAddrIn addr;
    static_assert(sizeof addr == sizeof remote);
    std::memcpy(&addr, &remote, sizeof addr);
    lib->SetIPParams(type, addr);
  }
  if (!LogEverything(*logging, dir.File("exchange.log"))) {
    line.times.error = "cannot open the exchange log";
    return line;
  }
  bench_support::BareAppends appends(dir.File("appends.log"));
  if (!appends.Ready()) {
    line.times.error = "cannot open the file of bare appends";
    return line;
  }
  bench_support::MinimalRequest request;
  std::vector<Variant> variants = LibraryVariants(*plain, *logging, *appending, appends);
  variants.push_back(
      {"minimal", [&] { return bench_support::MinimalNetworkExchange(type, remote, request); }});
  variants.push_back({"limit", [&] { return echo.Once(); }});
  line.times = bench_support::RunPairedRounds(variants, rounds, line.slots, 18);
  return line;
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void WriteJson(std::ostream& out, const bench_support::CpuPair& cpus, int rounds,
               const std::vector<LineResult>& lines) {
  out << "{\"client_cpu\": " << cpus.client << ", \"reader_cpu\": " << cpus.reader
      << ", \"rounds\": " << rounds << ", \"lines\": [";
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const LineResult& line = lines[l];
    out << (l ? ", " : "") << "{\"name\": " << Quoted(line.name) << ", \"slots\": " << line.slots
        << ", \"error\": " << Quoted(line.times.error) << ", \"us_per_round\": {";
    for (std::size_t v = 0; v < line.times.names.size() && line.times.error.empty(); ++v) {
      out << (v ? ", " : "") << Quoted(line.times.names[v]) << ": [";
      const auto& values = line.times.perRound[v];
      for (std::size_t r = 0; r < values.size(); ++r) out << (r ? ", " : "") << values[r];
      out << "]";
    }
    out << "}}";
  }
  out << "]}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: exchange_bench OUT.json [ROUNDS] [serial] [tcp] [udp]\n";
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  std::vector<std::string> wanted(argv + std::min(argc, 3), argv + argc);
  if (wanted.empty()) wanted = {"serial", "tcp", "udp"};
  const bench_support::CpuPair cpus = bench_support::ChooseCpus();
  std::cerr << "exchange_bench: client on CPU " << cpus.client << ", readers on CPU " << cpus.reader
            << "\n";

  std::optional<testing_support::ReaderNamespace> ns;
  std::vector<LineResult> lines;
  for (const std::string& name : wanted) {
    if (name == "serial") {
      lines.push_back(MeasureSerial(cpus, rounds));
    } else if (name == "tcp" || name == "udp") {
      if (!ns) ns.emplace();
      lines.push_back(MeasureNetwork(cpus, rounds, name == "tcp" ? SOCK_STREAM : SOCK_DGRAM, *ns));
    } else {
      std::cerr << "exchange_bench: no line named " << name << "\n";
      return 2;
    }
    if (!lines.back().times.error.empty())
      std::cerr << "exchange_bench: " << name << ": " << lines.back().times.error << "\n";
  }
  std::ofstream out(argv[1]);
  WriteJson(out, cpus, rounds, lines);
  return out ? 0 : 1;
}
