// The library as the host program, through the monitor's line (a serial
// line, TCP or UDP), with the simulator as the reader: what the monitor
// records against what the library judged and what the simulator says went
// over the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "exchange_driver.h"
#include "hex_text.h"
#include "library.h"
#include "monitor_rig.h"
#include "shipped_transports.h"
#include "simulator.h"

namespace {

using nlohmann::json;
using testing_support::Simulator;

using testing_support::MonitoredLink;
using Link = MonitoredLink;

// One exchange of the run: the command the scenario answers in its own way,
// and what the monitor must mark of it.
struct Exchange {
  std::uint8_t command;
  const char* mark;  // a mark on the answer, "noise", "cut", "echo", or ""
  bool serialOnly = false;
};

const std::vector<Exchange> kExchanges{
    {0x10, ""},
    {0x11, ""},
    {0x12, ""},
    {0x13, "noise"},
    {0x14, "bad_checksum"},
    {0x15, "cut"},
    {0x16, "late", true},
    {0x17, "wrong_sequence"},
    {0x18, "echo"},
    {0x10, ""},
};

const char kScenario[] =
    "10 data 12 34\n"
    "11 data FE FF FD 00\n"
    "12 status NACK2\n"
    "13 data 01 noise=5\n"
    "14 data 02 badsum\n"
    "15 data 03 04 05 cut=4\n"
    "16 data 06 delay=700\n"
    "17 data 07 badseq\n"
    "18 data 08 echo\n";

std::string Hex(const ostrel::Bytes& b) { return zterm::StrToHex(b); }

class MonitorBetween : public testing_support::MonitorRig {
 protected:
  void SetUp() override {
    MonitorRig::SetUp();
    std::ofstream(dir.File("scenario")) << kScenario;
  }

  std::unique_ptr<Simulator> StartReader() {
    return MonitorRig::StartReader({"--scenario", dir.File("scenario")});
  }
};

// What the library saw of one exchange.
struct Seen {
  Exchange exchange;
  std::uint8_t code;
  std::string request;
  std::string received;
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    all += (all.empty() ? "" : " ") + p;
  }
  return all;
}

bool HasMark(const json& frame, const std::string& mark) {
  for (const auto& m : frame.value("marks", json::array())) {
    if (m == mark) return true;
  }
  return false;
}

TEST_P(MonitorBetween, RecordsEveryFrameOnceAsTheLibraryJudgedIt) {
  auto reader = StartReader();
  auto monitor = StartMonitor();
  ASSERT_TRUE(monitor->WaitFor("start", 5000));
  ostrel::Library lib(ostrel::MakeSerialTransport(), ostrel::MakeNetworkTransport(), 0x20);
  UseHost(lib);

  std::vector<Seen> seen;
  for (const Exchange& x : kExchanges) {
    if (x.serialOnly && GetParam() != Link::Serial) continue;
    const auto outcome = testing_support::Io(lib, x.command);
    seen.push_back({x, outcome.code, Hex(testing_support::LastRequest(lib)),
                    Hex(testing_support::LastAnswer(lib))});
    // A late answer lands between two exchanges, not in the next one.
    if (x.serialOnly) std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kTimeoutMs));
  EXPECT_EQ(monitor->Stop(), 0);
  EXPECT_EQ(testing_support::SchemaFailures(monitor->Output()), "");
  reader->WaitFor("-", 300);  // the rest of its report

  // Every frame once, in order, numbered as they came.
  std::vector<json> requests;
  std::map<std::uint64_t, json> answerOf, lateOf, noAnswerOf;
  std::uint64_t lastFrame = 0;
  for (const json& o : monitor->Objects()) {
    if (o["type"] == "no_answer") noAnswerOf[o["request"]] = o;
    if (o["type"] != "frame") continue;
    EXPECT_EQ(o["frame"].get<std::uint64_t>(), lastFrame + 1);
    lastFrame = o["frame"];
    if (o["role"] == "request") requests.push_back(o);
    if (o["role"] == "answer") (HasMark(o, "late") ? lateOf : answerOf)[o["request"]] = o;
  }
  ASSERT_EQ(requests.size(), seen.size());
  const auto modes = monitor->OfType("mode");
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0]["check"], "sum");
  EXPECT_EQ(modes[0]["address_byte"], true);

  for (std::size_t i = 0; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    SCOPED_TRACE("command " + Hex({s.exchange.command}));
    const json& request = requests[i];
    EXPECT_EQ(request["hex"], s.request);
    const std::uint64_t n = request["frame"];
    if (s.code == Z_ERR_TIMEOUT) {
      ASSERT_TRUE(noAnswerOf.count(n));
      EXPECT_EQ(noAnswerOf[n]["verdict"]["code"], Z_ERR_TIMEOUT);
      EXPECT_FALSE(answerOf.count(n));
    } else {
      ASSERT_TRUE(answerOf.count(n));
      EXPECT_EQ(answerOf[n]["verdict"]["code"], s.code);
      EXPECT_FALSE(noAnswerOf.count(n));
    }
    const std::string mark = s.exchange.mark;
    if (mark == "late") {
      ASSERT_TRUE(lateOf.count(n));
      EXPECT_GT(lateOf[n]["latency_us"].get<std::uint64_t>(), kTimeoutMs * 1000u);
    } else if (mark == "noise" || mark == "cut" || mark == "echo") {
      // Between this request and the next frame of the host's.
      bool found = false;
      bool after = false;
      for (const json& o : monitor->Objects()) {
        if (o.value("frame", 0u) == n) after = true;
        if (!after || o.value("direction", "") != "reader") continue;
        found = found || o["type"] == mark || o.value("role", "") == mark;
        if (o["type"] == "frame" && o.value("role", "") == "answer") break;
      }
      EXPECT_TRUE(found) << mark;
    } else if (!mark.empty()) {
      EXPECT_TRUE(HasMark(answerOf[n], mark)) << answerOf[n].dump();
    }
  }
  // The stuffed answer shows its escape pairs.
  EXPECT_EQ(answerOf[requests[1]["frame"]]["stuffed"].size(), 3u);
  // The catalogue's name of a request.
  EXPECT_EQ(requests[0]["name"], "Версия");

  // The bytes of both directions as the reader and the host had them.
  std::vector<std::string> hostSide, readerSide, heardByHost, simRequests, simAnswers;
  for (const json& o : monitor->Objects()) {
    if (!o.contains("hex") || o["type"] == "no_answer") continue;
    (o["direction"] == "host" ? hostSide : readerSide).push_back(o["hex"]);
    // The host had closed its line when the late answer came.
    if (o["direction"] == "reader" && !HasMark(o, "late")) heardByHost.push_back(o["hex"]);
  }
  for (const std::string& line : reader->Lines()) {
    if (line.rfind("request ", 0) == 0 || line.rfind("ignored ", 0) == 0)
      simRequests.push_back(
          line.substr(line.rfind(')') == std::string::npos ? 8 : line.rfind(')') + 2));
    if (line.rfind("answer ", 0) == 0) simAnswers.push_back(line.substr(7));
  }
  EXPECT_EQ(Joined(hostSide), Joined(simRequests));
  EXPECT_EQ(Joined(readerSide), Joined(simAnswers));
  std::vector<std::string> libraryRequests, libraryAnswers;
  for (const Seen& s : seen) {
    libraryRequests.push_back(s.request);
    if (!s.exchange.serialOnly) libraryAnswers.push_back(s.received);
  }
  EXPECT_EQ(Joined(hostSide), Joined(libraryRequests));
  EXPECT_EQ(Joined(heardByHost), Joined(libraryAnswers));
}

// The host's COM number is often one the user mapped to the real reader
// (the port dialog's "Связать с"): the monitor borrows it for its own line
// and gives it back when it ends, so that the host program reaches the
// reader straight again, as before.
using MonitorHostCom = MonitorBetween;

TEST_P(MonitorHostCom, AMappingThatWasThereComesBack) {
  const std::string link = dir.File("ports/com" + std::to_string(kHostCom));
  std::filesystem::create_symlink(dir.File("ports/com" + std::to_string(kReaderCom)), link);
  auto reader = StartReader();
  auto monitor = StartMonitor();
  ASSERT_TRUE(monitor->WaitFor("start", 5000));
  ASSERT_NE(std::filesystem::read_symlink(link), dir.File("ports/com7"))
      << "the host reaches the monitor while it runs";
  EXPECT_EQ(monitor->Stop(), 0);
  ASSERT_TRUE(std::filesystem::is_symlink(link)) << "the user's mapping is gone";
  EXPECT_EQ(std::filesystem::read_symlink(link), dir.File("ports/com7"));

  ostrel::Library lib(ostrel::MakeSerialTransport(), ostrel::MakeNetworkTransport(), 0x20);
  UseHost(lib);
  EXPECT_EQ(testing_support::Io(lib, 0x10).code, Z_OK) << "the host reaches the reader again";
}

INSTANTIATE_TEST_SUITE_P(Serial, MonitorHostCom, testing::Values(Link::Serial),
                         [](const auto& p) { return testing_support::LinkName(p.param); });

INSTANTIATE_TEST_SUITE_P(Links, MonitorBetween, testing::Values(Link::Serial, Link::Tcp, Link::Udp),
                         [](const auto& p) { return testing_support::LinkName(p.param); });

}  // namespace
