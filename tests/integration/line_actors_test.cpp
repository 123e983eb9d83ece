// One serial line among many actors: a program killed half-way, threads of
// one program, a simulator that is ended, a person's terminal behind a
// stale link, lock files under another name or unreadable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "child_process.h"
#include "shared_line.h"

using namespace ostrel;
using testing_support::ExitCode;
using testing_support::IsExclusive;
using testing_support::SharedLine;
using testing_support::Simulator;
using testing_support::Who;
using testing_support::WhoName;

namespace fs = std::filesystem;

namespace {

// Reads what arrives on fd within ms, until 50 ms pass without a byte.
std::string Drain(int fd, int ms) {
  std::string got;
  for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, got.empty() ? ms : 50) > 0 && (p.revents & POLLIN);) {
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A socat pair of pseudo-terminals, linked as near and far in folder: what
// one side's line is sent arrives on the other's. socat holds both ends,
// until this goes or the test dies.
class SocatPair {
 public:
  explicit SocatPair(const std::string& folder) : near_(folder + "/near"), far_(folder + "/far") {
    pid_ = testing_support::ForkTiedChild();
    if (pid_ == 0) {
      const std::string a = "pty,raw,echo=0,link=" + near_;
      const std::string b = "pty,raw,echo=0,link=" + far_;
      ::execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 300 && !(fs::exists(near_) && fs::exists(far_)); ++i) ::usleep(10'000);
  }
  ~SocatPair() {
    ::kill(pid_, SIGTERM);
    ExitCode(pid_);
  }
  bool Up() const { return fs::exists(near_) && fs::exists(far_); }
  std::string Near() const { return fs::canonical(near_); }
  std::string Far() const { return fs::canonical(far_); }

 private:
  std::string near_, far_;
  pid_t pid_ = -1;
};

bool HaveSocat() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

}  // namespace

// An exchange killed while it waits for the answer leaves the line's
// exclusive flag behind, as a pseudo-terminal keeps it while its far end is
// open; the next exchange finds nobody keeping it and goes on.
class KilledHalfWay : public SharedLine, public testing::WithParamInterface<Who> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root gets past a flag left behind";
  }

  // Starts an exchange as the chosen user, kills it once its request went
  // out, and reports whether it left the flag.
  void KillAnExchangeOn(const std::function<bool()>& requestWentOut) {
    who_ = GetParam();
    const pid_t victim = StartExchange();
    ASSERT_TRUE(requestWentOut()) << "the exchange sent its request";
    ::kill(victim, SIGKILL);
    ExitCode(victim);
    ASSERT_TRUE(IsExclusive(device)) << "the killed exchange left the flag, as ptys keep it";
    who_ = Who::Root;
  }
};

TEST_P(KilledHalfWay, OnTheSimulatorsLineTheNextExchangeWorks) {
  StartSharedReader(GetParam(), "10 data 12 34 delay=400\n11 data 56\n");
  UsePort(kPort, 9600, 300, 3000);
  KillAnExchangeOn([&] { return sim->WaitFor("request", 3000); });
  ASSERT_TRUE(sim->WaitFor("answer", 3000)) << "the reader answered the dead exchange";
  const pid_t next = testing_support::StartProcess(false, [this] { return Io(0x11).code; });
  EXPECT_EQ(ExitCode(next), Z_OK);
  EXPECT_FALSE(IsExclusive(device)) << "the flag is gone once the exchange is over";
}

TEST_P(KilledHalfWay, OnASocatPairTheNextExchangeGoesOut) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed (scripts/setup installs it)";
  ::chmod(dir.Path().c_str(), 0755);
  ::chmod(dir.File("locks").c_str(), 01777);
  SocatPair pair(dir.Path());
  ASSERT_TRUE(pair.Up());
  device = pair.Near();
  testing_support::OpenToDialout(device);
  fs::create_symlink(device, dir.File("ports/com7"));
  const int far = ::open(pair.Far().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(far, 0);
  UsePort(kPort, 9600, 300, 2000);
  KillAnExchangeOn([&] { return !Drain(far, 2000).empty(); });
  UsePort(kPort, 9600, 300, 300);
  const pid_t next = testing_support::StartProcess(false, [this] { return Io(0x11).code; });
  EXPECT_FALSE(Drain(far, 1000).empty()) << "the next request reached the far end";
  EXPECT_EQ(ExitCode(next), Z_ERR_TIMEOUT) << "nobody answers on a bare socat pair";
  ::close(far);
}

INSTANTIATE_TEST_SUITE_P(KilledAs, KilledHalfWay, testing::Values(Who::Root, Who::DialoutUser),
                         [](const testing::TestParamInfo<Who>& who) { return WhoName(who.param); });

// A simulator ended by any signal it can catch removes its port link; left
// behind, the link would lead to whatever terminal gets its number next.
class SimulatorEnded : public testing_support::SerialLine,
                       public testing::WithParamInterface<int> {};

TEST_P(SimulatorEnded, RemovesItsLink) {
  auto reader = StartReader({});
  const std::string link = dir.File("ports/com7");
  ASSERT_TRUE(fs::is_symlink(link));
  reader->EndBy(GetParam());
  EXPECT_FALSE(fs::is_symlink(link)) << "the link outlived the simulator";
}

INSTANTIATE_TEST_SUITE_P(Signals, SimulatorEnded, testing::Values(SIGHUP, SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& s) {
                           return std::string(sigabbrev_np(s.param));
                         });

using SimulatorLink = testing_support::SerialLine;

TEST_F(SimulatorLink, ALinkMadeAnewByOthersStays) {
  auto reader = StartReader({});
  const std::string link = dir.File("ports/com7");
  fs::remove(link);
  fs::create_symlink("/dev/null", link);
  reader->EndBy(SIGHUP);
  EXPECT_TRUE(fs::is_symlink(link)) << "someone else's link was removed";
}

// A COM number the user mapped to a device (the port dialog's "Связать с")
// is only borrowed by a simulator started on it: the mapping comes back
// when the simulator ends. One that led to the pseudo-terminal of another
// simulator that has ended meanwhile is not made again: nothing serves it.
TEST_F(SimulatorLink, AMappingThatWasThereComesBack) {
  const std::string link = dir.File("ports/com7");
  fs::create_symlink("/dev/serial/by-id/usb-reader-if00", link);
  auto reader = StartReader({});
  ASSERT_NE(fs::read_symlink(link), "/dev/serial/by-id/usb-reader-if00");
  reader->EndBy(SIGTERM);
  ASSERT_TRUE(fs::is_symlink(link)) << "the user's mapping is gone";
  EXPECT_EQ(fs::read_symlink(link), "/dev/serial/by-id/usb-reader-if00");
}

TEST_F(SimulatorLink, TwoOnOneNumberLeaveNoLinkToAnEndedOne) {
  auto first = StartReader({});
  const std::string link = dir.File("ports/com7");
  const fs::path firstLine = fs::read_symlink(link);
  auto second = StartReader({});
  ASSERT_NE(fs::read_symlink(link), firstLine);
  first->EndBy(SIGTERM);
  EXPECT_NE(fs::read_symlink(link), firstLine) << "the second's link is its own";
  second->EndBy(SIGTERM);
  EXPECT_FALSE(fs::is_symlink(link)) << "a link to the first, ended, came back";
}

// A pseudo-terminal that is a session's controlling terminal, as a person's
// shell in a terminal window has it: the session's leader holds it, until
// this goes or the test dies.
class SessionTerminal {
 public:
  SessionTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    line_ = ::ptsname(master_);
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    leader_ = testing_support::ForkTiedChild();
    if (leader_ == 0) {
      // A session leader that opens a terminal without O_NOCTTY makes it
      // its controlling terminal.
      if (::setsid() < 0 || ::open(line_.c_str(), O_RDWR) < 0) _exit(1);
      if (::write(ready[1], "r", 1) != 1) _exit(1);
      ::pause();
      _exit(0);
    }
    char byte;
    if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("no session");
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~SessionTerminal() {
    ::kill(leader_, SIGKILL);
    ExitCode(leader_);
    ::close(master_);
  }
  int Master() const { return master_; }
  const std::string& Line() const { return line_; }

 private:
  int master_ = -1;
  pid_t leader_ = -1;
  std::string line_;
};

using StaleLink = testing_support::SerialLine;

TEST_F(StaleLink, ToASessionsTerminalIsNeverTouched) {
  SessionTerminal shell;
  fs::create_symlink(shell.Line(), dir.File("ports/com7"));
  termios before{};
  ASSERT_EQ(::tcgetattr(shell.Master(), &before), 0);
  UsePort(kPort, 9600, 2000, 1000);
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_ERR_OPEN);
  EXPECT_LT(got.ms, 500) << "refused at once, without waiting";
  EXPECT_EQ(Drain(shell.Master(), 200), "") << "nothing was written to the person's screen";
  termios after{};
  ASSERT_EQ(::tcgetattr(shell.Master(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal was set raw";
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// Lock files that other programs leave for the line: under a udev alias of
// the device, or one this user may not read.
class LineLockedByFile : public SharedLine, public testing::WithParamInterface<Who> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to write /dev and /run/lock";
    StartSharedReader(GetParam());
  }
  void TearDown() override {
    for (const std::string& path : made_) ::unlink(path.c_str());
  }

  // A lock file naming this test's process, which is alive and is not the
  // exchange's.
  void Lock(const std::string& name, mode_t mode) {
    const std::string path = "/run/lock/LCK.." + name;
    ASSERT_TRUE(testing_support::WriteUucpLockFile(path, ::getpid()));
    made_.push_back(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  void ExpectBusyAndNothingSent() {
    UsePort(kPort, 9600, 300);
    const auto [code, ms] = Exchange();
    EXPECT_EQ(code, Z_ERR_PORT_BUSY);
    EXPECT_FALSE(sim->WaitFor("request", 200)) << "a request went out on the locked line";
  }

  std::vector<std::string> made_;
};

TEST_P(LineLockedByFile, UnderAnAliasOfTheDevice) {
  std::random_device random;
  const std::string alias = "zorvan-test-alias" + std::to_string(random() % 100000);
  ASSERT_EQ(::symlink(device.c_str(), ("/dev/" + alias).c_str()), 0);
  made_.push_back("/dev/" + alias);
  Lock(alias, 0644);
  ExpectBusyAndNothingSent();
}

TEST_P(LineLockedByFile, ThatCannotBeRead) {
  Lock(fs::path(device).parent_path().filename().string() + "_" +
           fs::path(device).filename().string(),
       0600);
  ExpectBusyAndNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Users, LineLockedByFile, testing::Values(Who::Root, Who::DialoutUser),
                         [](const testing::TestParamInfo<Who>& who) { return WhoName(who.param); });
