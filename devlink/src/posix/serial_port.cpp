// termios2 comes from the kernel's headers, which clash with <termios.h>;
// this file therefore speaks to the tty driver with ioctl alone.
#include "serial_port.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "millisecond_clock.h"

namespace ostrel {
namespace {

// A write may take 10 ms per byte plus 500 ms, as the line's write timeouts
// allow.
constexpr std::uint32_t kWriteMsPerByte = 10;
constexpr std::uint32_t kWriteMsConstant = 500;

void RawMode(termios2& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// The driver reports a standard rate by its code rather than BOTHER, so the
// rate is compared by its number.
bool SameSettings(const termios2& a, const termios2& b) {
  constexpr tcflag_t kRateBits = CBAUD | (CBAUD << IBSHIFT);
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         (a.c_cflag & ~kRateBits) == (b.c_cflag & ~kRateBits) && a.c_ispeed == b.c_ispeed &&
         a.c_ospeed == b.c_ospeed && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace

struct SerialPort::Os {
  int fd = -1;
};

SerialPort::SerialPort() : os_(std::make_unique<Os>()) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& device) {
  Close();
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return false;
  }
  os_->fd = fd;
  return true;
}

void SerialPort::Close() {
  if (os_->fd < 0) return;
  // On a pseudo-terminal the exclusive flag outlives the descriptor.
  ::ioctl(os_->fd, TIOCNXCL);
  ::close(os_->fd);
  os_->fd = -1;
}

void SerialPort::Configure(std::uint32_t baudRate) {
  termios2 current{};
  if (::ioctl(os_->fd, TCGETS2, &current) == 0) {
    termios2 wanted = current;
    RawMode(wanted);
    wanted.c_ispeed = baudRate;
    wanted.c_ospeed = baudRate;
    // A line left as the last exchange set it needs no second setting.
    if (!SameSettings(wanted, current)) ::ioctl(os_->fd, TCSETS2, &wanted);
  }
  // The lines, too, are changed only when they are not already so; a line
  // without modem lines (a pseudo-terminal) has none to read.
  int lines = 0;
  if (::ioctl(os_->fd, TIOCMGET, &lines) != 0) return;
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  if (lines & TIOCM_DTR) ::ioctl(os_->fd, TIOCMBIC, &dtr);
  if (!(lines & TIOCM_RTS)) ::ioctl(os_->fd, TIOCMBIS, &rts);
}

void SerialPort::Purge() { ::ioctl(os_->fd, TCFLSH, TCIOFLUSH); }

std::size_t SerialPort::Write(ByteView data) {
  const std::uint32_t allowed =
      kWriteMsConstant + kWriteMsPerByte * static_cast<std::uint32_t>(data.size());
  const std::uint32_t start = MillisecondCounter();
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::write(os_->fd, data.data() + sent, data.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    const std::uint32_t elapsed = MillisecondCounter() - start;
    if (elapsed >= allowed) break;
    pollfd p{os_->fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(allowed - elapsed)) < 0 && errno != EINTR) break;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
  }
  return sent;
}

SerialPort::ReadStatus SerialPort::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs,
                                        std::size_t* count) {
  *count = 0;
  pollfd p{os_->fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? ReadStatus::Nothing : ReadStatus::Failed;
  if (ready == 0) return ReadStatus::Nothing;
  if ((p.revents & POLLIN) == 0) return ReadStatus::Failed;  // POLLHUP, POLLERR, POLLNVAL
  const ssize_t n = ::read(os_->fd, buffer, capacity);
  if (n > 0) {
    *count = static_cast<std::size_t>(n);
    return ReadStatus::Data;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return ReadStatus::Nothing;
  return ReadStatus::Failed;  // 0 after poll said readable, or EIO: the line went away
}

}  // namespace ostrel
