// A serial line shared with other programs and other users: the line held
// by another program each way, two port numbers of one line, another reader
// on the line, and the port lock file in a folder everyone may write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "other_program.h"
#include "port_lock.h"
#include "port_lock_path.h"
#include "serial_fixture.h"
#include "shared_line.h"

using namespace ostrel;
using testing_support::ExitCode;
using testing_support::Hold;
using testing_support::HoldName;
using testing_support::IsExclusive;
using testing_support::ModeOf;
using testing_support::MsSince;
using testing_support::OtherProgram;
using testing_support::ReadFile;
using testing_support::SerialLine;
using testing_support::SharedLine;
using testing_support::Who;

namespace fs = std::filesystem;

namespace {

using testing_support::kScenario;

struct HeldCase {
  Who who;
  Hold hold;
};

std::string CaseName(const testing::TestParamInfo<HeldCase>& info) {
  return std::string(info.param.who == Who::Root ? "Root" : "DialoutUser") + "_" +
         HoldName(info.param.hold);
}

class LineHeldByAnotherProgram : public SharedLine, public testing::WithParamInterface<HeldCase> {
 protected:
  void SetUp() override {
    StartSharedReader(GetParam().who);
    if (IsSkipped()) return;
    if (GetParam().hold == Hold::UucpLockFile && ::access("/run/lock", W_OK) != 0)
      GTEST_SKIP() << "/run/lock is not writable here";
  }
};

}  // namespace

TEST_P(LineHeldByAnotherProgram, IsBusyForTheWholeWaitAndKeepsItsHold) {
  OtherProgram other(device, GetParam().hold);
  UsePort(kPort, 9600, 300);
  const auto [code, ms] = Exchange();
  EXPECT_EQ(code, Z_ERR_PORT_BUSY);
  EXPECT_GE(ms, 300);
  EXPECT_LT(ms, 2000);
  EXPECT_FALSE(sim->WaitFor("request", 200)) << "nothing went out on the other program's line";
  if (GetParam().hold == Hold::Exclusive) {
    EXPECT_TRUE(IsExclusive(device)) << "the other program's exclusive flag was cleared";
  }
}

TEST_P(LineHeldByAnotherProgram, IsTakenOnceTheOtherProgramLetsGo) {
  OtherProgram other(device, GetParam().hold, 400);
  UsePort(kPort, 9600, 5000);
  const auto [code, ms] = Exchange();
  EXPECT_EQ(code, Z_OK);
  EXPECT_GE(ms, 300) << "the exchange waited for the other program";
  EXPECT_LT(ms, 4000);
}

INSTANTIATE_TEST_SUITE_P(EachWay, LineHeldByAnotherProgram,
                         testing::Values(HeldCase{Who::Root, Hold::Flock},
                                         HeldCase{Who::Root, Hold::Exclusive},
                                         HeldCase{Who::Root, Hold::UucpLockFile},
                                         HeldCase{Who::DialoutUser, Hold::Flock},
                                         HeldCase{Who::DialoutUser, Hold::Exclusive},
                                         HeldCase{Who::DialoutUser, Hold::UucpLockFile}),
                         CaseName);

class LineSharedByUsers : public SharedLine, public testing::WithParamInterface<Who> {
 protected:
  void SetUp() override { StartSharedReader(GetParam(), "10 data 12 34 delay=600\n"); }
};

TEST_P(LineSharedByUsers, UucpLockFileOfAProcessThatIsGoneIsIgnored) {
  if (::access("/run/lock", W_OK) != 0) GTEST_SKIP() << "/run/lock is not writable here";
  const pid_t gone = ::fork();
  if (gone == 0) _exit(0);
  ::waitpid(gone, nullptr, 0);
  ASSERT_NE(::kill(gone, 0), 0);
  const std::string lockFile = testing_support::UucpLockPath(device);
  ASSERT_TRUE(testing_support::WriteUucpLockFile(lockFile, gone));
  const auto [code, ms] = Exchange();
  ::unlink(lockFile.c_str());
  EXPECT_EQ(code, Z_OK);
}

TEST_P(LineSharedByUsers, TwoPortNumbersOfOneLineTakeTurns) {
  AlsoAs(43);
  AlsoAs(44);
  UsePort(43);
  const pid_t first = StartExchange();
  ASSERT_TRUE(sim->WaitFor("request", 3000)) << "the first exchange has the line";
  UsePort(44, 9600, 100);
  EXPECT_EQ(Exchange().first, Z_ERR_PORT_BUSY) << "a short wait runs out";
  UsePort(44, 9600, 5000);
  const auto [code, ms] = Exchange();
  EXPECT_EQ(code, Z_OK) << "a long wait gets the line after the first exchange";
  EXPECT_EQ(ExitCode(first), Z_OK);
}

TEST_P(LineSharedByUsers, ExchangeHoldsTheLineAgainstOtherPrograms) {
  const pid_t exchange = StartExchange();
  ASSERT_TRUE(sim->WaitFor("request", 3000));
  // The simulated reader clears the exclusive flag once a request is in, so
  // the line opens here; the flock is what keeps picocom out.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a program that asks finds the line taken";
  EXPECT_EQ(ExitCode(exchange), Z_OK);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "and free once the exchange is over";
  ::close(fd);
}

// The library keeps what it learnt of a line from one exchange to the next;
// a claim made in between, or a link on the way that comes to lead to
// another line, must still be seen by the very next exchange.
class LineKeptBetweenExchanges : public SharedLine {
 protected:
  void SetUp() override {
    if (::access("/run/lock", W_OK) != 0) GTEST_SKIP() << "/run/lock is not writable here";
    StartSharedReader(Who::Root);
  }
};

class LineKeptByUsers : public SharedLine, public testing::WithParamInterface<Who> {
 protected:
  void SetUp() override {
    if (::access("/run/lock", W_OK) != 0) GTEST_SKIP() << "/run/lock is not writable here";
    StartSharedReader(GetParam());
  }
};

TEST_P(LineKeptByUsers, UucpLockFileMadeAfterAnExchangeIsSeenByTheNext) {
  UsePort(kPort, 9600, 300);
  // The three exchanges in one process of the user, which keeps what it
  // learnt of the line from one to the next.
  const pid_t run = testing_support::StartProcess(GetParam() == Who::DialoutUser, [this] {
    if (Io(0x10).code != Z_OK) return 1;
    {
      OtherProgram other(device, Hold::UucpLockFile);
      const auto got = Io(0x10);
      if (got.code != Z_ERR_PORT_BUSY || got.ms < 300) return 2;
    }
    return Io(0x10).code == Z_OK ? 0 : 3;
  });
  EXPECT_EQ(ExitCode(run), 0) << "1: the first exchange failed; 2: the lock file made after it "
                                 "was not seen; 3: the line was not taken again once it was gone";
}

INSTANTIATE_TEST_SUITE_P(Users, LineKeptByUsers, testing::Values(Who::Root, Who::DialoutUser),
                         [](const testing::TestParamInfo<Who>& who) {
                           return who.param == Who::Root ? "Root" : "DialoutUser";
                         });

TEST_F(LineKeptBetweenExchanges, LinkOnTheWayThatLeadsElsewhereIsFollowed) {
  // com8 -> hop -> the first line; hop then comes to lead to a second line
  // that another program claims by a lock file.
  const std::string hop = dir.File("hop");
  fs::create_symlink(device, hop);
  fs::create_symlink(hop, dir.File("ports/com8"));
  UsePort(8, 9600, 300);
  ASSERT_EQ(Io(0x10).code, Z_OK);

  ::mkdir(dir.File("other").c_str(), 0755);
  testing_support::Simulator second({"--com", "8", "--link-dir", dir.File("other")});
  const std::string secondDevice = fs::canonical(dir.File("other/com8"));
  OtherProgram other(secondDevice, Hold::UucpLockFile);
  fs::remove(hop);
  fs::create_symlink(secondDevice, hop);
  EXPECT_EQ(Io(0x10).code, Z_ERR_PORT_BUSY) << "the lock file of the line hop now leads to";
  EXPECT_FALSE(second.WaitFor("request", 200)) << "nothing went out on the claimed line";
}

TEST_F(SharedLine, LineTheUserMayNotOpenIsRefusedAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run an exchange as an ordinary user";
  StartSharedReader(Who::DialoutUser);
  ASSERT_EQ(::chmod(device.c_str(), 0600), 0);
  UsePort(kPort, 9600, 2000);
  const auto [code, ms] = Exchange();
  EXPECT_EQ(code, Z_ERR_OPEN);
  EXPECT_LT(ms, 1000) << "no wait for a line that will not open";
}

INSTANTIATE_TEST_SUITE_P(Users, LineSharedByUsers, testing::Values(Who::Root, Who::DialoutUser),
                         [](const testing::TestParamInfo<Who>& who) {
                           return who.param == Who::Root ? "Root" : "DialoutUser";
                         });

// A careless program that reads the line too (cat /dev/ttyUSB0), opened
// before the exchanges, takes bytes from under them: the exchange loses
// them, but the line is still there.
TEST_F(SerialLine, AnotherReaderTakingTheBytesIsNoHangUp) {
  auto sim = StartReader({"--fault", "gap=2"}, kScenario);
  const pid_t reader = testing_support::ForkTiedChild();
  if (reader == 0) {
    const int fd = ::open(dir.File("ports/com7").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 || (p.revents & POLLIN) == 0) _exit(1);
      char buf[64];
      if (::read(fd, buf, sizeof buf) < 0) _exit(1);
    }
  }
  UsePort(kPort, 9600, 100, 200, 30);
  int hangUps = 0;
  for (int i = 0; i < 15; ++i) hangUps += Io(0x10).code == Z_ERR_RECEIVE;
  ::kill(reader, SIGKILL);
  ExitCode(reader);
  EXPECT_EQ(hangUps, 0);
}

// The lock folder is writable by everyone; whatever someone planted at the
// lock's name is refused with 240, and nothing is made or changed through it.
TEST_F(SerialLine, PlantedLockFileIsRefusedAndNothingIsChangedThroughIt) {
  const std::string lock = dir.File("locks/OstrelCOM7");
  const std::string victim = dir.File("victim");
  struct Planted {
    const char* what;
    std::function<void()> plant;
  };
  const Planted cases[] = {
      {"a link to a file that is not there", [&] { fs::create_symlink(victim, lock); }},
      {"a link to a file",
       [&] {
         std::ofstream(victim) << "secret";
         ::chmod(victim.c_str(), 0600);
         fs::create_symlink(victim, lock);
       }},
      {"a FIFO", [&] { ::mkfifo(lock.c_str(), 0666); }},
      {"a folder", [&] { fs::create_directory(lock); }},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const auto got = Io(0x10);
    EXPECT_EQ(got.code, Z_ERR_PORT_LOCK);
    EXPECT_LT(got.ms, 1000) << "nothing blocks on it";
    if (fs::exists(victim)) {
      EXPECT_EQ(ModeOf(victim), 0600u);
      EXPECT_EQ(ReadFile(victim), "secret");
    }
    EXPECT_TRUE(fs::is_symlink(lock) || !fs::exists(victim)) << "made through the link";
    fs::remove_all(lock);
    fs::remove(victim);
  }
}

TEST_F(SerialLine, LockFileIsMadeForEveryoneAndOnlyANewOne) {
  auto sim = StartReader({}, kScenario);
  const std::string lock = dir.File("locks/OstrelCOM7");
  const mode_t before = ::umask(077);
  EXPECT_EQ(Io(0x10).code, Z_OK);
  EXPECT_EQ(ModeOf(lock), 0666u) << "every user must be able to lock it";
  // A lock file that someone else made keeps the mode they gave it.
  ::chmod(lock.c_str(), 0644);
  EXPECT_EQ(Io(0x10).code, Z_OK);
  EXPECT_EQ(ModeOf(lock), 0644u);
  ::umask(before);
}

namespace {

// How the holder of the port lock lets go of it: the library's own release,
// another program that unlocks and keeps the file open, or its death.
enum class LetGo { Release, UnlockOnly, Death };

class PortLockWait : public testing::TestWithParam<LetGo> {
 protected:
  PortLockWait() { setenv("ZORVAN_LOCK_DIR", dir.Path().c_str(), 1); }
  testing_support::TempDir dir;
};

// The inotify watches this process has, over all its instances: a watch
// left behind would keep the kernel queueing every close of the lock file
// for a process that no longer waits.
int InotifyWatches() {
  int watches = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(fd.path(), error).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    for (std::string line; std::getline(info, line);) watches += line.rfind("inotify wd:", 0) == 0;
  }
  return watches;
}

}  // namespace

TEST_P(PortLockWait, WaiterTakesTheLockWhenTheHolderLetsGo) {
  constexpr int kPort = 5;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = testing_support::ForkTiedChild();
  if (holder == 0) {
    PortLock lock;
    if (lock.Acquire(kPort, 0) != PortLock::Outcome::Acquired) _exit(1);
    const int fd = ::open(dir.File(PortLockName(kPort)).c_str(), O_RDONLY);
    if (GetParam() == LetGo::UnlockOnly) {
      lock.Release();
      ::flock(fd, LOCK_EX);
    }
    if (::write(ready[1], "r", 1) != 1) _exit(1);
    ::usleep(300 * 1000);
    if (GetParam() == LetGo::Release) lock.Release();
    if (GetParam() == LetGo::UnlockOnly) ::flock(fd, LOCK_UN);
    if (GetParam() == LetGo::Death) ::raise(SIGKILL);
    ::pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // What the tests before left watched in this process is not the wait's.
  const int watchesBefore = InotifyWatches();
  const auto start = std::chrono::steady_clock::now();
  PortLock lock;
  EXPECT_EQ(lock.Acquire(kPort, 5000), PortLock::Outcome::Acquired);
  const long long ms = MsSince(start);
  EXPECT_GE(ms, 200);
  EXPECT_LT(ms, 3000);
  lock.Release();
  EXPECT_EQ(InotifyWatches(), watchesBefore);
  ::kill(holder, SIGKILL);
  ExitCode(holder);
}

INSTANTIATE_TEST_SUITE_P(Holders, PortLockWait,
                         testing::Values(LetGo::Release, LetGo::UnlockOnly, LetGo::Death),
                         [](const testing::TestParamInfo<LetGo>& letGo) {
                           switch (letGo.param) {
                             case LetGo::Release:
                               return "Release";
                             case LetGo::UnlockOnly:
                               return "UnlockOnly";
                             case LetGo::Death:
                               return "Death";
                           }
                           return "?";
                         });

namespace {

// Waiters for one port lock, each in a process of its own, that report the
// moment they have it through one pipe.
class PortLockQueue : public testing::Test {
 protected:
  static constexpr int kPort = 6;
  PortLockQueue() {
    setenv("ZORVAN_LOCK_DIR", dir.Path().c_str(), 1);
    if (::pipe(order_) != 0) throw std::runtime_error("pipe");
  }
  ~PortLockQueue() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ExitCode(pid);
    }
  }

  // A waiter that waits up to waitMs, reports id once it has the lock and
  // holds it for holdMs; started once the one before is in the queue.
  pid_t Waiter(char id, std::uint32_t waitMs, int holdMs) {
    const pid_t pid = testing_support::StartProcess(false, [=, this] {
      PortLock lock;
      if (lock.Acquire(kPort, waitMs) != PortLock::Outcome::Acquired) return 1;
      if (::write(order_[1], &id, 1) != 1) return 2;
      ::usleep(static_cast<useconds_t>(holdMs) * 1000);
      return 0;
    });
    started_.push_back(pid);
    ::usleep(60 * 1000);
    return pid;
  }

  std::string Order(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd p{order_[0], POLLIN, 0};
      char id;
      if (::poll(&p, 1, 5000) <= 0 || ::read(order_[0], &id, 1) != 1) break;
      got += id;
    }
    return got;
  }

  testing_support::TempDir dir;
  int order_[2];
  std::vector<pid_t> started_;
};

}  // namespace

TEST_F(PortLockQueue, WaitersHaveTheLockInTheOrderTheyCame) {
  const pid_t holder = Waiter('h', 0, 400);
  for (char id : std::string("abcdef")) Waiter(id, 5000, 20);
  EXPECT_EQ(Order(7), "habcdef");
  EXPECT_EQ(ExitCode(holder), 0);
}

TEST_F(PortLockQueue, OneThatGaveUpOrDiedIsPassedOver) {
  Waiter('h', 0, 500);
  Waiter('a', 5000, 20);
  Waiter('b', 100, 20);  // gives up before the holder lets go
  const pid_t killed = Waiter('c', 5000, 20);
  Waiter('d', 5000, 20);
  ::kill(killed, SIGKILL);
  EXPECT_EQ(Order(3), "had");
}

TEST_F(PortLockQueue, ANewcomerDoesNotGoBeforeTheQueue) {
  // Waiters sit in the queue while the lock passes from one to the next;
  // one that comes in such a moment finds the lock free, and waits all the
  // same. Run many times, as that moment is short.
  Waiter('h', 0, 100);
  for (int i = 0; i < 5; ++i) Waiter('q', 5000, 5);
  const pid_t newcomer = testing_support::StartProcess(false, [this] {
    for (int i = 0; i < 200; ++i) {
      PortLock lock;
      if (lock.Acquire(kPort, 0) == PortLock::Outcome::Acquired) {
        const char id = 'n';
        if (::write(order_[1], &id, 1) != 1) return 2;
        return 0;
      }
      ::usleep(500);
    }
    return 1;
  });
  started_.push_back(newcomer);
  const std::string order = Order(7);
  EXPECT_EQ(order.substr(0, 6), "hqqqqq") << "the newcomer went before a waiter: " << order;
}

// The package's lock folder, which only root and the group dialout may
// write: a user outside the group can plant nothing there, and the locks
// made there are for the group alone.
TEST_F(SharedLine, InTheGroupsLockFolderOutsidersCanPlantNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to root:dialout";
  StartSharedReader(Who::DialoutUser);
  const std::string locks = dir.File("locks");
  ASSERT_EQ(::chown(locks.c_str(), 0, testing_support::DialoutGroup()), 0);
  ASSERT_EQ(::chmod(locks.c_str(), 02775), 0);
  ASSERT_TRUE(IsGroupLockFolder(locks));
  const pid_t outsider = ::fork();
  if (outsider == 0) {
    testing_support::BecomeUserOutsideDialout();
    _exit(::mkfifo((locks + "/OstrelCOM7").c_str(), 0666) == 0 ? 1 : 0);
  }
  EXPECT_EQ(ExitCode(outsider), 0) << "a user outside dialout planted a FIFO";
  EXPECT_EQ(Exchange().first, Z_OK);
  const std::string lock = locks + "/OstrelCOM7";
  EXPECT_EQ(ModeOf(lock), 0660u) << "the lock is for the group alone";
  struct stat st {};
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, testing_support::DialoutGroup());
  const pid_t locker = ::fork();
  if (locker == 0) {
    testing_support::BecomeUserOutsideDialout();
    _exit(::open(lock.c_str(), O_RDONLY) < 0 ? 0 : 1);
  }
  EXPECT_EQ(ExitCode(locker), 0) << "a user outside dialout could open the lock to hold it";
}

TEST(LockFolder, OnlyAFolderOfRootAndTheGroupDialoutCounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make folders of root:dialout";
  testing_support::TempDir dir;
  const gid_t dialout = testing_support::DialoutGroup();
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool counts;
  };
  const Case cases[] = {
      {"root-dialout-2775", 0, dialout, 02775, true},
      {"root-dialout-2770", 0, dialout, 02770, true},
      {"everyone-1777", 0, 0, 01777, false},
      {"dialout-others-write", 0, dialout, 02777, false},
      {"owned-by-nobody", 65534, dialout, 02775, false},
      {"root-root", 0, 0, 0775, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(IsGroupLockFolder(path), c.counts);
  }
  ASSERT_EQ(::symlink(dir.File("root-dialout-2775").c_str(), dir.File("link").c_str()), 0);
  EXPECT_FALSE(IsGroupLockFolder(dir.File("link"))) << "a link to such a folder";
}
