#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "line_source.h"
#include "posix/raw_line.h"

namespace zmon {
namespace {

constexpr int kStopCheckMs = 100;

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
      // Raw 8N1 at the line's rate: what a tap's own adapter must be set
      // to. No byte goes out and the modem lines stay as they are.
      ostrel::MakeRaw(fd, baud);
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
