#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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
constexpr int kConnectMs = 2000;

sockaddr_in AddressOf(const std::string& host, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1) return a;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    throw SourceError("no IPv4 address for " + host);
  a.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return a;
}

std::string Text(const sockaddr_in& a) {
  char host[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

// A socket that closes when this goes away.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Where the host program connects instead of the reader: every
// connection (TCP) or datagram (UDP) of the host goes on to the reader
// and everything the reader sends back comes back to the host. The host
// binds the reader's port number on its own side, so the monitor listens
// on an address of another host or namespace than the host program's.
class BetweenNetwork final : public LineSource {
 public:
  explicit BetweenNetwork(const NetworkLine& line)
      : line_(line),
        listenAt_(AddressOf(line.listenHost, line.listenPort)),
        reader_(AddressOf(line.readerHost, line.readerPort)) {
    listener_.Reset(::socket(AF_INET, (line.tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (listener_.Get() < 0 ||
        ::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&listenAt_), sizeof listenAt_) !=
            0 ||
        (line.tcp && ::listen(listener_.Get(), 4) != 0)) {
      throw SourceError("cannot listen at " + Text(listenAt_) + ": " + std::strerror(errno));
    }
  }

  ~BetweenNetwork() override { Stop(); }

  void Start(ChunkQueue& queue) override {
    queue_ = &queue;
    worker_ = std::thread([this] { line_.tcp ? ServeTcp() : ServeUdp(); });
  }

  void Stop() override {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }

  std::string Describe() const override {
    return std::string(line_.tcp ? "TCP " : "UDP ") + Text(listenAt_) + " <-> " + Text(reader_);
  }

  std::optional<std::string> Failure() const override {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kStopCheckMs) > 0;
  }

  int ConnectToReader() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval limit{kConnectMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&reader_), sizeof reader_) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void ServeTcp() {
    while (!stop_) {
      if (!Readable(listener_.Get())) continue;
      Fd host(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (host.Get() < 0) continue;
      // A reader that takes no connection leaves the host's connection
      // without a peer: closed, as the reader itself would refuse it.
      Fd reader(ConnectToReader());
      if (reader.Get() >= 0) Relay(host.Get(), reader.Get());
    }
  }

  // Until either side closes its end.
  void Relay(int host, int reader) {
    std::array<pollfd, 2> polls{pollfd{host, POLLIN, 0}, pollfd{reader, POLLIN, 0}};
    std::array<std::uint8_t, 65536> buffer;
    while (!stop_) {
      if (::poll(polls.data(), polls.size(), kStopCheckMs) <= 0) continue;
      for (std::size_t i = 0; i < polls.size(); ++i) {
        if (polls[i].revents == 0) continue;
        const ssize_t n = ::recv(polls[i].fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return;
        // Queued before it goes on, so that the decoder never hears an
        // answer before the request it answers.
        queue_->Push(Chunk{i == 0 ? Side::Host : Side::Reader, WallClockUs(),
                           Bytes(buffer.begin(), buffer.begin() + n)});
        if (!SendAll(polls[1 - i].fd, buffer.data(), static_cast<std::size_t>(n))) return;
      }
    }
  }

  void ServeUdp() {
    Fd reader(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (reader.Get() < 0 ||
        ::connect(reader.Get(), reinterpret_cast<const sockaddr*>(&reader_), sizeof reader_) != 0)
      return End("cannot reach " + Text(reader_) + ": " + std::strerror(errno));
    std::array<pollfd, 2> polls{pollfd{listener_.Get(), POLLIN, 0},
                                pollfd{reader.Get(), POLLIN, 0}};
    std::array<std::uint8_t, 65536> buffer;
    sockaddr_in host{};
    bool heardHost = false;
    while (!stop_) {
      if (::poll(polls.data(), polls.size(), kStopCheckMs) <= 0) continue;
      if (polls[0].revents) {
        socklen_t length = sizeof host;
        const ssize_t n = ::recvfrom(listener_.Get(), buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&host), &length);
        if (n >= 0) {
          heardHost = true;
          queue_->Push(Chunk{Side::Host, WallClockUs(), Bytes(buffer.begin(), buffer.begin() + n)});
          ::send(reader.Get(), buffer.data(), static_cast<std::size_t>(n), 0);
        }
      }
      if (polls[1].revents) {
        const ssize_t n = ::recv(reader.Get(), buffer.data(), buffer.size(), 0);
        // A refused datagram (nobody serves the reader's port) reads as an
        // error here, and the reader may start serving later.
        if (n < 0 || !heardHost) continue;
        queue_->Push(Chunk{Side::Reader, WallClockUs(), Bytes(buffer.begin(), buffer.begin() + n)});
        ::sendto(listener_.Get(), buffer.data(), static_cast<std::size_t>(n), 0,
                 reinterpret_cast<const sockaddr*>(&host), sizeof host);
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

  NetworkLine line_;
  sockaddr_in listenAt_;
  sockaddr_in reader_;
  Fd listener_;
  ChunkQueue* queue_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<LineSource> OpenBetweenNetwork(const NetworkLine& line) {
  return std::make_unique<BetweenNetwork>(line);
}

}  // namespace zmon
