#pragma once

// The exchange written by hand with the fewest system calls that do it:
// what Z_IO is measured against. Command 10 to reader 01 with a sum check;
// the simulator's default answer ends in FE.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>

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
