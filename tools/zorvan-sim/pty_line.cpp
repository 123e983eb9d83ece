#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line.h"

namespace zsim {
namespace {

class PtyLine final : public Line {
 public:
  PtyLine(int master, int slave, std::string path)
      : master_(master), slave_(slave), path_(std::move(path)) {}
  ~PtyLine() override { HangUp(); }

  bool Receive(ostrel::Bytes& into, int timeoutMs) override {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready <= 0) return ready == 0 || errno == EINTR;
    std::uint8_t buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) into.insert(into.end(), buf, buf + n);
    return n > 0 || errno == EAGAIN || errno == EINTR;
  }

  // A wire carries bytes whether anyone listens or not. A pseudo-terminal
  // stops taking them once its buffer is full, so bytes that nobody reads
  // for kStallMs are dropped, as a real line would lose them.
  bool Send(ostrel::ByteView bytes) override {
    constexpr int kStallMs = 500;
    std::size_t sent = 0;
    while (master_ >= 0 && sent < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      } else {
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, kStallMs) == 0) return true;
      }
    }
    return master_ >= 0;
  }

  void HangUp() override {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
  }

  std::string Where() const override { return path_; }

 private:
  int master_;
  int slave_;
  std::string path_;
};

}  // namespace

std::unique_ptr<Line> OpenPtyLine(std::string* error) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    *error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) ::close(master);
    return nullptr;
  }
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) {
    *error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    ::close(master);
    return nullptr;
  }
  // Holding the far end open keeps the line up between the client's
  // exchanges, so this side never sees a hang-up of its own.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    *error = std::string("cannot open ") + name + ": " + std::strerror(errno);
    ::close(master);
    return nullptr;
  }
  termios t{};
  if (::tcgetattr(slave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return std::make_unique<PtyLine>(master, slave, name);
}

}  // namespace zsim
