#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "host_pty.h"
#include "line_source.h"
#include "millisecond_clock.h"
#include "port_lock.h"
#include "serial_port.h"
#include "stuffing.h"

namespace zmon {
namespace {

constexpr int kStopCheckMs = 100;

// The real line taken as the library takes it for an exchange, but for
// the whole run: the port lock of its number, then the line itself with
// the exclusive flag and flock, so that no other exchange or serial
// program comes between the host and the reader.
class BetweenSerial final : public LineSource {
 public:
  BetweenSerial(const HostEnd& host, const SerialLine& line) : host_(host), line_(line) {
    const std::string name = line.comPort > 0 ? "COM" + std::to_string(line.comPort) : line.device;
    if (line.comPort > 0) {
      switch (lock_.Acquire(line.comPort, line.waitMs)) {
        case ostrel::PortLock::Outcome::Acquired:
          break;
        case ostrel::PortLock::Outcome::TimedOut:
          throw SourceError(name + " stays locked by another exchange (lock " +
                            ostrel::PortLockName(line.comPort) + ")");
        case ostrel::PortLock::Outcome::Failed:
          throw SourceError("cannot make the lock " + ostrel::PortLockName(line.comPort));
      }
    }
    switch (port_.Open(line.device, ostrel::MillisecondCounter(), line.waitMs)) {
      case ostrel::SerialPort::OpenStatus::Opened:
        break;
      case ostrel::SerialPort::OpenStatus::Busy:
        lock_.Release();
        throw SourceError("another program has " + line.device);
      case ostrel::SerialPort::OpenStatus::Failed:
        lock_.Release();
        throw SourceError("cannot open " + line.device + " (missing, no serial port, or no right)");
    }
    port_.Configure(line.baud);
    name_ = name + (line.comPort > 0 ? " (" + line.device + ")" : "");
  }

  ~BetweenSerial() override {
    Stop();
    port_.Close();
    lock_.Release();
  }

  void Start(ChunkQueue& queue) override {
    queue_ = &queue;
    toReader_ = std::thread([this] { HostToReader(); });
    toHost_ = std::thread([this] { ReaderToHost(); });
  }

  void Stop() override {
    stop_ = true;
    if (toReader_.joinable()) toReader_.join();
    if (toHost_.joinable()) toHost_.join();
  }

  std::string Describe() const override { return host_.Describe() + " <-> " + name_; }

  std::optional<std::string> Failure() const override {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  void HostToReader() {
    std::array<std::uint8_t, 4096> buffer;
    while (!stop_) {
      pollfd p{host_.Fd(), POLLIN, 0};
      if (::poll(&p, 1, kStopCheckMs) <= 0) continue;
      const ssize_t n = ::read(host_.Fd(), buffer.data(), buffer.size());
      if (n <= 0) continue;
      const std::uint64_t at = WallClockUs();
      const ByteView bytes(buffer.data(), static_cast<std::size_t>(n));
      // Queued before it goes on, so that the decoder never hears an
      // answer before the request it answers.
      queue_->Push(Chunk{Side::Host, at, Bytes(bytes.begin(), bytes.end())});
      if (port_.Write(bytes) != bytes.size()) return End("sending to " + name_ + " failed");
      if (std::ranges::find(bytes, ostrel::kFrameEnd) != bytes.end()) host_.ReleaseExclusive();
    }
  }

  void ReaderToHost() {
    std::array<std::uint8_t, 4096> buffer;
    while (!stop_) {
      std::size_t n = 0;
      const auto status = port_.Read(buffer.data(), buffer.size(), kStopCheckMs, &n);
      if (status == ostrel::SerialPort::ReadStatus::Failed) return End(name_ + " went away");
      if (n == 0) continue;
      const std::uint64_t at = WallClockUs();
      const ByteView bytes(buffer.data(), n);
      queue_->Push(Chunk{Side::Reader, at, Bytes(bytes.begin(), bytes.end())});
      host_.Send(bytes);
    }
  }

  void End(const std::string& why) {
    {
      std::lock_guard lock(mutex_);
      if (!stop_) failure_ = why;
    }
    stop_ = true;
    queue_->Close();
  }

  HostPty host_;
  SerialLine line_;
  ostrel::PortLock lock_;
  ostrel::SerialPort port_;
  std::string name_;
  ChunkQueue* queue_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread toReader_, toHost_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<LineSource> OpenBetweenSerial(const HostEnd& host, const SerialLine& line) {
  return std::make_unique<BetweenSerial>(host, line);
}

}  // namespace zmon
