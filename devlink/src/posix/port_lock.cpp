#include "port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "millisecond_clock.h"
#include "port_lock_path.h"

namespace ostrel {
namespace {

constexpr char kLockPrefix[] = "OstrelCOM";
constexpr char kDefaultLockDir[] = "/run/lock";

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
  const std::string path = PortLockPath(comPort);
  // Every user must be able to lock the file whoever made it, so it is
  // opened for reading only, and whoever creates it gives it mode 0666
  // despite the umask.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) ::fchmod(fd, 0666);
  }
  if (fd < 0) return Outcome::Failed;

  const std::uint32_t start = MillisecondCounter();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      os_->fd = fd;
      return Outcome::Acquired;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (static_cast<std::uint32_t>(MillisecondCounter() - start) > waitMs) {
      ::close(fd);
      return Outcome::TimedOut;
    }
    SleepMilliseconds(1);
  }
  ::close(fd);
  return Outcome::Failed;
}

void PortLock::Release() {
  if (os_->fd < 0) return;
  ::close(os_->fd);  // closing the descriptor drops the flock
  os_->fd = -1;
}

}  // namespace ostrel
