#include "log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel {
namespace {

// The kernel's sinks /dev/null, /dev/zero and /dev/full take every write
// at once (or refuse it at once): a log sent there cannot stall an
// exchange. Every other device can: a terminal stopped with ^S, a serial
// line, a tape.
bool IsSink(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
         (minor(st.st_rdev) == 3 || minor(st.st_rdev) == 5 || minor(st.st_rdev) == 7);
}

bool IsLogFile(const struct stat& st) { return S_ISREG(st.st_mode) || IsSink(st); }

}  // namespace

struct LogFile::Os {
  int fd = -1;
};

LogFile::LogFile() : os_(std::make_unique<Os>()) {}

LogFile::~LogFile() { Close(); }

// The log is a regular file (or a sink), never a FIFO, a socket, a
// terminal or another device: a write there can block until someone reads,
// and it would block Z_IO while it holds the port lock. What is at the
// path is looked at before it is opened, since opening a device can act on
// it (a serial line raises DTR); a link is never followed, so a link
// planted in a shared folder cannot send the log into someone else's file.
bool LogFile::Open(const std::string& path) {
  Close();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !IsLogFile(st)) return false;
  const int fd =
      ::open(path.c_str(),
             O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Checked again on what was opened: the path may have changed meanwhile.
  // A sink is shared by every program and is not locked.
  if (::fstat(fd, &st) != 0 || !IsLogFile(st) ||
      (S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0)) {
    ::close(fd);
    return false;
  }
  os_->fd = fd;
  return true;
}

void LogFile::Close() {
  if (os_->fd < 0) return;
  ::close(os_->fd);
  os_->fd = -1;
}

bool LogFile::IsOpen() const { return os_->fd >= 0; }

// The descriptor is non-blocking: a write that cannot be made at once is
// a failed write (the caller signals it), never a wait.
std::size_t LogFile::Append(ByteView data) {
  if (os_->fd < 0) return 0;
  ssize_t n;
  do {
    n = ::write(os_->fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

}  // namespace ostrel
