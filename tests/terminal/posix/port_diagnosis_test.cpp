/*
 * Sets up real conditions under which a serial port fails and checks the kind and Russian text
 * DiagnosePortFailure gives for a COM number and a result code. PortDiagnosis points the port and
 * lock folders at a temporary directory, Link makes a comN name there, and a Pty supplies the
 * device behind it. An OtherProgram, alive until its scope ends, holds the device or lock from a
 * separate process, so the diagnosis has a foreign PID to name. AsNobody repeats the diagnosis in
 * a child without root's rights. Tests that need root, dialout, socat or a writable /run/lock skip
 * themselves when these are missing.
 */
#include "port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "child_process.h"
#include "ostrel232.h"
#include "temp_dir.h"

using zterm::DiagnosePortFailure;
using zterm::PortFailure;
using Kind = PortFailure::Kind;

namespace {

// A pseudo-terminal: its slave stands in for a serial device.
class Pty {
 public:
  // grantpt and unlockpt must both succeed before the slave can be opened, so its path is asked
  // for only after them; on failure the path stays empty. O_CLOEXEC keeps programs started by exec
  // from inheriting the master.
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      slave_ = ::ptsname(master_);
    }
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& Slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

// Another program, "sleep", that holds whatever prepare opened or locked
// before it became sleep; gone when this goes, or when the test dies.
class OtherProgram {
 public:
  // Returns only once prepare has run and the child has become another program or exited, so a
  // test can diagnose at once without racing the hold.
  explicit OtherProgram(const std::function<void()>& prepare) {
    int ready[2];
    // Both ends close on exec. If the pipe can't be made, pid_ stays -1 and no child is started.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = testing_support::ForkTiedChild();
    if (pid_ == 0) {
      // Runs in the child, so descriptors opened here without O_CLOEXEC pass to the new program. A
      // prepare that calls _exit closes the pipe too, which keeps the constructor from waiting
      // forever.
      prepare();
      ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    // The pipe closes on exec: from then on the program is sleep.
    char byte;
    // Nothing is ever written to the pipe: read blocks while the child has the write end open and
    // returns 0 when the last copy closes.
    while (::read(ready[0], &byte, 1) > 0) {
    }
    ::close(ready[0]);
  }
  ~OtherProgram() {
    // A pid of -1 given to kill would signal every process it may reach, and 0 the whole process
    // group, so a child that never started must be passed over.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Opens path and keeps it open, locked, across the exec.
std::function<void()> OpenAndLock(const std::string& path, int flags) {
  // Captures path by value, because the returned function runs after this call has ended.
  return [path, flags] {
    // Without O_CLOEXEC in flags the descriptor survives the exec, and the flock, which belongs to
    // the open file, survives with it until the program is killed.
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(126);
  };
}

class PortDiagnosis : public testing::Test {
 protected:
  // Each test gets its own empty folders, and the variables are overwritten each time, so links
  // and exchange locks from an earlier test can't be found.
  PortDiagnosis() {
    std::filesystem::create_directory(dir.File("ports"));
    std::filesystem::create_directory(dir.File("locks"));
    setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
    setenv("ZORVAN_LOCK_DIR", dir.File("locks").c_str(), 1);
  }

  // Link(3, target) makes ports/com3. The target need not exist, which is how a dangling link is
  // made.
  void Link(int com, const std::string& target) {
    std::filesystem::create_symlink(target, dir.File("ports/com" + std::to_string(com)));
  }

  testing_support::TempDir dir;
};

// These codes must give an empty text even though COM3 has no link here: the code alone decides
// that there is nothing to say about the port.
TEST_F(PortDiagnosis, ResultsNotAboutThePortSayNothing) {
  for (std::uint8_t code : {Z_OK, Z_ERR_TIMEOUT, Z_ERR_RECEIVE, Z_ERR_SEND, Z_ERR_NOT_SET}) {
    const PortFailure failure = DiagnosePortFailure(3, code);
    EXPECT_EQ(failure.kind, Kind::None);
    EXPECT_TRUE(failure.text.empty());
  }
}

// ttyUSB9 is never created, so com3 exists but leads nowhere. The text must give both the missing
// target and the link, since either may be what the user has to put right.
TEST_F(PortDiagnosis, ADanglingLinkIsADeviceThatIsNotThere) {
  Link(3, dir.File("ttyUSB9"));
  const PortFailure failure = DiagnosePortFailure(3, Z_ERR_OPEN);
  EXPECT_EQ(failure.kind, Kind::NoDevice);
  EXPECT_EQ(failure.text, "Устройства " + dir.File("ttyUSB9") +
                              " нет: на него ведёт ссылка COM3 (" + dir.File("ports/com3") +
                              "). Адаптер отключён, или ссылка устарела.");
}

// With no com250 in the folder, the name falls back to the ttyS numbering, which starts at 0:
// COM250 becomes /dev/ttyS249. The high number makes a real device of that name unlikely.
TEST_F(PortDiagnosis, WithoutALinkTheStandardDeviceIsNamed) {
  const PortFailure failure = DiagnosePortFailure(250, Z_ERR_OPEN);
  EXPECT_EQ(failure.kind, Kind::NoDevice);
  EXPECT_NE(failure.text.find("Устройства /dev/ttyS249 нет в системе"), std::string::npos)
      << failure.text;
}

// The link's target exists here, so the answer turns on what it is: a regular file gives
// NotSerial, not the NoDevice of a dangling link.
TEST_F(PortDiagnosis, AFileIsNoDevice) {
  std::ofstream(dir.File("plain")) << "x";
  Link(4, dir.File("plain"));
  const PortFailure failure = DiagnosePortFailure(4, Z_ERR_OPEN);
  EXPECT_EQ(failure.kind, Kind::NotSerial);
  EXPECT_NE(failure.text.find(dir.File("plain") + " не устройство"), std::string::npos);
}

// /dev/null opens, but takes no line settings: the exchange gives 254, and
// the reason is what the device is, not the many programs that have it open.
TEST_F(PortDiagnosis, ADeviceThatIsNoTerminalIsNoSerialPort) {
  Link(6, "/dev/null");
  const PortFailure failure = DiagnosePortFailure(6, Z_ERR_OPEN);
  EXPECT_EQ(failure.kind, Kind::NotSerial) << failure.text;
  EXPECT_NE(failure.text.find("/dev/null не последовательный порт"), std::string::npos)
      << failure.text;
}

// The test itself has the master open, yet this must not count as a program holding the slave.
// With no hold found, the kind is Unknown and the text says that no program has it.
TEST_F(PortDiagnosis, AFreeDeviceHasNoReasonToGive) {
  Pty pty;
  Link(5, pty.Slave());
  const PortFailure failure = DiagnosePortFailure(5, Z_ERR_OPEN);
  EXPECT_EQ(failure.kind, Kind::Unknown);
  EXPECT_NE(failure.text.find("никакая программа"), std::string::npos) << failure.text;
}

// Another program holding the device is named with its pid, whether the
// exchange failed to open the line or found it taken while the lock was free.
class HeldDevice : public PortDiagnosis, public testing::WithParamInterface<std::uint8_t> {};

TEST_P(HeldDevice, NamesTheProgramWithItsPid) {
  Pty pty;
  Link(5, pty.Slave());
  // Must stay alive until the diagnosis is done: its destructor kills the process, and the flock
  // goes with it.
  const OtherProgram holder(OpenAndLock(pty.Slave(), O_RDWR | O_NOCTTY));
  const PortFailure failure = DiagnosePortFailure(5, GetParam());
  EXPECT_EQ(failure.kind, Kind::HeldByProgram);
  EXPECT_EQ(failure.text, "Порт " + pty.Slave() +
                              " занят: его держит под замком (flock) sleep (PID " +
                              std::to_string(holder.Pid()) + ").");
}

INSTANTIATE_TEST_SUITE_P(Results, HeldDevice, testing::Values(Z_ERR_OPEN, Z_ERR_PORT_BUSY),
                         [](const auto& c) {
                           // Any value but Z_ERR_OPEN is called PortBusy, so a third value needs a
                           // name of its own: gtest wants the names within a suite to be unique.
                           return c.param == Z_ERR_OPEN ? "OpenFailed" : "PortBusy";
                         });

TEST_F(PortDiagnosis, AUucpLockFileNamesItsLiveOwner) {
  Pty pty;
  Link(6, pty.Slave());
  // The owner need not have the device open: the lock file says it is its.
  const OtherProgram owner([] {});
  // Drops the five characters of "/dev/" and turns the remaining slashes into underscores:
  // /dev/pts/3 gives pts_3, and the lock file is /run/lock/LCK..pts_3.
  std::string name = pty.Slave().substr(5);
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string lockFile = "/run/lock/LCK.." + name;
  {
    std::ofstream lock(lockFile);
    if (!lock) GTEST_SKIP() << "cannot write " << lockFile;
    char pid[16];
    // The pid is padded with blanks to ten columns: 4321 is written as six blanks, 4321 and a
    // newline. Closing the block flushes the file before the diagnosis reads it.
    std::snprintf(pid, sizeof pid, "%10d\n", owner.Pid());
    lock << pid;
  }
  const PortFailure failure = DiagnosePortFailure(6, Z_ERR_OPEN);
  // The file lies in the system's lock folder, not in the test's own directory, so it has to be
  // removed by hand.
  std::filesystem::remove(lockFile);
  EXPECT_EQ(failure.kind, Kind::HeldByProgram);
  EXPECT_NE(failure.text.find("sleep (PID " + std::to_string(owner.Pid()) + ")"), std::string::npos)
      << failure.text;
}

TEST_F(PortDiagnosis, TheLockOfAnotherExchangeNamesItsHolder) {
  // The lock file's name is made from the COM number, and no link or device for COM7 is needed:
  // the holder is found from the lock alone.
  const std::string lock = dir.File("locks/OstrelCOM7");
  {
    const OtherProgram holder(OpenAndLock(lock, O_RDONLY | O_CREAT));
    const PortFailure failure = DiagnosePortFailure(7, Z_ERR_PORT_BUSY);
    EXPECT_EQ(failure.kind, Kind::LockHeld);
    EXPECT_EQ(failure.text, "Порт COM7 занят другим обменом: блокировку " + lock +
                                " держит sleep (PID " + std::to_string(holder.Pid()) + ").");
  }
  // The holder is dead by now and its flock released, though the file remains. The code still says
  // the port was busy, so the kind stays LockHeld and the text says the lock is free at present.
  const PortFailure later = DiagnosePortFailure(7, Z_ERR_PORT_BUSY);
  EXPECT_EQ(later.kind, Kind::LockHeld);
  EXPECT_NE(later.text.find("сейчас она свободна"), std::string::npos) << later.text;
}

// The diagnosis as the user nobody sees it, without supplementary groups.
PortFailure AsNobody(int com, std::uint8_t code = Z_ERR_OPEN) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const passwd* nobody = ::getpwnam("nobody");
    // Groups and gid go before uid: once setuid has given up root, the process may no longer
    // change them.
    if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
      ::_exit(99);
    }
    const PortFailure failure = DiagnosePortFailure(com, code);
    const std::string text = std::to_string(static_cast<int>(failure.kind)) + "\n" + failure.text;
    const bool written =
        ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 98);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  // Read to the end before waitpid: a child whose text overfilled the pipe would block in write
  // and never exit.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  // Only the first newline separates the two parts, so the text itself may contain others.
  const std::size_t nl = text.find('\n');
  return {static_cast<Kind>(std::stoi(text.substr(0, nl))), text.substr(nl + 1)};
}

TEST_F(PortDiagnosis, ADeviceOfAnotherUserSaysWhatWouldLetThisOneIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a device to another user";
  const group* dialout = ::getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "no group dialout on this machine";
  // The user nobody must be able to pass through both directories to follow com8; otherwise the
  // refusal would come from them and not from the device's mode.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
  std::filesystem::permissions(dir.File("ports"), std::filesystem::perms(0755));
  Pty pty;
  Link(8, pty.Slave());
  ASSERT_EQ(::chown(pty.Slave().c_str(), 0, dialout->gr_gid), 0);

  // Mode 0600 shuts the group out as well, so joining dialout wouldn't help and the advice must be
  // to change the device.
  ASSERT_EQ(::chmod(pty.Slave().c_str(), 0600), 0);
  const PortFailure ownerOnly = AsNobody(8);
  EXPECT_EQ(ownerOnly.kind, Kind::NoPermission);
  EXPECT_EQ(ownerOnly.text, "Нет права открыть " + pty.Slave() +
                                " (владелец root, группа dialout, права 0600). Его права не "
                                "пускают никого, кроме владельца. Исправить: sudo chgrp dialout " +
                                pty.Slave() + " && sudo chmod 660 " + pty.Slave() +
                                " (до переподключения адаптера; навсегда: правилом udev).");

  // With 0660 the group may open the device, so the same user is now told to join dialout instead.
  ASSERT_EQ(::chmod(pty.Slave().c_str(), 0660), 0);
  const PortFailure notInGroup = AsNobody(8);
  EXPECT_EQ(notInGroup.kind, Kind::NoPermission);
  EXPECT_EQ(notInGroup.text, "Нет права открыть " + pty.Slave() +
                                 " (владелец root, группа dialout, права 0660). Пользователь "
                                 "nobody не в группе dialout. Исправить: sudo usermod -aG dialout "
                                 "nobody, затем выйти из системы и войти снова.");
}

}  // namespace

namespace {

// Opens path and makes it exclusive (as screen does), across the exec.
std::function<void()> OpenExclusive(const std::string& path) {
  // TIOCEXCL makes later opens fail with EBUSY except for a privileged process, which is why the
  // tests below compare what root and nobody are told.
  return [path] {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) ::_exit(126);
  };
}

bool Has(const PortFailure& f, const std::string& part) {
  return f.text.find(part) != std::string::npos;
}

// A line that everyone may open, so that nobody's diagnosis meets the
// hold itself and not the device's rights.
class LineHeldSomeWay : public PortDiagnosis {
 protected:
  // Opens the way for nobody as far as the line: folders that can be entered, a lock folder anyone
  // may write in and a device of mode 0666. What then stops it is the hold. Tests of this fixture
  // use COM9.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to see as root and as nobody";
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    std::filesystem::permissions(dir.File("ports"), std::filesystem::perms(0755));
    std::filesystem::permissions(dir.File("locks"), std::filesystem::perms(01777));
    Link(9, pty.Slave());
    ASSERT_EQ(::chmod(pty.Slave().c_str(), 0666), 0);
  }
  Pty pty;
};

}  // namespace

TEST_F(LineHeldSomeWay, ExclusiveByALiveProgramAndBusyAtOpenAreTold) {
  const OtherProgram screen(OpenExclusive(pty.Slave()));
  const PortFailure root = DiagnosePortFailure(9, Z_ERR_PORT_BUSY);
  EXPECT_TRUE(
      Has(root, "монопольно (TIOCEXCL) держит sleep (PID " + std::to_string(screen.Pid()) + ")"))
      << root.text;
  // The same hold seen without root's rights: the open is refused with EBUSY, and that alone must
  // be enough for HeldByProgram.
  const PortFailure nobody = AsNobody(9, Z_ERR_PORT_BUSY);
  EXPECT_EQ(nobody.kind, Kind::HeldByProgram);
  EXPECT_TRUE(Has(nobody, "не открыть: он занят (EBUSY)")) << nobody.text;
}

TEST_F(LineHeldSomeWay, AFlagLeftByAProgramThatEndedIsTold) {
  { const OtherProgram killed(OpenExclusive(pty.Slave())); }
  // The program is already killed, but the fixture's open master keeps the terminal, and the
  // exclusive flag on it, in being.
  const PortFailure root = DiagnosePortFailure(9, Z_ERR_PORT_BUSY);
  EXPECT_TRUE(Has(root, "флаг оставила завершившаяся программа")) << root.text;
  const PortFailure nobody = AsNobody(9, Z_ERR_PORT_BUSY);
  EXPECT_TRUE(Has(nobody, "Если её уже нет, флаг остался от неё")) << nobody.text;
}

TEST_F(LineHeldSomeWay, AnUnreadableUucpLockIsTold) {
  std::string name = pty.Slave().substr(5);
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string lockFile = "/run/lock/LCK.." + name;
  std::ofstream(lockFile) << std::to_string(::getppid()) << "\n";
  // Written by root and closed to others, the file can't be read by nobody, so the text must give
  // the file with its owner and mode in place of a pid.
  ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
  const PortFailure nobody = AsNobody(9, Z_ERR_PORT_BUSY);
  std::filesystem::remove(lockFile);
  EXPECT_TRUE(Has(nobody, "файл блокировки " + lockFile + " (владелец root, права 0600)"))
      << nobody.text;
}

TEST_F(LineHeldSomeWay, AUucpLockUnderAnAliasNamesItsOwner) {
  // The pid in the name keeps test processes running side by side from sharing an alias in /dev.
  const std::string alias = "zorvan-diag-alias" + std::to_string(::getpid());
  ASSERT_EQ(::symlink(pty.Slave().c_str(), ("/dev/" + alias).c_str()), 0);
  const OtherProgram cu([] {});
  const std::string lockFile = "/run/lock/LCK.." + alias;
  std::ofstream(lockFile) << std::to_string(cu.Pid()) << "\n";
  // COM9 links to the slave's own path, so the lock is found only if the diagnosis also looks for
  // other /dev names of the same device.
  const PortFailure root = DiagnosePortFailure(9, Z_ERR_PORT_BUSY);
  std::filesystem::remove(lockFile);
  std::filesystem::remove("/dev/" + alias);
  EXPECT_TRUE(Has(
      root, "файл блокировки " + lockFile + " держит sleep (PID " + std::to_string(cu.Pid()) + ")"))
      << root.text;
}

TEST_F(LineHeldSomeWay, ThePseudoTerminalsFarEndIsNoHolder) {
  if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "no socat";
  const std::string near = dir.File("near");
  // prepare does its own exec here, so the child becomes socat and sleep is never reached. Socat
  // holds the master behind near, not the slave that COM10 leads to.
  const OtherProgram socat([&] {
    ::execlp("socat", "socat", ("pty,raw,echo=0,link=" + near).c_str(),
             ("pty,raw,echo=0,link=" + dir.File("far")).c_str(), static_cast<char*>(nullptr));
  });
  // The constructor waits only for the exec, and socat makes its links later; this allows it 300
  // steps of 10 ms, about 3 seconds.
  for (int i = 0; i < 300 && !std::filesystem::exists(near); ++i) ::usleep(10'000);
  Link(10, near);
  const PortFailure root = DiagnosePortFailure(10, Z_ERR_PORT_BUSY);
  EXPECT_FALSE(Has(root, "socat")) << root.text;
  EXPECT_TRUE(Has(root, "сейчас она свободна")) << root.text;
}

TEST_F(LineHeldSomeWay, ASessionsTerminalIsNamedWithItsLeader) {
  const OtherProgram shell([&] {
    // setsid makes the child a session leader without a terminal, and opening the slave without
    // O_NOCTTY then makes it the session's controlling terminal.
    if (::setsid() < 0 || ::open(pty.Slave().c_str(), O_RDWR) < 0) ::_exit(126);
  });
  const PortFailure failure = DiagnosePortFailure(9, Z_ERR_OPEN);
  EXPECT_EQ(failure.kind, Kind::SessionTerminal);
  EXPECT_TRUE(
      Has(failure, "управляющий терминал сеанса sleep (PID " + std::to_string(shell.Pid()) + ")"))
      << failure.text;
}

// What a user outside dialout plants in a lock folder everyone may write
// keeps every exchange from the lock: the reason names it, its kind and
// its owner.
TEST_F(LineHeldSomeWay, WhatIsPlantedAtTheLocksNameIsNamed) {
  const std::string lock = dir.File("locks/OstrelCOM9");
  struct Planted {
    const char* kind;
    std::function<int()> plant;
  };
  const Planted cases[] = {
      {"канал (FIFO)", [&] { return ::mkfifo(lock.c_str(), 0666); }},
      {"папка", [&] { return ::mkdir(lock.c_str(), 0755); }},
      {"символическая ссылка на /etc/shadow",
       [&] { return ::symlink("/etc/shadow", lock.c_str()); }},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.kind);
    const pid_t planter = ::fork();
    if (planter == 0) {
      // Planted under uid 65534, so that the owner in the text reads nobody; the ids are dropped
      // in the order that still has the right to drop the next.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(99);
      _exit(c.plant() == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(planter, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const PortFailure failure = DiagnosePortFailure(9, Z_ERR_PORT_LOCK);
    EXPECT_EQ(failure.kind, Kind::LockUnusable);
    EXPECT_TRUE(Has(failure, "на месте " + lock + " стоит " + c.kind + " (владелец nobody)"))
        << failure.text;
    // Frees the name for the next case. A directory goes too, and a symbolic link is removed
    // itself, not followed to its target.
    std::filesystem::remove_all(lock);
  }
}
