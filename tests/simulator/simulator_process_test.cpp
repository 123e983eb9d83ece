// The simulator as a process: seeded faults that come and go give the same
// results run after run, over a pseudo-terminal and over TCP, and its control
// socket switches faults while a soak of zorvan runs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "reader_on_link.h"
#include "store_fixture.h"
#include "temp_dir.h"
#include "tool_process.h"

namespace {

using testing_support::Link;

class SeededSoak : public testing_support::ReaderOnLink, public testing::TestWithParam<Link> {
 protected:
  static void TearDownTestSuite() { DropNamespace(); }

  // The results of a soak against a simulator started afresh with seed.
  std::vector<std::uint8_t> Soak(const std::string& seed) {
    const auto reader =
        StartReader("* data 01 02 03\n", {"--quiet", "--seed", seed, "--fault", "badsum,p=0.15",
                                          "--fault", "silence,p=5%", "--fault", "badseq,every=7"});
    std::vector<std::uint8_t> results;
    for (int i = 0; i < 150; ++i) results.push_back(Io().code);
    return results;
  }
};

TEST_P(SeededSoak, SameSeedSameResults) {
  if (const auto why = PrepareLink(GetParam())) GTEST_SKIP() << *why;
  UseTimeouts(300, 50);
  const auto first = Soak("20261221");
  EXPECT_EQ(Soak("20261221"), first);
  EXPECT_NE(Soak("7"), first);
  const auto succeeded = std::count(first.begin(), first.end(), 0x00);
  EXPECT_GT(succeeded, 60);
  EXPECT_GT(150 - succeeded, 30) << "faults struck";
}

INSTANTIATE_TEST_SUITE_P(Links, SeededSoak, testing::Values(Link::Serial, Link::Tcp),
                         [](const auto& c) { return testing_support::LinkName(c.param); });

// A recording of exchanges with a reader serving random data, turned into a
// scenario: the new simulator answers the same requests with the same bytes.
class RecordedReader : public testing_support::ReaderOnLink,
                       public testing::TestWithParam<std::tuple<Link, bool>> {
 protected:
  static void TearDownTestSuite() { DropNamespace(); }

  // The answer frames to forty requests of a fresh library (so the same
  // sequence numbers), each with other parameters.
  std::vector<ostrel::Bytes> Answers() {
    lib = std::make_unique<ostrel::Library>(ostrel::MakeSerialTransport(),
                                            ostrel::MakeNetworkTransport(), 0x04);
    UseTimeouts(1500, 100);
    UseProtocol(std::get<1>(GetParam()), 2);
    std::vector<ostrel::Bytes> answers;
    for (std::uint8_t i = 0; i < 40; ++i) {
      const auto o = testing_support::Io(*lib, static_cast<std::uint8_t>(0x10 + i % 3),
                                         {i, static_cast<std::uint8_t>(i * 7)});
      EXPECT_EQ(o.code, 0) << int{i};
      answers.push_back(LastAnswer());
    }
    return answers;
  }

  void Log(const std::string& file) {
    TLogParams p{};
    p.Size = sizeof p;
    p.Flags = lfRequests | lfAnswers | lfDateTime | lfMarks;
    std::strcpy(p.ReqMark, "> ");
    std::strcpy(p.AnswMark, "< ");
    std::strncpy(p.FileName, file.c_str(), sizeof p.FileName - 1);
    lib->SetLogParams(&p);
    ASSERT_TRUE(lib->EnableLog());
  }
};

TEST_P(RecordedReader, ScenarioFromTheLogAnswersByteForByte) {
  const auto [link, addressByte] = GetParam();
  if (const auto why = PrepareLink(link)) GTEST_SKIP() << *why;
  std::vector<std::string> format{"--check", "crc16"};
  if (!addressByte) format.push_back("--no-address");
  std::vector<ostrel::Bytes> recorded;
  {
    auto args = format;
    args.insert(args.end(), {"--quiet", "--seed", "99"});
    const auto reader = StartReader("* data random=12\n", args);
    recorded = Answers();
  }
  ASSERT_EQ(recorded.size(), 40u);
  EXPECT_NE(recorded[0], recorded[3]) << "random data";

  // The log of a second pass with the same requests against the same seed.
  {
    auto args = format;
    args.insert(args.end(), {"--quiet", "--seed", "99"});
    const auto reader = StartReader("* data random=12\n", args);
    lib = std::make_unique<ostrel::Library>(ostrel::MakeSerialTransport(),
                                            ostrel::MakeNetworkTransport(), 0x04);
    Log(dir.File("exchanges.log"));
    UseTimeouts(1500, 100);
    UseProtocol(addressByte, 2);
    for (std::uint8_t i = 0; i < 40; ++i) {
      testing_support::Io(*lib, static_cast<std::uint8_t>(0x10 + i % 3),
                          {i, static_cast<std::uint8_t>(i * 7)});
    }
    lib->DisableLog();
  }
  // The format is guessed from the frames.
  const auto made =
      testing_support::RunProcess(ZORVAN_SIM_PATH, {"--from-recording", dir.File("exchanges.log")});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "") << "every exchange was used";
  EXPECT_NE(
      made.out.find(addressByte ? "--check crc16 --address 01" : "--check crc16 --no-address"),
      std::string::npos)
      << made.out;

  auto args = format;
  args.push_back("--quiet");
  const auto reader = StartReader(made.out, args);
  EXPECT_EQ(Answers(), recorded);
}

INSTANTIATE_TEST_SUITE_P(Links, RecordedReader,
                         testing::Combine(testing::Values(Link::Serial, Link::Tcp),
                                          testing::Bool()),
                         [](const auto& c) {
                           return std::string(testing_support::LinkName(std::get<0>(c.param))) +
                                  (std::get<1>(c.param) ? "WithAddress" : "WithoutAddress");
                         });

// A recording as zorvan's JSON gives it: an exchange a line, its request
// and answer frames.
void WriteRecording(const std::string& file,
                    const std::vector<std::pair<std::string, std::string>>& exchanges) {
  std::ofstream out(file);
  for (const auto& [request, answer] : exchanges) {
    out << R"({"request_frame":")" << request << R"(","answer_frame":")" << answer << "\"}\n";
  }
}

TEST(SimulatorFromRecording, WhatCannotBeUsedIsListedAndNonFilesRefused) {
  testing_support::TempDir dir;
  // A request with its answer; an answer with a bad checksum; a request
  // without an answer; a frame cut off.
  WriteRecording(dir.File("r.jsonl"), {{"FD 01 05 10 16 FE", "FD 00 05 10 AB C0 FE"},
                                       {"FD 01 06 10 17 FE", "FD 00 06 10 AB 00 FE"},
                                       {"FD 01 07 10 18 FE", ""}});
  auto r = testing_support::RunProcess(ZORVAN_SIM_PATH,
                                       {"--from-recording", dir.File("r.jsonl"), "--check", "sum"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("@01 10 params data AB\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("line 2: the answer: wrong checksum"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 3: no whole request and answer frame"), std::string::npos) << r.err;

  for (const char* bad : {"/dev/zero", "/nonexistent/recording"}) {
    r = testing_support::RunProcess(ZORVAN_SIM_PATH, {"--from-recording", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
  }
  std::ofstream(dir.File("empty.log")) << "nothing here\n";
  r = testing_support::RunProcess(ZORVAN_SIM_PATH, {"--from-recording", dir.File("empty.log")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds no exchange that can be answered again"), std::string::npos) << r.err;
}

// One answer that a line broke among sound ones: any frame passes "none",
// so the broken one must not make the guess "none" and every checksum a
// data byte; the sound exchanges tell the mode, and the broken one is listed.
TEST(SimulatorFromRecording, ABrokenAnswerDoesNotMakeTheGuessNoChecksum) {
  testing_support::TempDir dir;
  WriteRecording(dir.File("r.jsonl"), {{"FD 01 05 10 16 FE", "FD 00 05 10 AB C0 FE"},
                                       {"FD 01 06 20 27 FE", "FD 00 06 20 CD 00 FE"},
                                       {"FD 01 07 30 38 FE", "FD 00 07 30 EF 26 FE"}});
  const auto r =
      testing_support::RunProcess(ZORVAN_SIM_PATH, {"--from-recording", dir.File("r.jsonl")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("--check sum --address 01"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("@01 10 params data AB\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("@01 30 params data EF\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("line 2: the answer: wrong checksum"), std::string::npos) << r.err;
}

TEST(SimulatorSeed, PrintedWhenNotGivenAndRefusedWhenNotANumber) {
  testing_support::Simulator reader({"--quiet"});
  std::string line;
  for (const std::string& l : reader.Lines()) {
    if (l.rfind("seed ", 0) == 0) line = l;
  }
  EXPECT_TRUE(std::regex_match(line, std::regex("seed [0-9]+"))) << line;
  const auto r = testing_support::RunProcess(ZORVAN_SIM_PATH, {"--seed", "soon"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--seed wants a number"), std::string::npos) << r.err;
}

// A client of the control socket, one command and its reply at a time.
class ControlClient {
 public:
  explicit ControlClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~ControlClient() { close(fd_); }
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;
  bool Connected() const { return connected_; }

  std::string Say(const std::string& command) {
    const std::string line = command + "\n";
    if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) return "send failed";
    std::string reply;
    char c;
    while (read(fd_, &c, 1) == 1 && c != '\n') reply += c;
    return reply;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class ControlledSoak : public testing_support::StoreTest {
 protected:
  static constexpr int kPort = 5;
  ControlledSoak() {
    mkdir(dir.File("ports").c_str(), 0755);
    mkdir(dir.File("locks").c_str(), 0755);
    setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
    setenv("ZORVAN_LOCK_DIR", dir.File("locks").c_str(), 1);
    WriteMachineStore(
        "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n"
        "\"ComPort\"=dword:00000005\r\n\"ReadTotalTimeout\"=dword:00000064\r\n\r\n");
  }
};

TEST_F(ControlledSoak, FaultsSwitchedOnAndOffDuringARepeatAreCountedAlike) {
  const std::string control = dir.File("control");
  std::ofstream(dir.File("scenario")) << "* data 12 34\n";
  testing_support::Simulator reader({"--scenario", dir.File("scenario"), "--com",
                                     std::to_string(kPort), "--link-dir", dir.File("ports"),
                                     "--control", control});
  struct stat st {};
  ASSERT_EQ(stat(control.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "only its user may steer the simulator";

  std::thread steer([&] {
    ControlClient c(control);
    ASSERT_TRUE(c.Connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(c.Say("fault badsum,every=2"), "ok fault badsum,every=2 on");
    EXPECT_EQ(c.Say("fault nonsense"), "error unknown fault: nonsense");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(c.Say("delay 30"), "ok fault delay=30 on");
    EXPECT_EQ(c.Say("faults"), "ok badsum,every=2 delay=30");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(c.Say("off badsum"), "ok fault badsum off");
    EXPECT_EQ(c.Say("clear"), "ok faults off");
    EXPECT_EQ(c.Say("off badsum"), "error no fault badsum is on");
  });
  testing_support::ProcessResult r;
  std::atomic<bool> soakDone = false;
  std::thread soak([&] {
    r = testing_support::RunProcess(ZORVAN_PATH,
                                    {"--json", "repeat", "--for", "1500ms", "01", "10"});
    soakDone = true;
  });
  // The simulator's report is read all along: a full pipe would stop it.
  while (!soakDone) reader.WaitFor("never", 50);
  soak.join();
  steer.join();
  reader.WaitFor("never", 300);
  const auto& lines = reader.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "control fault badsum,every=2 on"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "control faults off"), lines.end());

  long struckBadsum = 0, answers = 0;
  for (const std::string& l : lines) {
    if (l.rfind("answer ", 0) != 0) continue;
    ++answers;
    if (l.find("(badsum") != std::string::npos) ++struckBadsum;
  }
  const auto j = nlohmann::json::parse(r.out);
  const auto results = j["results"];
  EXPECT_EQ(j["exchanges"].get<long>(), answers) << r.out;
  ASSERT_TRUE(results.contains("F8")) << r.out;
  EXPECT_EQ(results["F8"]["count"].get<long>(), struckBadsum) << r.out;
  EXPECT_EQ(results["00"]["count"].get<long>(), answers - struckBadsum) << r.out;
  EXPECT_GT(struckBadsum, 5);
}

}  // namespace
