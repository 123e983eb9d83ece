// A reader recorded through the monitor and played again by the simulator:
// the scenario made from the recording answers the same requests with the
// same bytes, and with the recorded delays when they are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "exchange_driver.h"
#include "monitor_rig.h"
#include "shipped_transports.h"
#include "tool_process.h"

namespace {

using testing_support::MonitoredLink;

// Random answers, each command with a delay of its own.
const char kRandomReader[] =
    "10 data random=6 delay=5\n"
    "11 data random=9 delay=40\n"
    "12 data random=3 delay=75\n";
const int kDelays[] = {5, 40, 75};

class RecordedThroughMonitor : public testing_support::MonitorRig {
 protected:
  // The answer frames of thirty requests, each with parameters of its own,
  // from a fresh library (so that the sequence numbers are the same).
  std::vector<ostrel::Bytes> Exchanges(bool direct) {
    ostrel::Library lib(ostrel::MakeSerialTransport(), ostrel::MakeNetworkTransport(), 0x20);
    // Every answer must come in, however loaded the machine: a wide timeout.
    UseHost(lib, direct, 3000);
    std::vector<ostrel::Bytes> answers;
    for (std::uint8_t i = 0; i < 30; ++i) {
      const auto o = testing_support::Io(lib, static_cast<std::uint8_t>(0x10 + i % 3),
                                         {i, static_cast<std::uint8_t>(0xFF - i)});
      EXPECT_EQ(o.code, 0) << int{i};
      answers.push_back(testing_support::LastAnswer(lib));
    }
    return answers;
  }

  testing_support::ProcessResult FromRecording(std::vector<std::string> args) {
    args.insert(args.begin(), "--from-recording");
    return testing_support::RunProcess(ZORVAN_SIM_PATH, args);
  }
};

TEST_P(RecordedThroughMonitor, ScenarioAnswersByteForByteWithItsDelays) {
  std::ofstream(dir.File("random.scenario")) << kRandomReader;
  std::vector<ostrel::Bytes> recorded;
  {
    const auto reader = StartReader({"--quiet", "--scenario", dir.File("random.scenario")});
    auto monitor = StartMonitor({"--pcap", dir.File("line.pcapng")});
    ASSERT_TRUE(monitor->WaitFor("start", 5000));
    recorded = Exchanges(false);
    ASSERT_EQ(monitor->Stop(), 0);
    std::ofstream(dir.File("line.jsonl")) << monitor->Output();
  }
  ASSERT_NE(recorded[0], recorded[3]) << "random data, other at each request";

  const auto kept = FromRecording({dir.File("line.jsonl"), "--keep-delays"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err, "") << "every exchange was used";
  // The delays as recorded, within a millisecond of what the reader took.
  const std::regex rule("^@01 (1[012]) params [0-9A-F ]+ data [0-9A-F ]+ delay=([0-9]+)$");
  std::vector<int> off;
  std::istringstream lines(kept.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, rule)) continue;
    off.push_back(std::abs(std::stoi(m[2]) - kDelays[std::stoi(m[1], nullptr, 16) - 0x10]));
  }
  ASSERT_EQ(off.size(), 30u) << kept.out;
  std::sort(off.begin(), off.end());
  // Within a millisecond on a quiet machine; a test that runs beside many
  // others, under the sanitizers or ThreadSanitizer too, gets a wide margin: what it must
  // tell apart is 5, 40 and 75 ms as recorded from delays dropped.
  EXPECT_LE(off[off.size() / 2], 10) << "the median delay";
  EXPECT_LE(off.back(), 30) << "a scheduler's hiccup at most";

  // The capture gives the same answers.
  const auto fromPcap = FromRecording({dir.File("line.pcapng")});
  ASSERT_EQ(fromPcap.status, 0) << fromPcap.err;
  const auto rules = [](const std::string& scenario) {
    std::vector<std::string> out;
    std::istringstream in(std::regex_replace(scenario, std::regex(" delay=[0-9]+"), ""));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind('@', 0) == 0) out.push_back(line);
    }
    return out;
  };
  EXPECT_EQ(rules(fromPcap.out), rules(kept.out));

  std::ofstream(dir.File("replay.scenario")) << kept.out;
  const auto replay = StartReader({"--quiet", "--scenario", dir.File("replay.scenario")}, true);
  EXPECT_EQ(Exchanges(true), recorded);
}

INSTANTIATE_TEST_SUITE_P(Links, RecordedThroughMonitor,
                         testing::Values(MonitoredLink::Serial, MonitoredLink::Tcp),
                         [](const auto& p) {
                           return p.param == MonitoredLink::Serial ? "Serial" : "Tcp";
                         });

}  // namespace
