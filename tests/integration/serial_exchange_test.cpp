/*
 * Runs exchanges over a serial line whose far end is a simulated reader, and checks the result
 * code, the bytes received and the time taken. A test starts a reader with a scenario and faults,
 * sets port timings and protocol, calls Io, then looks at its outcome and at LastAnswer. Port
 * settings, map links, the lock folder and environment variables outlast one Io, so a test can
 * change them between two exchanges. Where another process or thread takes part,
 * WaitFor("request") or the pipe in LockHolder fixes the order of events.
 */
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "hex.h"
#include "other_program.h"
#include "saved_environment.h"
#include "serial_fixture.h"

using namespace ostrel;
using testing_support::ExitCode;
using testing_support::Hex;
using testing_support::HexBytes;
using testing_support::ReadFile;
using testing_support::SerialLine;
using testing_support::StartProcess;

namespace {

// The first field is the command in hex: Io(0x10) gets the data 12 34, while Io(0x40) meets
// silence and stays waiting, which keeps its port lock held.
constexpr char kScenario[] =
    "10 data 12 34\n"
    "11 data FE FD FF\n"
    "20 status NACK2\n"
    "40 status ACK silence\n";

// Another user of the port, in a process of its own: makes the lock file
// at path if it is not there and holds it until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    // The child sends its byte only after flock has succeeded, so once the parent has read it the
    // lock is known to be held and no sleep is needed.
    pid_ = StartProcess(false, [&] {
      const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "h", 1) != 1) return 1;
      pause();
      return 0;
    });
    char c;
    holding_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    close(ready[1]);
  }
  ~LockHolder() { Stop(); }
  bool Holding() const { return holding_; }
  void Stop() {
    // A pid of -1 must not reach kill, where it would mean every process the user may signal. It
    // also makes the destructor's call harmless after an explicit Stop.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Collecting the process here means its descriptor is closed, and the flock with it, before
    // the caller tries the port again.
    ExitCode(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace

TEST_F(SerialLine, WorkedRequestFrameGoesOutAsBuilt) {
  auto sim = StartReader({"--check", "crc16"}, kScenario);
  UseProtocol(true, cmCrc16);
  EXPECT_EQ(Io(0x10).code, Z_OK);
  EXPECT_EQ(HexBytes(LastRequest()), "FD 01 05 10 F8 CB FE");
  EXPECT_EQ(HexBytes(LastAnswer()), "FD 00 05 10 12 34 2E 1D FE");
  std::string line;
  EXPECT_TRUE(sim->WaitFor("request", 1000, &line));
  EXPECT_EQ(line, "request FD 01 05 10 F8 CB FE");
}

TEST_F(SerialLine, EchoBeforeTheAnswerIsSkippedWithAddressing) {
  auto sim = StartReader({"--check", "crc16", "--fault", "echo"}, kScenario);
  UseProtocol(true, cmCrc16);
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_OK);
  EXPECT_EQ(HexBytes(got.data), "12 34");
  // The echo carries address 01 and the answer 00, which is how the two can be told apart.
  // LastAnswer still holds both frames, as received.
  EXPECT_EQ(HexBytes(LastAnswer()), "FD 01 05 10 F8 CB FE FD 00 05 10 12 34 2E 1D FE");
}

TEST_F(SerialLine, EchoEndsTheWaitWithoutAddressing) {
  auto sim = StartReader({"--check", "sum", "--no-address", "--fault", "echo"}, kScenario);
  UseProtocol(false, cmSum);
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_OK) << "the echo reads as an answer without data";
  EXPECT_TRUE(got.data.empty());
  // Without an address byte the echoed request, 05 10 and its sum 15, has the same form as an
  // answer to command 10 with no data, so the exchange ends there with Z_OK.
  EXPECT_EQ(HexBytes(LastAnswer()), "FD 05 10 15 FE");
}

TEST_F(SerialLine, NoiseAloneWaitsOutTheWholeTimeout) {
  auto sim = StartReader({"--fault", "noise=40", "--fault", "silence"}, kScenario);
  // The last three numbers are the wait for the port, the wait for the answer and the wait between
  // bytes, in milliseconds. Had noise started the 50 ms byte timeout, the exchange would end long
  // before 400.
  UsePort(kPort, 9600, 100, 400, 50);
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_ERR_TIMEOUT);
  EXPECT_GE(got.ms, 400) << "noise never starts the byte timeout";
  EXPECT_LT(got.ms, 1400);
  EXPECT_EQ(LastAnswer().size(), 40u);
}

TEST_F(SerialLine, AnswerThatStopsEndsAfterTheByteTimeout) {
  auto sim = StartReader({"--fault", "cut=4"}, kScenario);
  // The two timeouts lie far apart so that the elapsed time shows which one ended the wait: about
  // 100 ms after the fourth byte, not 5000.
  UsePort(kPort, 9600, 100, 5000, 100);
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_ERR_TIMEOUT);
  EXPECT_GE(got.ms, 100);
  EXPECT_LT(got.ms, 2000);
  EXPECT_EQ(LastAnswer().size(), 4u);
}

TEST_F(SerialLine, WrongChecksumAndSequenceAreReported) {
  auto sim = StartReader({"--fault", "badsum"}, kScenario);
  EXPECT_EQ(Io(0x10).code, Z_ERR_CHECKSUM);
  auto other = StartReader({"--fault", "badseq"}, kScenario);
  EXPECT_EQ(Io(0x10).code, Z_ERR_SEQUENCE);
}

TEST_F(SerialLine, EveryOfferedRateIsSetOnTheLine) {
  auto sim = StartReader({}, kScenario);
  for (std::uint32_t baud : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 38400u,
                             56000u, 57600u, 115200u}) {
    UsePort(kPort, baud);
    ASSERT_EQ(Io(0x10).code, Z_OK) << baud;
    const int fd = open(dir.File("ports/com7").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // termios2 gives the speed as a plain number in c_ospeed, so rates without a B constant, such
    // as 14400 and 56000, can be compared too.
    termios2 t{};
    ASSERT_EQ(ioctl(fd, TCGETS2, &t), 0);
    close(fd);
    EXPECT_EQ(t.c_ospeed, baud);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  }
}

TEST_F(SerialLine, SecondProcessGivesUpAfterWaitPortTimeout) {
  auto sim = StartReader({}, "10 data 01 delay=800\n");
  const pid_t holder = StartProcess(false, [this] { return Io(0x10).code; });
  ASSERT_TRUE(sim->WaitFor("request", 2000)) << "the first exchange holds the port";
  // Changes the timings of this process only, as the holder was started before. Giving up after
  // 200 ms falls well inside the reader's 800 ms delay, so the port is still taken at that moment.
  UsePort(kPort, 9600, 200, 1500, 100);
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_ERR_PORT_BUSY);
  EXPECT_GE(got.ms, 200);
  EXPECT_LT(got.ms, 1200);
  // The refused attempt must not have disturbed the exchange under way, which still gets its
  // answer.
  EXPECT_EQ(ExitCode(holder), Z_OK);
}

TEST_F(SerialLine, KilledHolderDoesNotBlockTheNextExchange) {
  auto sim = StartReader({}, kScenario);
  // Set before the holder starts, so it would sit on the port for 10 seconds. The next exchange
  // waits only 100 ms for the port and succeeds only if the kill freed the lock.
  UsePort(kPort, 9600, 100, 10000, 100);
  const pid_t holder = StartProcess(false, [this] { return Io(0x40).code; });
  ASSERT_TRUE(sim->WaitFor("request", 2000));
  kill(holder, SIGKILL);
  ExitCode(holder);
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_OK);
  EXPECT_LT(got.ms, 1000);
}

// What one exchange found out is never taken over what is there now: the
// port map and the port lock file are looked at afresh by the next one.
TEST_F(SerialLine, ChangedPortMapLeadsTheNextExchange) {
  auto first = StartReader({}, "10 data 01\n");
  EXPECT_EQ(HexBytes(Io(0x10).data), "01");
  mkdir(dir.File("other").c_str(), 0755);
  std::ofstream(dir.File("second")) << "10 data 02\n";
  testing_support::Simulator second(
      {"--scenario", dir.File("second"), "--com", "7", "--link-dir", dir.File("other")});
  const std::string link = dir.File("ports") + "/com7";
  // The first reader's device is noted before relink removes the only link to it that this test
  // uses, so that the link can be put back later.
  const auto firstDevice = std::filesystem::read_symlink(link);
  auto relink = [&](const std::filesystem::path& device) {
    // create_symlink fails when the name exists, so the old link has to go first.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(device, link);
  };
  relink(std::filesystem::read_symlink(dir.File("other") + "/com7"));
  EXPECT_EQ(HexBytes(Io(0x10).data), "02") << "com7 now leads to the second reader";
  relink(firstDevice);
  EXPECT_EQ(HexBytes(Io(0x10).data), "01") << "and back";
}

TEST_F(SerialLine, RemovedLockFileIsSeenByTheNextExchange) {
  auto sim = StartReader({}, kScenario);
  UsePort(kPort, 9600, 200, 1500, 100);
  ASSERT_EQ(Io(0x10).code, Z_OK);
  const std::string lockFile = dir.File("locks") + "/OstrelCOM7";
  // A flock belongs to the file, not to its name. An exchange that locked a descriptor kept from
  // the first one would succeed on the unlinked file and return Z_OK beside the new holder.
  ASSERT_EQ(unlink(lockFile.c_str()), 0);
  // Another user of the port makes the lock file anew and holds it: the next
  // exchange must wait for that file, not lock one that is no longer there.
  LockHolder holder(lockFile);
  ASSERT_TRUE(holder.Holding());
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_ERR_PORT_BUSY);
  EXPECT_GE(got.ms, 200);
  holder.Stop();
  EXPECT_EQ(Io(0x10).code, Z_OK) << "the new file, once free, is taken";
}

// The lock folder an exchange uses is the one its name leads to when it
// begins: whatever the exchanges before kept of it, another folder named
// by ZORVAN_LOCK_DIR, or a folder made anew at the same name (removed, or
// moved aside), holds the lock that the other users of the port take.
struct LockFolderChange {
  const char* name;
  const char* lockFolder;  // below the test's folder, where the other user holds the lock
  // Gets the path of the lock folder in use, and must leave the folder named by lockFolder in
  // place, since LockHolder creates the lock file but no folder.
  std::function<void(const std::string& locks)> change;
};

// Found by GoogleTest when it prints the parameter, which would otherwise show as raw bytes.
void PrintTo(const LockFolderChange& c, std::ostream* os) { *os << c.name; }

class LockFolderChanged : public SerialLine,
                          public testing::WithParamInterface<LockFolderChange> {};

TEST_P(LockFolderChanged, BetweenTwoExchangesTheNewFoldersLockIsTheOneTaken) {
  const testing_support::SavedEnvironment saved({"ZORVAN_LOCK_DIR"});
  auto sim = StartReader({}, kScenario);
  UsePort(kPort, 9600, 200, 1500, 100);
  ASSERT_EQ(Io(0x10).code, Z_OK);
  GetParam().change(dir.File("locks"));
  LockHolder holder(dir.File(GetParam().lockFolder) + "/OstrelCOM7");
  ASSERT_TRUE(holder.Holding());
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_ERR_PORT_BUSY) << "the lock of the folder there now is held";
  EXPECT_GE(got.ms, 200);
  holder.Stop();
  EXPECT_EQ(Io(0x10).code, Z_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LockFolderChanged,
    testing::Values(LockFolderChange{"AnotherFolderNamed", "others",
                                     [](const std::string& locks) {
                                       // A sibling of the lock folder, thus the same "others" that
                                       // the test reaches through dir.File.
                                       const std::string others = locks + "/../others";
                                       ASSERT_EQ(mkdir(others.c_str(), 0755), 0);
                                       setenv("ZORVAN_LOCK_DIR", others.c_str(), 1);
                                     }},
                    LockFolderChange{"RemovedAndMadeAnew", "locks",
                                     [](const std::string& locks) {
                                       std::filesystem::remove_all(locks);
                                       ASSERT_EQ(mkdir(locks.c_str(), 0755), 0);
                                     }},
                    LockFolderChange{"MovedAsideAndMadeAnew", "locks",
                                     [](const std::string& locks) {
                                       // Unlike removal, this leaves the old folder and its free
                                       // lock file alive under another name, so a kept folder
                                       // descriptor would still find a file there to lock.
                                       ASSERT_EQ(rename(locks.c_str(), (locks + ".old").c_str()),
                                                 0);
                                       ASSERT_EQ(mkdir(locks.c_str(), 0755), 0);
                                     }}),
    [](const testing::TestParamInfo<LockFolderChange>& c) { return std::string(c.param.name); });

// The port-map folders are named by variables that a program may change
// between two exchanges: the next one follows them.
TEST_F(SerialLine, ChangedPortMapFoldersLeadTheNextExchange) {
  const testing_support::SavedEnvironment saved({"ZORVAN_PORTS_DIR", "XDG_CONFIG_HOME"});
  auto first = StartReader({}, "10 data 01\n");
  std::ofstream(dir.File("second")) << "10 data 02\n";
  // The path below XDG_CONFIG_HOME where the port map is looked for. Both maps name com7 but lead
  // to different readers, so the data, 01 or 02, tells which folder was used.
  const std::string userPorts = dir.File("xdg/zorvan/ports");
  std::filesystem::create_directories(userPorts);
  testing_support::Simulator second(
      {"--scenario", dir.File("second"), "--com", "7", "--link-dir", userPorts});
  setenv("XDG_CONFIG_HOME", dir.File("xdg").c_str(), 1);
  EXPECT_EQ(HexBytes(Io(0x10).data), "01") << "ZORVAN_PORTS_DIR first";
  unsetenv("ZORVAN_PORTS_DIR");
  EXPECT_EQ(HexBytes(Io(0x10).data), "02") << "then the user's folder";
  setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
  EXPECT_EQ(HexBytes(Io(0x10).data), "01") << "and ZORVAN_PORTS_DIR again";
}

TEST_F(SerialLine, HangUpEndsTheExchangeAtOnce) {
  auto sim = StartReader({"--fault", "hangup"}, kScenario);
  UsePort(kPort, 9600, 100, 5000, 100);
  const auto got = Io(0x10);
  // A closed line is a receive error, not a timeout, and is reported without using up the 5000 ms
  // answer wait.
  EXPECT_EQ(got.code, Z_ERR_RECEIVE);
  EXPECT_LT(got.ms, 1000);
}

// A reader stopped (Ctrl+C, SIGTERM) while it waits to answer ends at
// once, not when its wait has run out; the exchange waiting for it ends
// at once too, as its line hangs up.
TEST_F(SerialLine, ReaderStoppedWhileItWaitsEndsTheExchangeAtOnce) {
  using std::chrono::steady_clock;
  auto sim = StartReader({"--fault", "delay=20000"}, kScenario);
  UsePort(kPort, 9600, 100, 30000, 100);
  // The exchange blocks until its line hangs up, so it runs in a thread of its own while this one
  // stops the reader.
  std::future<testing_support::Outcome> got =
      std::async(std::launch::async, [&] { return Io(0x10); });
  ASSERT_TRUE(sim->WaitFor("request", 5000));
  const auto stop = steady_clock::now();
  // Destroying the simulator is the step being timed: its 20 second delay would break the 3 second
  // limit if it had to run out.
  sim.reset();
  EXPECT_LT(steady_clock::now() - stop, std::chrono::seconds(3))
      << "the reader let its delay run out before it ended";
  const testing_support::Outcome outcome = got.get();
  EXPECT_EQ(outcome.code, Z_ERR_RECEIVE);
  EXPECT_LT(outcome.ms, 5000);
}

TEST_F(SerialLine, MissingPortAndLockFolder) {
  UsePort(200);
  EXPECT_EQ(Io(0x10).code, Z_ERR_OPEN) << "no link and no /dev/ttyS199";
  setenv("ZORVAN_LOCK_DIR", dir.File("no/such/folder").c_str(), 1);
  // Port 200 still cannot be opened, yet the error is now the lock's: the lock is taken before the
  // device is opened.
  EXPECT_EQ(Io(0x10).code, Z_ERR_PORT_LOCK);
}

TEST_F(SerialLine, RealExchangeIsLogged) {
  auto sim = StartReader({"--fault", "echo"}, kScenario);
  TLogParams log{};
  // Reads the current parameters first, so that fields not set below keep their values.
  lib->GetLogParams(&log);
  std::strcpy(log.FileName, dir.File("exchange.log").c_str());
  log.Flags = lfRequests | lfAnswers | lfMarks | lfStripEcho;
  lib->SetLogParams(&log);
  ASSERT_TRUE(lib->EnableLog());
  EXPECT_EQ(Io(0x10).code, Z_OK);
  lib->DisableLog();
  // The reader echoes the request, but lfStripEcho keeps the echo out of the answer line. The sums
  // are 01+05+10 = 16 and 00+05+10+12+34 = 5B, in hex.
  EXPECT_EQ(ReadFile(dir.File("exchange.log")),
            "> FD 01 05 10 16 FE \r\n< FD 00 05 10 12 34 5B FE \r\n");
}
