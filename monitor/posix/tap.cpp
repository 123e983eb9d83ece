// termios2 comes from the kernel's headers, which clash with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "line_source.h"

namespace zmon {
namespace {

constexpr int kStopCheckMs = 100;

// Raw 8N1 at any rate: what a tap's own adapter must be set to. No byte
// goes out and the modem lines stay as they are.
void ListenRaw(int fd, std::uint32_t baud) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = t.c_ospeed = baud;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::ioctl(fd, TCSETS2, &t);
}

// Tap lines, read only: opened for reading alone, neither exclusive nor
// locked, so that the host program takes its own line as if nobody listened.
class Tap final : public LineSource {
 public:
  Tap(const std::vector<std::string>& devices, std::uint32_t baud) : devices_(devices) {
    if (devices.empty() || devices.size() > 2) throw SourceError("a tap reads one or two lines");
    for (const std::string& device : devices) {
      const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        const std::string why = std::strerror(errno);
        Close();
        throw SourceError("cannot open " + device + " for reading: " + why);
      }
      ListenRaw(fd, baud);
      fds_.push_back(fd);
    }
  }

  ~Tap() override {
    Stop();
    Close();
  }

  void Start(ChunkQueue& queue) override {
    queue_ = &queue;
    reader_ = std::thread([this] { Read(); });
  }

  void Stop() override {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  std::string Describe() const override {
    return "tap " + devices_[0] + (devices_.size() > 1 ? ", " + devices_[1] : "");
  }

  std::optional<std::string> Failure() const override {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  Side SideOf(std::size_t i) const {
    if (fds_.size() == 1) return Side::Shared;
    return i == 0 ? Side::Host : Side::Reader;
  }

  void Read() {
    std::array<pollfd, 2> polls{};
    for (std::size_t i = 0; i < fds_.size(); ++i) polls[i] = pollfd{fds_[i], POLLIN, 0};
    std::array<std::uint8_t, 4096> buffer;
    while (!stop_) {
      if (::poll(polls.data(), fds_.size(), kStopCheckMs) <= 0) continue;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (polls[i].revents == 0) continue;
        const ssize_t n = ::read(fds_[i], buffer.data(), buffer.size());
        if (n > 0) {
          queue_->Push(Chunk{SideOf(i), WallClockUs(), Bytes(buffer.begin(), buffer.begin() + n)});
        } else if ((polls[i].revents & (POLLHUP | POLLERR | POLLNVAL)) ||
                   (n < 0 && errno != EAGAIN && errno != EINTR)) {
          return End(devices_[i] + " went away");
        }
      }
    }
  }

  void End(const std::string& why) {
    {
      std::lock_guard lock(mutex_);
      failure_ = why;
    }
    stop_ = true;
    queue_->Close();
  }

  void Close() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }

  std::vector<std::string> devices_;
  std::vector<int> fds_;
  ChunkQueue* queue_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<LineSource> OpenTap(const std::vector<std::string>& devices, std::uint32_t baud) {
  return std::make_unique<Tap>(devices, baud);
}

}  // namespace zmon
