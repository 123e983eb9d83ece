// Sixteen processes exchanging on one serial port, beside one alone: how
// the exchanges are shared out, how many give up with 251, the total rate;
// and, with fifteen processes waiting for a held port lock, how many of them
// one release wakes and what CPU their waiting costs.
//
// port_fairness_bench OUT.json [SECONDS] writes the figures as JSON: SECONDS
// (10 by default) of one process alone and as many of the crowd, taken in
// turns in five rounds, so that a busy moment of the shared machine falls
// on both sides alike; the totals of the rounds, and each round's rates.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "exchange_driver.h"
#include "library.h"
#include "other_program.h"
#include "pinned_cpus.h"
#include "port_lock.h"
#include "shipped_transports.h"
#include "simulator.h"
#include "temp_dir.h"

namespace {

constexpr int kPort = 7;
constexpr int kCrowd = 16;
constexpr int kRounds = 5;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Share {
  long ok = 0;
  long busy = 0;
  long other = 0;
  double cpuSeconds = 0;
};

// One process's exchanges until the deadline, as its report.
Share Exchanges(double deadline) {
  ostrel::Library lib(ostrel::MakeSerialTransport(), ostrel::MakeNetworkTransport(), 0);
  TPortParams p{sizeof p, kPort, {}, 9600, 1000, 1500, 100};
  lib.SetPortParams(&p);
  Share share;
  const double cpu = bench_support::CpuSeconds();
  while (Now() < deadline) {
    const std::uint8_t code = testing_support::Io(lib, 0x10).code;
    if (code == Z_OK)
      ++share.ok;
    else if (code == Z_ERR_PORT_BUSY)
      ++share.busy;
    else
      ++share.other;
  }
  share.cpuSeconds = bench_support::CpuSeconds() - cpu;
  return share;
}

// n processes, each kept for every round so that its share is its own:
// told a round's start and end, each exchanges in between and reports.
class Crowd {
 public:
  explicit Crowd(int n) {
    if (::pipe(go_) != 0 || ::pipe(reports_) != 0) return;
    for (int i = 0; i < n; ++i)
      pids_.push_back(testing_support::StartProcess(false, [this, i] { return Member(i); }));
  }
  ~Crowd() {
    const std::vector<Round> stop(pids_.size());
    if (::write(go_[1], stop.data(), stop.size() * sizeof(Round)) < 0) std::perror("crowd");
    for (pid_t pid : pids_) testing_support::ExitCode(pid);
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  // Every member's exchanges of one round of seconds, started together.
  std::vector<Share> Exchange(double seconds) {
    const double start = Now() + 0.2;
    const std::vector<Round> round(pids_.size(), Round{start, start + seconds});
    std::vector<Share> shares(pids_.size());
    if (::write(go_[1], round.data(), round.size() * sizeof(Round)) < 0) return shares;
    for (std::size_t n = 0; n < pids_.size(); ++n) {
      Report r;
      if (::read(reports_[0], &r, sizeof r) != sizeof r) break;
      shares.at(r.member) = r.share;
    }
    return shares;
  }

 private:
  struct Round {
    double start = 0;
    double end = 0;  // 0: no more rounds
  };
  struct Report {
    std::size_t member;
    Share share;
  };

  int Member(int i) {
    for (Round round; ::read(go_[0], &round, sizeof round) == sizeof round && round.end > 0;) {
      while (Now() < round.start) ::usleep(1000);
      const Report r{static_cast<std::size_t>(i), Exchanges(round.end)};
      if (::write(reports_[1], &r, sizeof r) != sizeof r) return 1;
    }
    return 0;
  }

  int go_[2] = {-1, -1};
  int reports_[2] = {-1, -1};
  std::vector<pid_t> pids_;
};

// Adds each process's share of a round to that process's total.
void AddRound(std::vector<Share>& totals, const std::vector<Share>& round) {
  totals.resize(std::max(totals.size(), round.size()));
  for (std::size_t i = 0; i < round.size(); ++i) {
    totals[i].ok += round[i].ok;
    totals[i].busy += round[i].busy;
    totals[i].other += round[i].other;
    totals[i].cpuSeconds += round[i].cpuSeconds;
  }
}

double Rate(const std::vector<Share>& shares, double seconds) {
  long ok = 0;
  for (const Share& s : shares) ok += s.ok;
  return static_cast<double>(ok) / seconds;
}

long VoluntarySwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

struct Waiting {
  int woken = -1;             // waiters that ran when the holder let go
  double cpuMsPerSecond = 0;  // the most CPU any waiter used per second of its wait
};

// Fifteen processes wait for a lock that another holds; it lets go, and so
// does each after 50 ms of holding.
Waiting FifteenWaiters() {
  constexpr int kWaiters = kCrowd - 1;
  int held[2], let[2], reports[2];
  if (::pipe(held) != 0 || ::pipe(let) != 0 || ::pipe(reports) != 0) return {};
  const pid_t holder = testing_support::StartProcess(false, [&] {
    ostrel::PortLock lock;
    if (lock.Acquire(kPort, 0) != ostrel::PortLock::Outcome::Acquired) return 1;
    if (::write(held[1], "h", 1) != 1) return 1;
    char c;
    return ::read(let[0], &c, 1) == 1 ? 0 : 1;
  });
  char c;
  if (::read(held[0], &c, 1) != 1) return {};
  std::vector<pid_t> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.push_back(testing_support::StartProcess(false, [&] {
      const double cpu = bench_support::CpuSeconds();
      const double start = Now();
      ostrel::PortLock lock;
      if (lock.Acquire(kPort, 10000) != ostrel::PortLock::Outcome::Acquired) return 1;
      const double figure = (bench_support::CpuSeconds() - cpu) * 1000 / (Now() - start);
      ::usleep(50 * 1000);
      lock.Release();
      return ::write(reports[1], &figure, sizeof figure) == sizeof figure ? 0 : 1;
    }));
    ::usleep(5 * 1000);
  }
  ::usleep(300 * 1000);
  std::vector<long> before;
  for (pid_t w : waiters) before.push_back(VoluntarySwitches(w));
  if (::write(let[1], "l", 1) != 1) return {};
  ::usleep(20 * 1000);
  Waiting out;
  out.woken = 0;
  for (std::size_t i = 0; i < waiters.size(); ++i)
    out.woken += VoluntarySwitches(waiters[i]) != before[i];
  ::close(reports[1]);
  for (double f; ::read(reports[0], &f, sizeof f) == sizeof f;)
    out.cpuMsPerSecond = std::max(out.cpuMsPerSecond, f);
  for (pid_t w : waiters) testing_support::ExitCode(w);
  testing_support::ExitCode(holder);
  return out;
}

// What one wake-up of a process on another CPU costs once that CPU has been
// idle for idleUs, as a crowd member's has between its turns: the median
// over many from a write to a pipe to the sleeping reader's return. Every
// hand-over of the lock to a waiter that sleeps pays one, which the process
// alone never does; on a VM whose idle CPUs halt it is tens of
// microseconds.
double WakeOnAnotherCpuUs(int wakerCpu, int sleeperCpu, double idleUs) {
  constexpr int kWakes = 300;
  int ping[2], pong[2];
  if (::pipe(ping) != 0 || ::pipe(pong) != 0) return -1;
  const pid_t sleeper = testing_support::StartProcess(false, [&] {
    ::close(ping[1]);  // so that the waker's close ends the loop
    ::close(pong[0]);
    bench_support::PinTo(sleeperCpu);
    for (double sent; ::read(ping[0], &sent, sizeof sent) == sizeof sent;) {
      const double took = (Now() - sent) * 1e6;
      if (::write(pong[1], &took, sizeof took) != sizeof took) return 1;
    }
    return 0;
  });
  bench_support::PinTo(wakerCpu);
  std::vector<double> wakes;
  for (int i = 0; i < kWakes; ++i) {
    ::usleep(static_cast<useconds_t>(idleUs));
    const double sent = Now();
    double took = 0;
    if (::write(ping[1], &sent, sizeof sent) != sizeof sent ||
        ::read(pong[0], &took, sizeof took) != sizeof took)
      break;
    wakes.push_back(took);
  }
  ::close(ping[1]);
  testing_support::ExitCode(sleeper);
  for (int fd : {ping[0], pong[0], pong[1]}) ::close(fd);
  if (wakes.empty()) return -1;
  const auto middle = wakes.begin() + static_cast<std::ptrdiff_t>(wakes.size() / 2);
  std::nth_element(wakes.begin(), middle, wakes.end());
  return *middle;
}

// The CPUs the crowd has that neither the client nor the reader has.
std::vector<int> OtherCpus(const bench_support::CpuPair& cpus) {
  std::vector<int> others;
  for (int c : bench_support::AllowedCpus())
    if (c != cpus.client && c != cpus.reader) others.push_back(c);
  return others;
}

std::string SharesJson(const std::vector<Share>& shares) {
  std::string out = "[";
  for (const Share& s : shares) {
    if (out.size() > 1) out += ", ";
    out += "{\"ok\": " + std::to_string(s.ok) + ", \"busy\": " + std::to_string(s.busy) +
           ", \"other\": " + std::to_string(s.other) +
           ", \"cpu_s\": " + std::to_string(s.cpuSeconds) + "}";
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: port_fairness_bench OUT.json [SECONDS]\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::stod(argv[2]) : 10;
  const bench_support::CpuPair cpus = bench_support::ChooseCpus();
  const std::vector<int> crowdCpus = OtherCpus(cpus);  // before this process is pinned
  testing_support::TempDir dir;
  ::mkdir(dir.File("ports").c_str(), 0755);
  setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
  // The locks on tmpfs, as /run/lock is on Debian, where the machine has
  // one (here the temporary folder may be on a disk's file system, whose
  // every made and removed file goes through its journal).
  char shm[] = "/dev/shm/zorvan-bench-XXXXXX";
  const bool onTmpfs = ::mkdtemp(shm) != nullptr;
  setenv("ZORVAN_LOCK_DIR", onTmpfs ? shm : dir.Path().c_str(), 1);
  std::ofstream(dir.File("scenario")) << "10 data 12 34\n";
  testing_support::Simulator reader({"--quiet", "--scenario", dir.File("scenario"), "--com",
                                     std::to_string(kPort), "--link-dir", dir.File("ports")},
                                    {"taskset", "-c", std::to_string(cpus.reader)});
  // The crowd spread over the CPUs the reader does not have, as the
  // programs of several people on one machine are, the one alone on the
  // client's CPU. The crowd is started first: pinned to the client's CPU,
  // this process could give its children no other.
  bench_support::PinToAllBut(cpus.reader);
  Crowd many(kCrowd);
  bench_support::PinTo(cpus.client);
  Crowd one(1);
  std::vector<Share> alone, crowd;
  std::string rounds = "[";
  for (int round = 0; round < kRounds; ++round) {
    const double part = seconds / kRounds;
    const std::vector<Share> byOne = one.Exchange(part);
    const std::vector<Share> byMany = many.Exchange(part);
    AddRound(alone, byOne);
    AddRound(crowd, byMany);
    rounds += std::string(round > 0 ? ", " : "") +
              "{\"alone_per_s\": " + std::to_string(Rate(byOne, part)) +
              ", \"crowd_per_s\": " + std::to_string(Rate(byMany, part)) + "}";
  }
  rounds += "]";
  // The crowd's idle time between turns: the other members' exchanges.
  const double aloneExchangeUs = seconds * 1e6 / static_cast<double>(std::max(1L, alone[0].ok));
  const double idleUs = aloneExchangeUs * (kCrowd - 1);
  const double wakeUs =
      crowdCpus.empty() ? -1 : WakeOnAnotherCpuUs(cpus.client, crowdCpus.front(), idleUs);
  bench_support::PinTo(cpus.client);
  const Waiting waiting = FifteenWaiters();
  if (onTmpfs) std::filesystem::remove_all(shm);
  std::ofstream out(argv[1]);
  out << "{\"seconds\": " << seconds << ", \"locks_on_tmpfs\": " << (onTmpfs ? "true" : "false")
      << ", \"client_cpu\": " << cpus.client << ", \"reader_cpu\": " << cpus.reader
      << ", \"alone\": " << SharesJson(alone) << ", \"crowd\": " << SharesJson(crowd)
      << ", \"rounds\": " << rounds << ", \"woken_by_one_release\": " << waiting.woken
      << ", \"waiter_cpu_ms_per_s\": " << waiting.cpuMsPerSecond
      << ", \"idle_between_turns_us\": " << idleUs << ", \"wake_after_idle_us\": " << wakeUs
      << "}\n";
  return out ? 0 : 1;
}
