#include "socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ostrel {
namespace {

sockaddr_in ToSockaddr(const TSockAddrIn& a) {
  sockaddr_in s{};
  static_assert(sizeof s == sizeof a);
  std::memcpy(&s, &a, sizeof s);
  return s;
}

// A host that never takes the connection (gone, or behind a firewall that
// drops it) would hold connect for the system's own timeout, minutes. On
// Linux a connect waits at most the send timeout, which then also bounds
// the send of the request; a connect that runs out of it fails with
// EINPROGRESS. 0 would mean no limit, so the least limit is 1 ms.
bool LimitConnectTo(int fd, std::uint32_t timeoutMs, int* error) {
  const std::uint32_t ms = std::max<std::uint32_t>(timeoutMs, 1);
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(ms / 1000);
  limit.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0) return true;
  *error = errno;
  return false;
}

}  // namespace

struct Socket::Os {
  int fd = -1;
};

Socket::Socket() : os_(std::make_unique<Os>()) {}

Socket::~Socket() { Close(); }

bool Socket::Attempt(std::int32_t type, const TSockAddrIn& remote, std::uint32_t timeoutMs,
                     int* error) {
  Close();
  // Linux takes a connect to family 0 (AF_UNSPEC) as "forget the peer" and
  // reports success; the exchange would then send into nowhere.
  if (remote.Family != AF_INET) {
    *error = EAFNOSUPPORT;
    return false;
  }
  os_->fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (os_->fd < 0) {
    *error = errno;
    return false;
  }
  stream_ = type == SOCK_STREAM;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = remote.Port;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  const sockaddr_in peer = ToSockaddr(remote);
  // A datagram socket's connect only names the peer and never waits.
  if (stream_ && !LimitConnectTo(os_->fd, timeoutMs, error)) {
    Close();
    return false;
  }
  if (::bind(os_->fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(os_->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    *error = errno == EINPROGRESS ? ETIMEDOUT : errno;
    Close();
    return false;
  }
  return true;
}

bool Socket::LocalAddress(TSockAddrIn* local) const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(os_->fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
  static_assert(sizeof address == sizeof *local);
  std::memcpy(local, &address, sizeof address);
  return true;
}

bool Socket::IsConnectionRefused(int error) { return error == ECONNREFUSED; }

void Socket::Close() {
  if (os_->fd < 0) return;
  // An abortive close leaves no TIME_WAIT on the local port, which the next
  // exchange binds again. A datagram socket has neither, and lingers not.
  if (stream_) {
    const linger abortive{1, 0};
    ::setsockopt(os_->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  ::close(os_->fd);
  os_->fd = -1;
}

std::size_t Socket::Send(ByteView data) {
  ssize_t n;
  do {
    n = ::send(os_->fd, data.data(), data.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

Socket::ReadStatus Socket::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs,
                                std::size_t* count) {
  *count = 0;
  pollfd p{os_->fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? ReadStatus::Nothing : ReadStatus::Failed;
  if (ready == 0) return ReadStatus::Nothing;
  const ssize_t n = ::recv(os_->fd, buffer, capacity, MSG_DONTWAIT);
  if (n > 0) {
    *count = static_cast<std::size_t>(n);
    return ReadStatus::Data;
  }
  if (n == 0) return stream_ ? ReadStatus::Closed : ReadStatus::Nothing;
  if (errno == EAGAIN || errno == EINTR) return ReadStatus::Nothing;
  return errno == ECONNREFUSED ? ReadStatus::Refused : ReadStatus::Failed;
}

}  // namespace ostrel
