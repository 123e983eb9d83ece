#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "line.h"

namespace zsim {
namespace {

std::string Describe(const char* kind, const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(kind) + " " + text + ":" + std::to_string(ntohs(a.sin_port));
}

bool SendAll(int fd, ostrel::ByteView bytes, const sockaddr_in* to) {
  const ssize_t n = to ? ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(to), sizeof *to)
                       : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(bytes.size());
}

// A TCP reader: one client at a time; when a client goes, the next may come.
class TcpLine final : public Line {
 public:
  TcpLine(int listener, sockaddr_in where) : listener_(listener), where_(where) {}
  ~TcpLine() override {
    HangUp();
    ::close(listener_);
  }

  bool Receive(ostrel::Bytes& into, int timeoutMs) override {
    pollfd p{client_ >= 0 ? client_ : listener_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return true;
    if (client_ < 0) {
      socklen_t length = sizeof peer_;
      client_ = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer_), &length, SOCK_CLOEXEC);
      return true;
    }
    std::uint8_t buf[65536];
    const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
    if (n > 0) {
      into.insert(into.end(), buf, buf + n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      HangUp();
    }
    return true;
  }

  bool Send(ostrel::ByteView bytes) override {
    return client_ >= 0 && SendAll(client_, bytes, nullptr);
  }

  void HangUp() override {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

  bool EndsOnHangUp() const override { return false; }

  std::string Where() const override { return Describe("tcp", where_); }
  std::string Client() const override { return Describe("tcp", peer_); }

 private:
  int listener_;
  sockaddr_in where_;
  sockaddr_in peer_{};
  int client_ = -1;
};

// A UDP reader answers each datagram's sender.
class UdpLine final : public Line {
 public:
  UdpLine(int fd, sockaddr_in where) : fd_(fd), where_(where) {}
  ~UdpLine() override { ::close(fd_); }

  bool Receive(ostrel::Bytes& into, int timeoutMs) override {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return true;
    std::uint8_t buf[65536];
    socklen_t length = sizeof peer_;
    const ssize_t n =
        ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer_), &length);
    if (n > 0) {
      into.insert(into.end(), buf, buf + n);
      hasPeer_ = true;
    }
    return true;
  }

  // A long answer goes in datagrams of a size every network carries.
  bool Send(ostrel::ByteView bytes) override {
    constexpr std::size_t kDatagram = 8192;
    for (std::size_t at = 0; hasPeer_ && at < bytes.size(); at += kDatagram) {
      if (!SendAll(fd_, bytes.subspan(at, std::min(kDatagram, bytes.size() - at)), &peer_)) {
        return false;
      }
    }
    return hasPeer_;
  }

  void HangUp() override { hasPeer_ = false; }

  bool EndsOnHangUp() const override { return false; }

  std::string Where() const override { return Describe("udp", where_); }
  std::string Client() const override { return Describe("udp", peer_); }

 private:
  int fd_;
  sockaddr_in where_;
  sockaddr_in peer_{};
  bool hasPeer_ = false;
};

}  // namespace

std::unique_ptr<Line> OpenNetworkLine(bool tcp, const std::string& address, int port,
                                      std::string* error) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return nullptr;
  }
  const int fd = ::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      (tcp && ::listen(fd, 16) != 0)) {
    *error = "cannot serve " + Describe(tcp ? "tcp" : "udp", where) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  if (tcp) return std::make_unique<TcpLine>(fd, where);
  return std::make_unique<UdpLine>(fd, where);
}

}  // namespace zsim
