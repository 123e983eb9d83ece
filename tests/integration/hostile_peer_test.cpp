// Readers that misbehave on purpose, over the serial line, TCP and UDP: what
// each exchange ends with, that the caller's buffer is never written past
// its answer, and that what a reader sends cannot make the library grow.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <memory>

#include "hex.h"
#include "reader_on_link.h"
#include "serial_answer.h"

using namespace ostrel;
using testing_support::Link;
using testing_support::Outcome;
using testing_support::Simulator;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

constexpr char kScenario[] = "10 data 12 34\n";
constexpr std::size_t kMegabyte = 1 << 20;

long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A simulated reader on the link under test, answering command 10 with
// 12 34 and misbehaving as told.
class HostilePeer : public testing::TestWithParam<Link>, public testing_support::ReaderOnLink {
 protected:
  void SetUp() override {
    if (const auto why = PrepareLink(GetParam())) GTEST_SKIP() << *why;
  }
  static void TearDownTestSuite() { DropNamespace(); }

  std::unique_ptr<Simulator> StartReader(const std::vector<std::string>& faults) {
    std::vector<std::string> args;
    for (const std::string& f : faults) args.insert(args.end(), {"--fault", f});
    return ReaderOnLink::StartReader(kScenario, args);
  }
};

std::string LinkName(const testing::TestParamInfo<Link>& info) {
  return testing_support::LinkName(info.param);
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
