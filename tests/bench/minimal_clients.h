#pragma once

// The exchange written by hand with the fewest system calls that do it:
// what Z_IO is measured against. Command 10 to reader 01 with a sum check;
// the simulator's default answer ends in FE.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

namespace bench_support {

class MinimalRequest {
 public:
  // The next request frame: FD 01 <sequence> 10 <sum> FE.
  const std::uint8_t* Next() {
    sequence_ = static_cast<std::uint8_t>((sequence_ + 1) % 200);
    frame_[2] = sequence_;
    frame_[4] = static_cast<std::uint8_t>(0x01 + sequence_ + 0x10);
    return frame_;
  }
  static constexpr std::size_t kSize = 6;

 private:
  std::uint8_t sequence_ = 0;
  std::uint8_t frame_[kSize] = {0xFD, 0x01, 0x00, 0x10, 0x00, 0xFE};
};

// Reads until a piece ends in FE; false on a second of silence or an error.
inline bool ReadToFrameEnd(int fd) {
  std::uint8_t buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    if (buf[n - 1] == 0xFE) return true;
  }
}

// Serial: open, raw 8N1 at 115200, write, read to FE, close.
inline bool MinimalSerialExchange(const std::string& device, MinimalRequest& request) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
  const bool ok = write(fd, request.Next(), MinimalRequest::kSize) ==
                      static_cast<ssize_t>(MinimalRequest::kSize) &&
                  ReadToFrameEnd(fd);
  close(fd);
  return ok;
}

// The same serial exchange with, by hand, just the calls that sharing the
// line safely takes on top: the port lock file opened, checked and locked;
// the port-map link and the device it leads to looked at; one read of a
// kept inotify queue of the UUCP lock folder; the line opened and claimed
// (exclusive flag asked, flock, exclusive flag set); the settings read (a
// line already set needs no setting); both purges; the flag cleared, the
// line closed, the lock let go and closed. What Z_IO does beyond these is
// the library's own work.
class SharingSerialClient {
 public:
  SharingSerialClient(std::string lockFile, std::string device)
      : lockFile_(std::move(lockFile)), device_(std::move(device)) {
    uucpWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(uucpWatch_, "/run/lock", IN_CREATE | IN_MOVED_TO);
  }
  ~SharingSerialClient() { close(uucpWatch_); }
  SharingSerialClient(const SharingSerialClient&) = delete;
  SharingSerialClient& operator=(const SharingSerialClient&) = delete;

  bool Exchange(MinimalRequest& request) {
    const int lock = open(lockFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (lock < 0 || fstat(lock, &st) != 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) return false;
    lstat(device_.c_str(), &st);
    lstat(device_.c_str(), &st);
    stat(device_.c_str(), &st);
    // Something came into the lock folder (other programs' lock files, a
    // test planting one): the folder is looked into again for this line.
    alignas(inotify_event) char events[4096];
    if (read(uucpWatch_, events, sizeof events) > 0) {
      while (read(uucpWatch_, events, sizeof events) > 0) {
      }
      for (const char* name : {"/run/lock/LCK..0", "/run/lock/LCK..pts_0"})
        close(open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    }
    const int fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = 0;
    bool ok = fd >= 0 && ioctl(fd, TIOCGEXCL, &exclusive) == 0 && !exclusive &&
              flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCEXCL) == 0;
    termios t{};
    ok = ok && tcgetattr(fd, &t) == 0 && tcflush(fd, TCIOFLUSH) == 0 &&
         write(fd, request.Next(), MinimalRequest::kSize) ==
             static_cast<ssize_t>(MinimalRequest::kSize) &&
         ReadToFrameEnd(fd) && tcflush(fd, TCIOFLUSH) == 0;
    if (fd >= 0) {
      ioctl(fd, TIOCNXCL);
      close(fd);
    }
    flock(lock, LOCK_UN);
    close(lock);
    return ok;
  }

 private:
  std::string lockFile_;
  std::string device_;
  int uucpWatch_;
};

// Network: socket, bind to the reader's port, connect, send, receive to FE,
// close without lingering (as Z_IO does, so that the next bind succeeds).
inline bool MinimalNetworkExchange(int type, const sockaddr_in& remote, MinimalRequest& request) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = remote.sin_port;
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
            send(fd, request.Next(), MinimalRequest::kSize, MSG_NOSIGNAL) ==
                static_cast<ssize_t>(MinimalRequest::kSize) &&
            ReadToFrameEnd(fd);
  if (type == SOCK_STREAM) {
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  close(fd);
  return ok;
}

}  // namespace bench_support
