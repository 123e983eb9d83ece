#include "port_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "millisecond_clock.h"
#include "port_lock_path.h"

namespace ostrel {
namespace {

constexpr char kLockPrefix[] = "OstrelCOM";
constexpr char kDefaultLockDir[] = "/run/lock";

// How often a waiter tries the lock again without being woken. A holder
// that uses the library wakes its waiters when it lets go (see Release);
// these checks catch the holders that do not: a program that unlocks
// without closing, or a lock folder whose changes inotify cannot see.
constexpr int kUnwatchedRecheckMs = 50;
constexpr int kWithoutWatchRecheckMs = 5;
// A holder that dies closes the file a moment before the kernel drops its
// lock, so a waiter woken by that close looks again shortly after.
constexpr int kSettleMs = 1;
constexpr int kSettleChecks = 3;

bool IsRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The lock folder is writable by everyone, so whatever stands at the path
// may have been planted there: a link is never followed, only a regular
// file is taken (O_NONBLOCK keeps a FIFO from blocking the open), and the
// mode is changed only on a file this call made itself. Every user must be
// able to lock the file whoever made it, so it is opened for reading only
// and made with mode 0666 despite the umask.
int OpenLockFile(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  // A file removed between the two opens is simply looked for again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0) {
      if (IsRegularFile(fd)) return fd;
      ::close(fd);
      return -1;
    }
    if (errno != ENOENT) return -1;
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      ::fchmod(fd, 0666);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Wakes a waiter when any descriptor of the lock file is closed, which is
// how every holder that uses the library lets go. The watch is on the very
// file the waiter holds open (through /proc/self/fd), not on its name.
class CloseWatch {
 public:
  explicit CloseWatch(int lockFd) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    const std::string self = "/proc/self/fd/" + std::to_string(lockFd);
    if (::inotify_add_watch(fd_, self.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~CloseWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;

  bool Working() const { return fd_ >= 0; }

  // Sleeps until the file is closed somewhere or timeoutMs pass; true when
  // woken by a close.
  bool Wait(int timeoutMs) {
    if (fd_ < 0) {
      SleepMilliseconds(static_cast<std::uint32_t>(timeoutMs));
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    alignas(inotify_event) char events[4096];
    while (::read(fd_, events, sizeof events) > 0) {
    }
    return true;
  }

 private:
  int fd_ = -1;
};

}  // namespace

// ZORVAN_LOCK_DIR moves the locks elsewhere, for a machine without
// /run/lock or for tests that must not meet other users of the same port.
std::string PortLockPath(int comPort) {
  const char* dir = std::getenv("ZORVAN_LOCK_DIR");
  return std::string(dir && *dir ? dir : kDefaultLockDir) + "/" + PortLockName(comPort);
}

struct PortLock::Os {
  int fd = -1;
};

PortLock::PortLock() : os_(std::make_unique<Os>()) {}

PortLock::~PortLock() { Release(); }

std::string PortLockName(int comPort) { return kLockPrefix + std::to_string(comPort); }

PortLock::Outcome PortLock::Acquire(int comPort, std::uint32_t waitMs) {
  Release();
  const int fd = OpenLockFile(PortLockPath(comPort));
  if (fd < 0) return Outcome::Failed;

  const std::uint32_t start = MillisecondCounter();
  // Set up before the first try, so that a release right after it still
  // wakes the wait.
  CloseWatch watch(fd);
  int settleChecks = 0;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      os_->fd = fd;
      return Outcome::Acquired;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    const std::uint32_t elapsed = MillisecondCounter() - start;
    if (elapsed > waitMs) {
      ::close(fd);
      return Outcome::TimedOut;
    }
    int pause = watch.Working() ? kUnwatchedRecheckMs : kWithoutWatchRecheckMs;
    if (settleChecks > 0) {
      pause = kSettleMs;
      --settleChecks;
    }
    // Never sleeps past the moment the wait has run out (strictly more
    // than waitMs), so the last try comes on time.
    const std::uint32_t left = waitMs - elapsed + 1;
    if (watch.Wait(
            static_cast<int>(std::min<std::uint32_t>(left, static_cast<std::uint32_t>(pause)))))
      settleChecks = kSettleChecks;
  }
  ::close(fd);
  return Outcome::Failed;
}

void PortLock::Release() {
  if (os_->fd < 0) return;
  // Unlocked before the close, so that the close that wakes the waiters
  // comes when the lock is already free.
  ::flock(os_->fd, LOCK_UN);
  ::close(os_->fd);
  os_->fd = -1;
}

}  // namespace ostrel
