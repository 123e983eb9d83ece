#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace testing_support {

// One half of a tap cable: a raw pseudo-terminal pair whose master the test
// writes, as the line's bytes, and whose slave (name) the monitor reads as
// a tap's adapter. Neither end is left to a program the test starts.
struct TapWire {
  TapWire() {
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  ~TapWire() {
    close(master);
    close(slave);
  }
  TapWire(const TapWire&) = delete;
  TapWire& operator=(const TapWire&) = delete;

  // Puts bytes on the line; false when not all of them went.
  [[nodiscard]] bool Put(const std::vector<std::uint8_t>& bytes) const {
    return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Whether anything came back from the monitor's side.
  bool Heard() const {
    pollfd p{master, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }

  int master = -1, slave = -1;
  char name[128] = {};
};

}  // namespace testing_support
