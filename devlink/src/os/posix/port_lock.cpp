#include "port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "file_watch.h"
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
// Every check costs about as much CPU as the whole rest of the wait.
constexpr int kUnwatchedRecheckMs = 250;
constexpr int kWithoutWatchRecheckMs = 5;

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
  FileWatch watch;
  for (bool watched = false;;) {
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
    if (!watched) {
      // Set up once the lock is found held, then the lock is tried again
      // at once, so that a release in between is not missed. It watches
      // the very file held open (through /proc/self/fd), not whatever its
      // name leads to later.
      watch.Add("/proc/self/fd/" + std::to_string(fd), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
      watched = true;
      continue;
    }
    // Never sleeps past the moment the wait has run out (strictly more
    // than waitMs), so the last try comes on time.
    watch.Pause(waitMs - elapsed + 1, kUnwatchedRecheckMs, kWithoutWatchRecheckMs);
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
