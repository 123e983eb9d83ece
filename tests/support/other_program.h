#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "child_process.h"

namespace testing_support {

// How other serial programs hold a device: an flock on it (picocom), the
// exclusive flag (screen), or a UUCP lock file naming it (minicom and the
// older tools).
enum class Hold { Flock, Exclusive, UucpLockFile };

inline const char* HoldName(Hold h) {
  switch (h) {
    case Hold::Flock:
      return "Flock";
    case Hold::Exclusive:
      return "Exclusive";
    case Hold::UucpLockFile:
      return "UucpLockFile";
  }
  return "?";
}

// Where a UUCP lock file of device goes: LCK.. and the device's own name.
inline std::string UucpLockPath(const std::string& device) {
  return "/run/lock/LCK.." + std::filesystem::canonical(device).filename().string();
}

// Writes a UUCP lock file in the usual form: the process number in ten
// characters and a line end.
inline bool WriteUucpLockFile(const std::string& path, pid_t pid) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  const bool written = ::write(fd, text, static_cast<std::size_t>(n)) == n;
  ::close(fd);
  return written;
}

// Another program that holds a serial device in a process of its own until
// it lets go: after letGoAfterMs, or when this goes away.
class OtherProgram {
 public:
  OtherProgram(const std::string& device, Hold how, int letGoAfterMs = -1) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      _exit(Run(device, how, letGoAfterMs, ready[1], release[0]));
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    const bool holding = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!holding)
      throw std::runtime_error(std::string("the other program could not hold ") + device + " by " +
                               HoldName(how));
  }

  ~OtherProgram() {
    ::close(release_);
    int status;
    ::waitpid(pid_, &status, 0);
  }

  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  pid_t Pid() const { return pid_; }

 private:
  static int Run(const std::string& device, Hold how, int letGoAfterMs, int ready, int release) {
    const std::string uucp = UucpLockPath(device);
    int fd = -1;
    if (how == Hold::UucpLockFile) {
      if (!WriteUucpLockFile(uucp, ::getpid())) return 1;
    } else {
      fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return 1;
      if (how == Hold::Flock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
      if (how == Hold::Exclusive && ::ioctl(fd, TIOCEXCL) != 0) return 1;
    }
    if (::write(ready, "r", 1) != 1) return 1;
    pollfd p{release, POLLIN, 0};
    ::poll(&p, 1, letGoAfterMs);
    if (how == Hold::UucpLockFile) ::unlink(uucp.c_str());
    if (how == Hold::Exclusive) ::ioctl(fd, TIOCNXCL);
    if (fd >= 0) ::close(fd);
    return 0;
  }

  pid_t pid_ = -1;
  int release_ = -1;
};

// Whether device is still exclusive: root opens it anyway and asks, anyone
// else is refused with EBUSY.
inline bool IsExclusive(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;
  int exclusive = 0;
  ::ioctl(fd, TIOCGEXCL, &exclusive);
  ::close(fd);
  return exclusive != 0;
}

// The group of serial port users, and an ordinary user's number in it.
inline gid_t DialoutGroup() {
  const group* g = ::getgrnam("dialout");
  return g ? g->gr_gid : 20;
}
constexpr uid_t kOrdinaryUser = 65534;

// Lets the group dialout use device, as a real serial port is set up.
inline void OpenToDialout(const std::string& device) {
  if (::geteuid() != 0) return;
  const std::string real = std::filesystem::canonical(device);
  if (::chown(real.c_str(), static_cast<uid_t>(-1), DialoutGroup()) != 0 ||
      ::chmod(real.c_str(), 0660) != 0)
    throw std::runtime_error("cannot give " + real + " to the group dialout");
}

// In a child process: becomes an ordinary user in the group dialout when
// this process is root, or stays as it is; ends the child if it cannot.
inline void BecomeDialoutUser() {
  if (::geteuid() != 0) return;
  const gid_t dialout = DialoutGroup();
  if (::setgroups(1, &dialout) != 0 || ::setresgid(dialout, dialout, dialout) != 0 ||
      ::setresuid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) != 0)
    _exit(126);
}

// In a child process: becomes an ordinary user outside the group dialout
// (no groups but its own), another than kOrdinaryUser, when this process
// is root; ends the child if it cannot.
constexpr uid_t kUserOutsideDialout = 61999;
inline void BecomeUserOutsideDialout() {
  if (::geteuid() != 0) return;
  constexpr gid_t kNoGroup = 65534;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
      ::setresuid(kUserOutsideDialout, kUserOutsideDialout, kUserOutsideDialout) != 0)
    _exit(126);
}

// Starts body in a process of its own, as an ordinary user in the group
// dialout or as this process's user; ExitCode gives its result. It dies
// with this process.
inline pid_t StartProcess(bool asDialoutUser, const std::function<int()>& body) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (asDialoutUser) BecomeDialoutUser();
    DieWithParent(parent);
    _exit(body());
  }
  return pid;
}

inline int ExitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
