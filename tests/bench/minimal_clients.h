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

// The same serial exchange with exactly the calls that the rules of sharing
// the line take, each once, as a steady exchange makes them (the lock file
// there, the port-map link unchanged, no UUCP lock file come): the floor
// under Z_IO. Each call says the rule that needs it; what Z_IO does beyond
// these is the library's own work.
class SharingSerialClient {
 public:
  SharingSerialClient(std::string lockFile, std::string link)
      : lockFile_(std::move(lockFile)), link_(std::move(link)) {
    uucpWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(uucpWatch_, "/run/lock", IN_CREATE | IN_MOVED_TO);
  }
  ~SharingSerialClient() { close(uucpWatch_); }
  SharingSerialClient(const SharingSerialClient&) = delete;
  SharingSerialClient& operator=(const SharingSerialClient&) = delete;

  bool Exchange(MinimalRequest& request) {
    // The port lock: the file that stands at its name in the lock folder
    // now, never through a link, without blocking on a planted FIFO ...
    const int lock = open(lockFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    // ... and only a regular file (a planted folder or FIFO is refused);
    // the exchanges of every program on the port take turns on its flock;
    if (lock < 0 || fstat(lock, &st) != 0 || !S_ISREG(st.st_mode) ||
        flock(lock, LOCK_EX | LOCK_NB) != 0)
      return false;
    // first come, first served: waiters mark the file, and one that finds
    // the lock free while others wait leaves it to them.
    struct flock waiters {};
    waiters.l_type = F_WRLCK;
    waiters.l_len = 1;
    if (fcntl(lock, F_OFD_GETLK, &waiters) != 0 || waiters.l_type != F_UNLCK) return false;
    // The port map: a link made, changed or removed since the last exchange
    // leads this one.
    if (lstat(link_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    // The file the link finally leads to: a UUCP lock file counts for the
    // device under any of its names, and a session's terminal is never
    // touched; both are worked out again only when this file changed.
    if (stat(link_.c_str(), &st) != 0) return false;
    // UUCP lock files that came into the lock folder since the last look
    // (a kept inotify queue): the folder is looked into only then.
    alignas(inotify_event) char events[4096];
    if (read(uucpWatch_, events, sizeof events) > 0) {
      while (read(uucpWatch_, events, sizeof events) > 0) {
      }
      for (const char* name : {"/run/lock/LCK..0", "/run/lock/LCK..pts_0"})
        close(open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    }
    const int fd = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = 0;
    // The line is nobody else's: no flock of another program on it
    // (picocom's way, which binds root too), no exclusive flag of another
    // (screen's); then taken both ways, so that they see it taken.
    bool ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
              ioctl(fd, TIOCGEXCL, &exclusive) == 0 && !exclusive && ioctl(fd, TIOCEXCL) == 0;
    // Raw 8N1 at the rate asked, set only when another program left the
    // line otherwise; nothing from before the request taken for its answer.
    termios t{};
    ok = ok && tcgetattr(fd, &t) == 0 && tcflush(fd, TCIOFLUSH) == 0 &&
         write(fd, request.Next(), MinimalRequest::kSize) ==
             static_cast<ssize_t>(MinimalRequest::kSize) &&
         // Nothing after the answer's end left for the next user of the
         // line.
         ReadToFrameEnd(fd) && tcflush(fd, TCIOFLUSH) == 0;
    if (fd >= 0) {
      // The flag cleared because this exchange set it: a pseudo-terminal
      // keeps it past the close. The close lets go of the device's flock.
      ioctl(fd, TIOCNXCL);
      close(fd);
    }
    // Unlocked before the close that wakes the first waiter, so that it
    // finds the lock free when it looks.
    flock(lock, LOCK_UN);
    close(lock);
    return ok;
  }

 private:
  std::string lockFile_;
  std::string link_;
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
