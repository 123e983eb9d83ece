#include "log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel {

struct LogFile::Os {
  int fd = -1;
};

LogFile::LogFile() : os_(std::make_unique<Os>()) {}

LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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

std::size_t LogFile::Append(ByteView data) {
  if (os_->fd < 0) return 0;
  ssize_t n;
  do {
    n = ::write(os_->fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

}  // namespace ostrel
