// Readers that misbehave on purpose, over the serial line, TCP and UDP: what
// each exchange ends with, that the caller's buffer is never written past
// its answer, and that what a reader sends cannot make the library grow.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <optional>

#include "exchange_driver.h"
#include "hex.h"
#include "library.h"
#include "network_namespace.h"
#include "serial_answer.h"
#include "shipped_transports.h"
#include "simulator.h"
#include "temp_dir.h"

using namespace ostrel;
using testing_support::Outcome;
using testing_support::ReaderNamespace;
using testing_support::Simulator;
using testing_support::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

enum class Link { Serial, Tcp, Udp };

constexpr int kComPort = 7;
const std::uint16_t kReaderPort = static_cast<std::uint16_t>(20000 + getpid() % 40000);
constexpr char kScenario[] = "10 data 12 34\n";
constexpr std::size_t kMegabyte = 1 << 20;

long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A simulated reader on the link under test, answering command 10 with
// 12 34 and misbehaving as told.
class HostilePeer : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    std::ofstream(dir.File("scenario")) << kScenario;
    if (GetParam() == Link::Serial) {
      mkdir(dir.File("ports").c_str(), 0755);
      mkdir(dir.File("locks").c_str(), 0755);
      setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
      setenv("ZORVAN_LOCK_DIR", dir.File("locks").c_str(), 1);
    } else {
      // Made once for the suite, by its first network test.
      if (!ns) ns = std::make_unique<ReaderNamespace>();
      if (!ns->Available()) GTEST_SKIP() << ns->Why();
    }
    UseTimeouts(1500, 100);
  }

  std::unique_ptr<Simulator> StartReader(const std::vector<std::string>& faults) {
    std::vector<std::string> args{"--scenario", dir.File("scenario")};
    for (const std::string& f : faults) args.insert(args.end(), {"--fault", f});
    if (GetParam() == Link::Serial) {
      args.insert(args.end(), {"--com", std::to_string(kComPort), "--link-dir", dir.File("ports")});
      return std::make_unique<Simulator>(args);
    }
    args.insert(args.end(),
                {GetParam() == Link::Tcp ? "--tcp" : "--udp", std::to_string(kReaderPort)});
    return std::make_unique<Simulator>(args,
                                       std::vector<std::string>{"ip", "netns", "exec", ns->Name()});
  }

  void UseTimeouts(std::uint32_t total, std::uint32_t nextByte) {
    const std::uint8_t com = GetParam() == Link::Serial ? kComPort : 0;
    TPortParams port{sizeof port, com, {}, 115200, 10000, total, nextByte};
    lib->SetPortParams(&port);
    if (GetParam() == Link::Serial) return;
    TSockAddrIn remote{};
    remote.Family = AF_INET;
    remote.Port = htons(kReaderPort);
    inet_pton(AF_INET, ns->Reader().c_str(), &remote.Addr);
    lib->SetIPParams(GetParam() == Link::Tcp ? 1 : 2, remote);
  }

  Outcome Io() { return testing_support::Io(*lib, 0x10); }
  Bytes LastAnswer() { return testing_support::LastAnswer(*lib); }

  static void TearDownTestSuite() { ns.reset(); }

  static std::unique_ptr<ReaderNamespace> ns;
  TempDir dir;
  std::unique_ptr<Library> lib =
      std::make_unique<Library>(MakeSerialTransport(), MakeNetworkTransport(), 0x04);
};

std::unique_ptr<ReaderNamespace> HostilePeer::ns;

std::string LinkName(const testing::TestParamInfo<Link>& info) {
  return info.param == Link::Serial ? "Serial" : info.param == Link::Tcp ? "Tcp" : "Udp";
}

TEST_P(HostilePeer, MegabyteAnswerIsRefusedAndNotKept) {
  auto sim = StartReader({"grow=" + std::to_string(kMegabyte)});
  UseTimeouts(10000, 1000);
  const long peakBefore = PeakResidentKb();
  const Outcome got = Io();
  const long grownKb = PeakResidentKb() - peakBefore;

  EXPECT_EQ(got.code, Z_ERR_FRAME) << "after " << got.ms << " ms";
  EXPECT_FALSE(got.overrun);
  EXPECT_TRUE(got.data.empty());
  EXPECT_LE(LastAnswer().size(), kReceiveWindow);
  if (!kUnderAddressSanitizer) {
    EXPECT_LT(grownKb, 1024) << "a megabyte went through; the library kept at most its window";
  }
}

TEST_P(HostilePeer, FloodEndsWithTheTotalTimeout) {
  auto sim = StartReader({"flood=1500"});
  UseTimeouts(400, 100);
  const Outcome got = Io();
  EXPECT_EQ(got.code, Z_ERR_TIMEOUT);
  EXPECT_GE(got.ms, 400) << "a flood with no frame in it never starts the byte timeout";
  EXPECT_LT(got.ms, 1400);
  EXPECT_FALSE(got.overrun);
  const std::size_t kept = LastAnswer().size();
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, kReceiveWindow);
}

TEST_P(HostilePeer, AnswerInPiecesIsOneFrame) {
  auto sim = StartReader({"pieces=3", "pause=40"});
  const Outcome got = Io();
  EXPECT_EQ(got.code, Z_OK) << "after " << got.ms << " ms";
  EXPECT_EQ(got.data, (Bytes{0x12, 0x34}));
}

TEST_P(HostilePeer, NoiseBeforeTheAnswerIsSkipped) {
  auto sim = StartReader({"noise=5000"});
  const Outcome got = Io();
  EXPECT_EQ(got.code, Z_OK);
  EXPECT_EQ(got.data, (Bytes{0x12, 0x34}));
  EXPECT_FALSE(got.overrun);
}

// Every byte of the answer on its own, 100 ms after the one before. The
// byte timeout that must be met is four times the gap: a loaded machine (a
// sanitizer build beside other jobs) delays the reader's bytes by a few
// hundred milliseconds at times, and the test is of the rule, not the clock.
TEST_P(HostilePeer, ByteGapsJustUnderAndJustOverTheByteTimeout) {
  auto sim = StartReader({"gap=100"});
  UseTimeouts(3000, 400);
  const Outcome under = Io();
  EXPECT_EQ(under.code, Z_OK) << "after " << under.ms << " ms";
  EXPECT_EQ(under.data, (Bytes{0x12, 0x34}));

  ASSERT_TRUE(sim->WaitFor("answer", 3000));
  UseTimeouts(3000, 30);
  const Outcome over = Io();
  EXPECT_EQ(over.code, Z_ERR_TIMEOUT) << "after " << over.ms << " ms";
  EXPECT_LT(over.ms, 1000) << "the byte timeout ends the wait, not the total one";
  EXPECT_FALSE(over.overrun);
}

// The answer to a timed-out request comes late, before the next request;
// the next exchange must take its own answer, not the stale one.
TEST_P(HostilePeer, StaleAnswerOfATimedOutExchangeIsNotTaken) {
  auto sim = StartReader({"delay=500"});
  UseTimeouts(200, 100);
  EXPECT_EQ(Io().code, Z_ERR_TIMEOUT);
  // Over TCP the late answer meets a closed connection and the reader
  // drops it.
  ASSERT_TRUE(sim->WaitFor(GetParam() == Link::Tcp ? "hangup" : "answer", 3000))
      << "the late answer went out";

  UseTimeouts(3000, 100);
  const Outcome next = Io();
  EXPECT_EQ(next.code, Z_OK);
  EXPECT_EQ(next.data, (Bytes{0x12, 0x34}));
}

INSTANTIATE_TEST_SUITE_P(Links, HostilePeer, testing::Values(Link::Serial, Link::Tcp, Link::Udp),
                         LinkName);

// Four processes share one serial port, each with its own library.
class SharedSerialPort : public HostilePeer {};

TEST_P(SharedSerialPort, FourProcessesAreAnsweredOneAtATime) {
  constexpr int kProcesses = 4;
  constexpr int kExchanges = 500;
  auto sim = StartReader({});
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      Library own(MakeSerialTransport(), MakeNetworkTransport(), static_cast<std::uint8_t>(p));
      TPortParams port{sizeof port, kComPort, {}, 115200, 30000, 1500, 100};
      own.SetPortParams(&port);
      int failed = 0;
      for (int i = 0; i < kExchanges; ++i) {
        const Outcome got = testing_support::Io(own, 0x10);
        failed += got.code != Z_OK || got.data != Bytes{0x12, 0x34};
      }
      _exit(std::min(failed, 255));
    }
    children.push_back(pid);
  }
  // The report is read all along, so the simulator never waits on it.
  std::vector<int> failures;
  while (failures.size() < children.size()) {
    sim->WaitFor("\n", 50);
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done > 0) failures.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  sim->WaitFor("\n", 200);

  EXPECT_EQ(failures, std::vector<int>(kProcesses, 0)) << "exchanges not answered 12 34";
  int requests = 0;
  std::string previous;
  for (const std::string& line : sim->Lines()) {
    EXPECT_NE(line.rfind("ignored", 0), 0u) << "a request the reader could not read: " << line;
    if (line.rfind("request", 0) == 0) {
      ++requests;
      EXPECT_NE(previous.rfind("request", 0), 0u) << "a request before the last one's answer";
    }
    if (line.rfind("request", 0) == 0 || line.rfind("answer", 0) == 0) previous = line;
  }
  EXPECT_EQ(requests, kProcesses * kExchanges);
}

INSTANTIATE_TEST_SUITE_P(Links, SharedSerialPort, testing::Values(Link::Serial), LinkName);

}  // namespace
